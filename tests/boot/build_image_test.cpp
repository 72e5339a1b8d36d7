#include <fcntl.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "boot_images.h"
#include "build_image.h"
#include "elf_symbols.h"
#include "file_io.h"
#include "image_error.h"
#include "image_layout.h"
#include "link_loader.h"
#include "startup/memory_map.h"
#include "stream_header.h"
#include "test_dir.h"
#include "tool_process.h"
#include "trial_unpack.h"

namespace fs = std::filesystem;

namespace {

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
  return {
      {"empty_kernel", true, {}, "at least 1 byte"},
      {"kernel_one_byte_too_big", true, std::vector<uint8_t>(kKernelSizeMax + 1, 0), "more than the 24772608 bytes"},
      {"stream_of_12_bytes", false, std::vector<uint8_t>(12, 0), "shorter than its 13-byte"},
      {"properties_225", false, stream_with({225, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}), "properties byte is 225"},
      {"size_unknown", false, stream_with(h(1, 2, ~0ull)), "all ones"},
      {"size_zero", false, stream_with(h(1, 2, 0)), "at least 1 byte"},
      {"size_too_big", false, stream_with(h(1, 2, kKernelSizeMax + 1)), "more than the 24772608 bytes"},
      // Passes every stream test, but lc 8 + lp 4 needs a 12.6 MB table past 32 MiB of RAM.
      {"table_beyond_ram", false, stream_with(h(8, 4, 1000)),
       "the decoder's probability table for lc 8 + lp 4 (12590296 bytes) does not fit: above the smallest image "
       "it would still end past the end of RAM at 0x82000000 (33554432 bytes), and above this one it ends at "},
      {"table_beyond_ram_says_what_fits", false, stream_with(h(8, 4, 1000)), "with this image lc + lp can be at most 11"},
      // An image that leaves no room above it for the smallest table: the image is the cause.
      {"image_beyond_ram", false, stream_with(h(0, 0, 1000), 8400000),
       "bytes (a stream of 8400013): copied to 0x81800000 with the decoder's probability table for lc 0 + lp 0 "
       "(10456 bytes) above it, it would end at "},
      // A copy region larger than the gap between the load and link addresses: a stream of
      // the most bytes the builder reads, behind the loader's code.
      {"copy_overlaps_load", false, stream_with(h(1, 2, 1000), kKernelSizeMax - 13), "overlap their own copy"},
      {"stream_one_byte_too_big", false, stream_with(h(1, 2, 1000), kKernelSizeMax - 12), "is 24772609 bytes, more than 24772608"},
  };
}

class BuildRefusal : public testing::TestWithParam<refusal> {};

