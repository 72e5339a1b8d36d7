/*
 * Runs the image build on real files and checks what it refuses, what it writes and how the
 * command-line tool treats its arguments. Inputs and outputs go into a scratch directory that
 * belongs to one test. Refusals are checked by message and by what is left on disk, and a good
 * build by comparing its three outputs with each other and with the reported layout. The message
 * area is checked on an image linked in process.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "boot_images.h"
#include "build_image.h"
#include "elf_symbols.h"
#include "file_io.h"
#include "image_error.h"
#include "scratch_dir.h"
#include "startup/memory_map.h"
#include "stream_header.h"

// POSIX leaves this declaration to the program; the spawned tool gets the test's own environment
// through it.
extern char** environ;

namespace fs = std::filesystem;

namespace {

struct scratch {
  scratch_dir scratch_area{"tervane-build-test"};
  // A reference into the member above, which must stay declared first so that it exists when this
  // is bound.
  const fs::path& dir = scratch_area.path;
  std::string file(const std::string& name, const std::vector<uint8_t>& bytes) const {
    write_file((dir / name).string(), bytes);
    return (dir / name).string();
  }
};

// Adds zeros as data. The streams made here are meant to be refused, not decoded.
std::vector<uint8_t> stream_with(const std::vector<uint8_t>& header, size_t data_bytes = 64) {
  std::vector<uint8_t> s = header;
  s.resize(header.size() + data_bytes, 0);
  return s;
}

// An input the build must refuse and a piece of the message it must give.
struct refusal {
  const char* name;
  bool is_kernel;  // else a ready stream
  std::vector<uint8_t> bytes;
  const char* says;
};
void PrintTo(const refusal& r, std::ostream* os) { *os << r.name; }

std::vector<refusal> refusals() {
  const auto h = [](uint32_t lc, uint32_t lp, uint64_t size) { return make_stream_header(lc, lp, 2, 1 << 20, size); };
  // Each input is meant to fail for one reason only. The bytes with properties 225 give a size of
  // 1, which is valid, and the overlap case has a valid kernel size of 1000 but carries far more
  // data than that.
  return {
      {"empty_kernel", true, {}, "at least 1 byte"},
      {"kernel_one_byte_too_big", true, std::vector<uint8_t>(kKernelSizeMax + 1, 0), "more than the 24772608 bytes"},
      {"stream_of_12_bytes", false, std::vector<uint8_t>(12, 0), "shorter than its 13-byte"},
      {"properties_225", false, stream_with({225, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}), "properties byte is 225"},
      {"size_unknown", false, stream_with(h(1, 2, ~0ull)), "all ones"},
      {"size_zero", false, stream_with(h(1, 2, 0)), "at least 1 byte"},
      {"size_too_big", false, stream_with(h(1, 2, kKernelSizeMax + 1)), "more than the 24772608 bytes"},
      // Passes every stream test, but lc 8 + lp 4 needs a 12.6 MB table past 32 MiB of RAM.
      {"table_beyond_ram", false, stream_with(h(8, 4, 1000)), "past the end of RAM"},
      // A copy region larger than the gap between the load and link addresses.
      {"copy_overlaps_load", false, stream_with(h(1, 2, 1000), kKernelSizeMax), "overlap their own copy"},
  };
}

class BuildRefusal : public testing::TestWithParam<refusal> {};

TEST_P(BuildRefusal, SaysWhatIsWrongAndLeavesTheOutputAlone) {
  const refusal& r = GetParam();
  scratch s;
  const fs::path out = s.dir / "out";
  fs::create_directories(out);
  // An output from an earlier build, which a refused one must not touch.
  s.file("out/loader", {'o', 'l', 'd'});

  build_request request;
  (r.is_kernel ? request.kernel_path : request.stream_path) = s.file("input", r.bytes);
  request.out_dir = out.string();
  try {
    build_image(request);
    ADD_FAILURE() << "built an image";
  } catch (const image_error& e) {
    // Looks for a part of the message, so its other wording can change freely.
    EXPECT_NE(std::string(e.what()).find(r.says), std::string::npos) << e.what();
  }
  EXPECT_EQ(read_file((out / "loader").string()), (std::vector<uint8_t>{'o', 'l', 'd'}));
  // Neither of the other two outputs may be left behind by a build that failed.
  EXPECT_FALSE(fs::exists(out / "loader.elf"));
  EXPECT_FALSE(fs::exists(out / "loader.linked.elf"));
}

INSTANTIATE_TEST_SUITE_P(Inputs, BuildRefusal, testing::ValuesIn(refusals()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BuildImage, WritesFlatImageContainerAndLinkedElfThatAgree) {
  scratch s;
  const std::vector<uint8_t> kernel = sample_kernel(20000);
  build_request request;
  request.kernel_path = s.file("kernel", kernel);
  // Neither directory of this path exists yet, so the build has to create both.
  request.out_dir = (s.dir / "new" / "dir").string();
  const build_result r = build_image(request);

  const std::vector<uint8_t> flat = read_file(request.out_dir + "/loader");
  const std::vector<uint8_t> container = read_file(request.out_dir + "/loader.elf");
  // Only code, messages and stream are loaded: no notes, ABI flags or register info.
  std::vector<std::string> sections;
  for (const auto& [name, bytes] : read_elf_contents(read_file(request.out_dir + "/loader.linked.elf")).section_bytes)
    sections.push_back(name);
  // An exact list in sorted order: one more section in the linked file fails here. The empty name
  // is the null section that an ELF section table starts with.
  EXPECT_EQ(sections, (std::vector<std::string>{"", ".payload", ".rodata", ".shstrtab", ".strtab", ".symtab", ".text"}));
  ASSERT_EQ(flat.size(), r.layout.image_bytes);
  EXPECT_EQ(container.size(), r.container_bytes);
  // In the container the flat image begins at offset 0x1000, after the ELF headers.
  EXPECT_TRUE(std::equal(flat.begin(), flat.end(), container.begin() + 0x1000));
  EXPECT_EQ(r.header.kernel_bytes, kernel.size());

  const image_layout& l = r.layout;
  EXPECT_EQ(l.image_link_base, kImageLinkBase);
  EXPECT_EQ(l.payload_end, l.image_link_base + flat.size());
  EXPECT_EQ(l.payload_begin % 4, 0u);
  // Rounded up to whole cache lines, which lets startup copy and write back the image line by
  // line.
  EXPECT_EQ(l.image_link_end, (l.payload_end + 31) & ~31u);
  EXPECT_EQ(l.zero_area_start, l.image_link_end);
  EXPECT_EQ(l.zero_area_end, l.zero_area_start + 32);
  EXPECT_EQ(l.boot_stack_top, l.zero_area_end + 8192);
  // The stack grows down from its top and the table grows up from the same address, so they share
  // a border but no bytes.
  EXPECT_EQ(l.prob_table_base, l.boot_stack_top);
  // An LZMA decoder with lc + lp = 3 has 1846 + (768 << 3) = 7990 probabilities. At four bytes
  // each they take 31960 bytes.
  EXPECT_EQ(prob_table_end(l, r.header), l.prob_table_base + 31960);
  // The stream sits byte for byte at the end of the flat image.
  EXPECT_EQ(std::vector<uint8_t>(flat.begin() + (l.payload_begin - l.image_link_base), flat.end()),
            compress_kernel(kernel, {}));
}

TEST(BuildImage, MessageAreaHoldsEachStringWithItsOwnNulAndFill) {
  const test_image image = image_for_kernel(sample_kernel(100));
  const image_layout& l = image.layout;
  // The messages follow the code directly in the flat image.
  const std::string area(image.flat.begin() + l.code_bytes,
                         image.flat.begin() + l.code_bytes + l.message_bytes);
  ASSERT_EQ(area.size() % 4, 0u);
  const char* const expected[] = {
      "", "fatal error in lp_Print!", "\n\nTervane kernel loader for AR7XXX/AR9XXX\n",
      "Copyright (C) 2026 The Tervane developers\n", "Incorrect LZMA stream properties!\n",
      "\nSystem halted!\n", "Decompressing kernel... ", "done!\n", "failed, ", "data error!\n",
      "Starting kernel at %08x...\n\n"};
  // Split into strings, each padded to a word: the empty string is one NUL and three zeros.
  std::vector<std::string> strings;
  for (size_t at = 0; at < area.size();) {
    const std::string s = area.c_str() + at;
    strings.push_back(s);
    // Steps over the text, its NUL and the fill to the next word: the six characters of "done!\n"
    // take (6 + 4) & ~3 = 8 bytes, and an empty string takes 4.
    at += (s.size() + 4) & ~size_t(3);
  }
  for (const char* e : expected)
    EXPECT_NE(std::find(strings.begin(), strings.end(), e), strings.end()) << '"' << e << '"';
  // Exactly one, because a whole extra word of fill would be read as another empty string.
  EXPECT_EQ(std::count(strings.begin(), strings.end(), ""), 1) << "the closing call's empty string";
}

// The tool gets file names as arguments, never through a shell.
TEST(BuildImage, ToolTakesFileNamesLiterally) {
  scratch s;
  // A shell would split this name at the spaces and run what follows the semicolon, leaving a file
  // named "pwned".
  const std::string kernel = s.file("my kernel; touch pwned $(id).bin", sample_kernel(3000));
  const std::string out = (s.dir / "out dir 'x'").string();
  // The argument array needs writable char pointers, so these two strings are variables that
  // outlive the spawn call.
  std::string tool = TERVANE_IMAGE_TOOL, dash_o = "-o";
  char* argv[] = {tool.data(), const_cast<char*>(kernel.c_str()), dash_o.data(), const_cast<char*>(out.c_str()), nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  // Sends only the tool's standard output away; its error messages still reach the test log.
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  // posix_spawn returns the error number itself, so 0 means that the child was started.
  ASSERT_EQ(posix_spawn(&pid, argv[0], &quiet, nullptr, argv, environ), 0);
  int status = 0;
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&quiet);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(fs::exists(out + "/loader.elf"));
  // A relative path, since the child runs in the test's own working directory. The scratch
  // directory is checked as well.
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(s.dir / "pwned"));
}

}  // namespace
