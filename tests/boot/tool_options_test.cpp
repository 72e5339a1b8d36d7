// Each of tervane-image's options, run through the tool as a process, with what it must
// change in the image it writes.
#include <gtest/gtest.h>
#include <lzma.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "boot_images.h"
#include "file_io.h"
#include "link_loader.h"
#include "startup/memory_map.h"
#include "stream_header.h"
#include "test_dir.h"
#include "tool_process.h"

namespace fs = std::filesystem;

namespace {

// Big enough that another preset or --no-extreme parses it otherwise.
const std::vector<uint8_t>& kernel() {
  static const std::vector<uint8_t> k = sample_kernel(20000);
  return k;
}

using call = std::vector<std::string>;

// What one run of the tool left: the stream as the flat image holds it, and the calls that
// reached the recording wrappers.
struct tool_build {
  process_result run;
  std::vector<uint8_t> flat, stream;
  std::vector<call> ld_calls, objcopy_calls;
  link_tools copies;  // the copies of the script and libraries the case may name
};

// A wrapper that appends its arguments to the file $<VAR>_CALLS, each ended by a NUL and the
// call by a newline, then runs the tool $<VAR>_REAL with them. Nothing is spliced into it.
std::string recording_wrapper(const fs::path& dir, const std::string& name, const std::string& var) {
  const std::string path = (dir / name).string();
  std::ofstream(path) << "#!/bin/sh\n"
                      << "printf '%s\\0' \"$@\" >> \"$" << var << "_CALLS\"\n"
                      << "printf '\\n' >> \"$" << var << "_CALLS\"\n"
                      << "exec \"$" << var << "_REAL\" \"$@\"\n";
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

std::vector<call> recorded_calls(const fs::path& file) {
  std::vector<call> calls;
  if (!fs::exists(file)) return calls;
  std::string text;
  for (uint8_t b : read_file(file.string())) text.push_back(char(b));
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    call c;
    for (size_t arg = at, nul; arg < end && (nul = text.find('\0', arg)) < end; arg = nul + 1)
      c.push_back(text.substr(arg, nul - arg));
    calls.push_back(c);
  }
  return calls;
}

uint32_t summary_number(const std::string& summary, const std::string& label) {
  const size_t at = summary.find(label);
  long v = 0;  // %li: 0x for the addresses, decimal for the sizes
  if (at == std::string::npos || std::sscanf(summary.c_str() + at + label.size(), "%li", &v) != 1)
    ADD_FAILURE() << "no \"" << label << "\" in the summary:\n" << summary;
  return uint32_t(v);
}

// TOOLS/ in an option stands for a directory, with a quote, a space and a $ in its name,
// that holds the wrappers ld and objcopy and copies of the build's script and libraries.
tool_build build_with(const std::vector<std::string>& options) {
  test_dir t;
  const fs::path tools = t.dir / "tools 'q' $x";
  fs::create_directories(tools / "lib");
  const link_tools real = default_link_tools();
  tool_build b;
  recording_wrapper(tools, "ld", "LD");
  recording_wrapper(tools, "objcopy", "OBJCOPY");
  b.copies.linker_script = (tools / fs::path(real.linker_script).filename()).string();
  fs::copy_file(real.linker_script, b.copies.linker_script);
  for (const std::string& library : real.libraries) {
    b.copies.libraries.push_back((tools / "lib" / fs::path(library).filename()).string());
    fs::copy_file(library, b.copies.libraries.back());
  }

  process_setup setup({TERVANE_IMAGE_TOOL, t.file("kernel", kernel()), "-o", (t.dir / "out").string()});
  for (std::string option : options) {
    if (option.rfind("TOOLS/", 0) == 0) option = (tools / option.substr(6)).string();
    setup.argv.push_back(option);
  }
  setup.env = {"LD_CALLS=" + (t.dir / "ld-calls").string(), "LD_REAL=" + real.ld,
               "OBJCOPY_CALLS=" + (t.dir / "objcopy-calls").string(), "OBJCOPY_REAL=" + real.objcopy};
  setup.time_limit = std::chrono::seconds(60);
  b.run = run_process(setup);
  b.ld_calls = recorded_calls(t.dir / "ld-calls");
  b.objcopy_calls = recorded_calls(t.dir / "objcopy-calls");
  if (b.run.timed_out || !WIFEXITED(b.run.status) || WEXITSTATUS(b.run.status) != 0) return b;

  b.flat = read_file((t.dir / "out" / "loader").string());
  // The summary says where the stream lies; the flat image starts at the link address.
  const uint32_t offset = summary_number(b.run.out, "(code + messages ");
  EXPECT_EQ(summary_number(b.run.out, "payload_begin "), kImageLinkBase + offset) << b.run.out;
  if (offset <= b.flat.size()) b.stream.assign(b.flat.begin() + offset, b.flat.end());
  EXPECT_EQ(b.stream.size(), summary_number(b.run.out, "stream ")) << b.run.out;
  return b;
}

const tool_build& plain_build() {
  static const tool_build b = build_with({});
  return b;
}

// liblzma's LZMA-alone decoder on a stream: the bytes it gives and whether it saw the end.
struct alone_decoding {
  bool ended = false;
  std::vector<uint8_t> bytes;
};

alone_decoding decode_with_liblzma(const std::vector<uint8_t>& stream) {
  alone_decoding d;
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_alone_decoder(&s, UINT64_MAX) != LZMA_OK) return d;
  d.bytes.resize(2 * kernel().size() + 4096);
  s.next_in = stream.data();
  s.avail_in = stream.size();
  s.next_out = d.bytes.data();
  s.avail_out = d.bytes.size();
  lzma_ret r;
  while ((r = lzma_code(&s, LZMA_FINISH)) == LZMA_OK) {
  }
  d.ended = r == LZMA_STREAM_END && s.avail_in == 0;
  d.bytes.resize(d.bytes.size() - s.avail_out);
  lzma_end(&s);
  return d;
}