TEST_P(BuildRefusal, SaysWhatIsWrongAndLeavesTheOutputAlone) {
  const refusal& r = GetParam();
  test_dir s;
  const fs::path out = s.dir / "out";
  fs::create_directories(out);
  s.file("out/loader", {'o', 'l', 'd'});

  build_request request;
  (r.is_kernel ? request.kernel_path : request.stream_path) = s.file("input", r.bytes);
  request.out_dir = out.string();
  try {
    build_image(request);
    ADD_FAILURE() << "built an image";
  } catch (const image_error& e) {
    EXPECT_NE(std::string(e.what()).find(r.says), std::string::npos) << e.what();
  }
  EXPECT_EQ(read_file((out / "loader").string()), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_FALSE(fs::exists(out / "loader.elf"));
  EXPECT_FALSE(fs::exists(out / "loader.linked.elf"));
}

INSTANTIATE_TEST_SUITE_P(Inputs, BuildRefusal, testing::ValuesIn(refusals()),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<uint8_t> text(const std::string& t) { return {t.begin(), t.end()}; }

TEST(BuildImage, KeepsTheOlderImageWhenTheNewOneCannotBePlacedWhole) {
  test_dir s;
  const fs::path out = s.dir / "out";
  fs::create_directories(out / "loader.linked.elf");
  s.file("out/loader", text("older loader"));
  s.file("out/loader.elf", text("older loader.elf"));
  s.file("out/loader.linked.elf/notes", text("in the way"));
  build_request request;
  request.kernel_path = s.file("kernel", sample_kernel(3000));
  request.out_dir = out.string();
  try {
    build_image(request);
    ADD_FAILURE() << "placed a file where a directory is";
  } catch (const image_error& e) {
    EXPECT_NE(std::string(e.what()).find("loader.linked.elf: Is a directory"), std::string::npos) << e.what();
  }
  EXPECT_EQ(read_file((out / "loader").string()), text("older loader"));
  EXPECT_EQ(read_file((out / "loader.elf").string()), text("older loader.elf"));
  EXPECT_EQ(read_file((out / "loader.linked.elf/notes").string()), text("in the way"));
  EXPECT_EQ(entries(out), (std::vector<std::string>{"loader", "loader.elf", "loader.linked.elf"}));

  // With the way clear all three are replaced, and nothing of the older set stays behind.
  fs::remove_all(out / "loader.linked.elf");
  build_image(request);
  EXPECT_EQ(entries(out), (std::vector<std::string>{"loader", "loader.elf", "loader.linked.elf"}));
  EXPECT_NE(read_file((out / "loader").string()), text("older loader"));
  EXPECT_NE(read_file((out / "loader.elf").string()), text("older loader.elf"));
}

// The kernel ends in bytes equal to the trial's first fill, so that only its second run
// tells how far the decoder got.
std::vector<uint8_t> kernel_ending_in_fill() {
  std::vector<uint8_t> k = sample_kernel(20000);
  std::fill(k.end() - 500, k.end(), kTrialFill);
  return k;
}

std::vector<uint8_t> with_size(std::vector<uint8_t> stream, uint64_t kernel_bytes) {
  const std::vector<uint8_t> h = make_stream_header(0, 0, 0, 0, kernel_bytes);
  std::copy(h.begin() + 5, h.end(), stream.begin() + 5);
  return stream;
}

uint64_t number_after(const std::string& text, const std::string& words) {
  const size_t at = text.find(words);
  return at == std::string::npos ? 0 : std::stoull(text.substr(at + words.size()));
}

// How many bytes liblzma's own LZMA-alone decoder gets out of a stream that is cut short.
uint64_t liblzma_unpacks(const std::vector<uint8_t>& stream) {
  lzma_stream strm = LZMA_STREAM_INIT;
  EXPECT_EQ(lzma_alone_decoder(&strm, UINT64_MAX), LZMA_OK);
  std::vector<uint8_t> out(read_stream_header(stream).kernel_bytes);
  strm.next_in = stream.data();
  strm.avail_in = stream.size();
  strm.next_out = out.data();
  strm.avail_out = out.size();
  EXPECT_EQ(lzma_code(&strm, LZMA_RUN), LZMA_OK);  // waiting for the rest
  const uint64_t got = strm.total_out;
  lzma_end(&strm);
  return got;
}

// Streams the loader halts on with "data error!" are refused, saying how far it would get.
TEST(BuildImage, RefusesAStreamThatDoesNotUnpack) {
  const std::vector<uint8_t> stream = compress_kernel(kernel_ending_in_fill(), {});
  const std::vector<uint8_t> half(stream.begin(), stream.begin() + stream.size() / 2);
  const uint64_t half_unpacks = liblzma_unpacks(half);
  ASSERT_GT(half_unpacks, 0u);
  struct row { const char* name; std::vector<uint8_t> stream; uint64_t at_least, below; };
  const row rows[] = {
      {"cut_after_header", std::vector<uint8_t>(stream.begin(), stream.begin() + 13), 0, 1},
      {"cut_in_the_middle", half, half_unpacks, half_unpacks + 1},
      // All of the kernel unpacks; then the data runs out with no end marker.
      {"size_past_the_data", with_size(stream, 21000), 20000, 21000},
  };
  for (const row& r : rows) {
    test_dir s;
    build_request request;
    request.stream_path = s.file("stream", r.stream);
    request.out_dir = (s.dir / "out").string();
    try {
      build_image(request);
      ADD_FAILURE() << r.name << ": built an image";
    } catch (const image_error& e) {
      const std::string why = e.what();
      const uint64_t size = read_stream_header(r.stream).kernel_bytes;
      EXPECT_NE(why.find("the stream does not unpack: data error after "), std::string::npos) << r.name << ": " << why;
      EXPECT_NE(why.find(" of " + std::to_string(size) + " kernel bytes"), std::string::npos) << r.name << ": " << why;
      const uint64_t got = number_after(why, "data error after ");
      EXPECT_TRUE(got >= r.at_least && got < r.below) << r.name << ": " << why;
    }
    EXPECT_FALSE(fs::exists(s.dir / "out")) << r.name;
  }
}

TEST(BuildImage, WritesFlatImageContainerAndLinkedElfThatAgree) {
  test_dir s;
  const std::vector<uint8_t> kernel = sample_kernel(20000);
  build_request request;
  request.kernel_path = s.file("kernel", kernel);
  request.out_dir = (s.dir / "new" / "dir").string();
  const build_result r = build_image(request);

  const std::vector<uint8_t> flat = read_file(request.out_dir + "/loader");
  const std::vector<uint8_t> container = read_file(request.out_dir + "/loader.elf");
  // Only code, messages and stream are loaded: no notes, ABI flags or register info.
  std::vector<std::string> sections;
  for (const auto& [name, bytes] : read_elf_contents(read_file(request.out_dir + "/loader.linked.elf")).section_bytes)
    sections.push_back(name);
  EXPECT_EQ(sections, (std::vector<std::string>{"", ".payload", ".rodata", ".shstrtab", ".strtab", ".symtab", ".text"}));
  ASSERT_EQ(flat.size(), r.layout.image_bytes);
  EXPECT_EQ(container.size(), r.container_bytes);
  EXPECT_TRUE(std::equal(flat.begin(), flat.end(), container.begin() + 0x1000));
  EXPECT_EQ(r.header.kernel_bytes, kernel.size());

  const image_layout& l = r.layout;
  EXPECT_EQ(l.image_link_base, kImageLinkBase);
  EXPECT_EQ(l.payload_end, l.image_link_base + flat.size());
  EXPECT_EQ(l.payload_begin % 4, 0u);
  EXPECT_EQ(l.image_link_end, (l.payload_end + 31) & ~31u);
  EXPECT_EQ(l.zero_area_start, l.image_link_end);
  EXPECT_EQ(l.zero_area_end, l.zero_area_start + 32);
  EXPECT_EQ(l.boot_stack_top, l.zero_area_end + 8192);
  EXPECT_EQ(l.prob_table_base, l.boot_stack_top);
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
  test_dir s;
  const std::string kernel = s.file("my kernel; touch pwned $(id).bin", sample_kernel(3000));
  const std::string out = (s.dir / "out dir 'x'").string();
  const process_result r = run_process(process_setup({TERVANE_IMAGE_TOOL, kernel, "-o", out}));
  ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.ending() << "\n" << r.err;
  EXPECT_TRUE(fs::exists(out + "/loader.elf"));
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(s.dir / "pwned"));
}

// The figure the RAM refusal gives is the largest stream that fits: one byte more does not.
TEST(BuildImage, RamRefusalGivesTheLargestStreamThatFits) {
  test_dir s;
  const std::vector<uint8_t> header = make_stream_header(0, 0, 2, 1 << 20, 1000);
  const stream_header h = read_stream_header(header);
  const auto layout_for = [&](uint64_t stream_bytes) {
    return link_loader(stream_with(header, stream_bytes - header.size()), default_link_tools(), s.dir.string()).layout;
  };
  std::string why;
  try {
    check_layout(layout_for(8400000), h, TERVANE_RAM_BYTES);
  } catch (const image_error& e) {
    why = e.what();
  }
  const uint64_t largest_stream = number_after(why, "a stream of at most ");
  const uint64_t largest_image = number_after(why, "the image can be at most ");
  ASSERT_GT(largest_stream, header.size()) << why;
  const image_layout fits = layout_for(largest_stream);
  EXPECT_NO_THROW(check_layout(fits, h, TERVANE_RAM_BYTES));
  EXPECT_EQ(fits.image_bytes, largest_image);
  try {
    check_layout(layout_for(largest_stream + 1), h, TERVANE_RAM_BYTES);
    ADD_FAILURE() << "one byte more fits too";
  } catch (const image_error& e) {
    EXPECT_NE(std::string(e.what()).find("the image can be at most " + std::to_string(largest_image)), std::string::npos)
        << e.what();
  }
}

bool exited_with(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

// Libraries without the start-up code link with only a warning; no loader comes of it.
TEST(BuildImage, RefusesALinkWithoutTheStartUpCodeShowingTheLinkersWarning) {
  std::string console_library;
  for (const std::string& library : default_link_tools().libraries)
    if (library.find("libconsole_target.a") != std::string::npos) console_library = library;
  ASSERT_FALSE(console_library.empty());
  for (const std::string& library : {console_library, std::string("/dev/null")}) {
    test_dir t;
    const process_result r = run_process(process_setup(
        {TERVANE_IMAGE_TOOL, t.file("kernel", sample_kernel(3000)), "--lib", library, "-o", (t.dir / "out").string()}));
    EXPECT_TRUE(exited_with(r.status, 1)) << library << ": " << r.status << "\n" << r.err;
    EXPECT_NE(r.err.find("refused: the linked loader has no start-up routine `startup`"), std::string::npos) << r.err;
    const size_t warning = r.err.find("cannot find entry symbol startup");
    EXPECT_NE(warning, std::string::npos) << library << ": " << r.err;
    EXPECT_EQ(r.err.find("cannot find entry symbol startup", warning + 1), std::string::npos) << "said twice: " << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(t.dir / "out")) << library;
  }
}

// A kernel within every limit of the loader, under an address-space limit that leaves too
// little memory for one step of the build.
struct memory_case {
  friend void PrintTo(const memory_case& c, std::ostream* os) { *os << c.name; }
  const char* name;
  uint64_t address_space_mib;
  const char* says;
};

// Measured with this kernel (2026-12-31): reading fails below 30 MiB, compressing below 56,
// unpacking below 78; each limit lies well inside its step's range.
const memory_case kMemoryCases[] = {
    {"read_the_kernel", 16, "refused: not enough memory to read the kernel"},
    {"compress_the_kernel", 40, "refused: not enough memory to compress the kernel"},
    {"unpack_the_stream", 64, "refused: not enough memory to unpack the stream"},
};

class OutOfMemory : public testing::TestWithParam<memory_case> {};

TEST_P(OutOfMemory, IsToldAsTheStepThatNeededIt) {
  const memory_case& c = GetParam();
  test_dir t;
  // Zeros: a kernel of nearly the largest size, whose stream is small enough for the RAM.
  process_setup setup({TERVANE_IMAGE_TOOL, t.sparse_file("kernel", 24000000), "--preset", "0", "--dict", "4096",
                       "-o", (t.dir / "out").string()});
  setup.address_space_bytes = c.address_space_mib << 20;
  const process_result r = run_process(setup);
  EXPECT_TRUE(exited_with(r.status, 1)) << r.status << "\n" << r.err;
  EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("bad_alloc"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(t.dir / "out"));
}

INSTANTIATE_TEST_SUITE_P(Steps, OutOfMemory, testing::ValuesIn(kMemoryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The image is placed, but the summary a script reads is lost: the run fails, saying so.
TEST(BuildImage, ALostSummaryFailsTheRun) {
  struct row { const char* name; const char* says; };
  for (const row& r : {row{"dev_full", "No space left on device"}, row{"closed_pipe", "Broken pipe"}}) {
    test_dir t;
    int out_fd;
    if (std::string(r.name) == "dev_full") {
      out_fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    } else {
      int ends[2];
      ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
      close(ends[0]);
      out_fd = ends[1];
    }
    ASSERT_GE(out_fd, 0);
    const std::string err_file = (t.dir / "stderr").string();
    const int err_fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    process_setup setup({TERVANE_IMAGE_TOOL, t.file("kernel", sample_kernel(3000)), "-o", (t.dir / "out").string()});
    setup.stdout_fd = out_fd;
    setup.stderr_fd = err_fd;
    // The builder meets the closed pipe with SIGPIPE at its default, as a shell starts it.
    const sighandler_t before = signal(SIGPIPE, SIG_DFL);
    const pid_t pid = start_process(setup);
    signal(SIGPIPE, before);
    close(out_fd);
    close(err_fd);
    int status;
    ASSERT_TRUE(wait_for_exit(pid, status, std::chrono::minutes(1))) << r.name;
    const std::vector<uint8_t> err = read_file(err_file);
    const std::string said(err.begin(), err.end());
    EXPECT_TRUE(exited_with(status, 1)) << r.name << ": " << status << "\n" << said;
    EXPECT_NE(said.find("tervane-image: the image is in " + (t.dir / "out").string() +
                        ", but its summary could not be written: " + r.says),
              std::string::npos)
        << r.name << ": " << said;
    EXPECT_TRUE(fs::exists(t.dir / "out" / "loader.elf")) << r.name;
  }
}

}  // namespace