// With an unknown size in its header, only an end marker can end a stream.
bool ends_with_marker(std::vector<uint8_t> stream) {
  if (stream.size() < kStreamHeaderBytes) return false;
  std::fill(stream.begin() + 5, stream.begin() + kStreamHeaderBytes, 0xff);
  const alone_decoding d = decode_with_liblzma(stream);
  return d.ended && d.bytes == kernel();
}

std::vector<uint8_t> data_of(const std::vector<uint8_t>& stream) {
  return {stream.begin() + std::min<size_t>(stream.size(), kStreamHeaderBytes), stream.end()};
}

uint32_t properties(uint32_t lc, uint32_t lp, uint32_t pb) { return (pb * 5 + lp) * 9 + lc; }

bool holds(const call& c, const std::string& arg) { return std::find(c.begin(), c.end(), arg) != c.end(); }

struct option_case {
  friend void PrintTo(const option_case& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::vector<std::string> options;
  bool end_marker;
  void (*check)(const tool_build& built, const tool_build& plain);
};

void expect_header(const tool_build& b, uint32_t expected_properties, uint32_t dictionary_bytes) {
  const stream_header h = read_stream_header(b.stream);
  EXPECT_EQ(h.properties, expected_properties);
  EXPECT_EQ(h.dictionary_bytes, dictionary_bytes);
}

// The image the build's own tools make, and which of them were called through a wrapper.
void expect_plain_image_with_calls(const tool_build& b, const tool_build& plain, size_t ld_calls,
                                   size_t objcopy_calls) {
  EXPECT_TRUE(b.flat == plain.flat) << "another image than the build's own tools make";
  EXPECT_EQ(b.ld_calls.size(), ld_calls);
  EXPECT_EQ(b.objcopy_calls.size(), objcopy_calls);
}

const option_case kOptions[] = {
    {"no_options", {}, false,
     [](const tool_build& b, const tool_build&) {
       expect_header(b, properties(1, 2, 2), 8u << 20);
       EXPECT_TRUE(b.ld_calls.empty() && b.objcopy_calls.empty());
     }},
    {"lc", {"--lc", "2"}, false,
     [](const tool_build& b, const tool_build&) { expect_header(b, properties(2, 2, 2), 8u << 20); }},
    {"lp", {"--lp", "0"}, false,
     [](const tool_build& b, const tool_build&) { expect_header(b, properties(1, 0, 2), 8u << 20); }},
    {"pb", {"--pb", "0"}, false,
     [](const tool_build& b, const tool_build&) { expect_header(b, properties(1, 2, 0), 8u << 20); }},
    {"dict", {"--dict", "65536"}, false,
     [](const tool_build& b, const tool_build&) { expect_header(b, properties(1, 2, 2), 65536); }},
    {"end_marker", {"--end-marker"}, true,
     [](const tool_build& b, const tool_build& plain) {
       expect_header(b, properties(1, 2, 2), 8u << 20);
       EXPECT_GT(b.stream.size(), plain.stream.size());
     }},
    {"preset", {"--preset", "3"}, false,
     [](const tool_build& b, const tool_build& plain) {
       expect_header(b, properties(1, 2, 2), 8u << 20);
       EXPECT_TRUE(data_of(b.stream) != data_of(plain.stream)) << "the same stream as preset 9";
     }},
    {"no_extreme", {"--no-extreme"}, false,
     [](const tool_build& b, const tool_build& plain) {
       expect_header(b, properties(1, 2, 2), 8u << 20);
       EXPECT_TRUE(data_of(b.stream) != data_of(plain.stream)) << "the same stream as preset 9 extreme";
     }},
    {"ld", {"--ld", "TOOLS/ld"}, false,
     [](const tool_build& b, const tool_build& plain) { expect_plain_image_with_calls(b, plain, 1, 0); }},
    {"objcopy", {"--objcopy", "TOOLS/objcopy"}, false,
     [](const tool_build& b, const tool_build& plain) { expect_plain_image_with_calls(b, plain, 0, 2); }},
    {"script", {"--ld", "TOOLS/ld", "--script", "TOOLS/loader.ld"}, false,
     [](const tool_build& b, const tool_build& plain) {
       expect_plain_image_with_calls(b, plain, 1, 0);
       if (b.ld_calls.size() != 1) return;
       EXPECT_TRUE(holds(b.ld_calls[0], b.copies.linker_script));
       EXPECT_FALSE(holds(b.ld_calls[0], default_link_tools().linker_script));
     }},
    {"lib",
     {"--ld", "TOOLS/ld", "--lib", "TOOLS/lib/libboot_target.a", "--lib", "TOOLS/lib/libunpack_target.a", "--lib",
      "TOOLS/lib/libconsole_target.a"},
     false,
     [](const tool_build& b, const tool_build& plain) {
       expect_plain_image_with_calls(b, plain, 1, 0);
       if (b.ld_calls.size() != 1) return;
       for (const std::string& copy : b.copies.libraries) EXPECT_TRUE(holds(b.ld_calls[0], copy)) << copy;
       for (const std::string& library : default_link_tools().libraries)
         EXPECT_FALSE(holds(b.ld_calls[0], library)) << library;
     }},
};

class ToolOption : public testing::TestWithParam<option_case> {};

TEST_P(ToolOption, ChangesWhatItNamesInTheImage) {
  const option_case& c = GetParam();
  const tool_build& plain = plain_build();
  ASSERT_TRUE(WIFEXITED(plain.run.status) && WEXITSTATUS(plain.run.status) == 0) << plain.run.err;
  const tool_build b = c.options.empty() ? plain : build_with(c.options);
  ASSERT_FALSE(b.run.timed_out) << "tervane-image did not end within its time limit";
  ASSERT_TRUE(WIFEXITED(b.run.status) && WEXITSTATUS(b.run.status) == 0) << b.run.status << "\n" << b.run.err;
  ASSERT_GE(b.stream.size(), kStreamHeaderBytes);
  // Whatever the option, the header and data agree: liblzma unpacks the kernel.
  const alone_decoding d = decode_with_liblzma(b.stream);
  EXPECT_TRUE(d.ended);
  EXPECT_TRUE(d.bytes == kernel()) << "liblzma unpacks " << d.bytes.size() << " bytes";
  EXPECT_EQ(ends_with_marker(b.stream), c.end_marker);
  c.check(b, plain);
}

INSTANTIATE_TEST_SUITE_P(Options, ToolOption, testing::ValuesIn(kOptions),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
