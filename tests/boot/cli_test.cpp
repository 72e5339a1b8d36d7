// The command lines of tervane-image and board-run: names that are empty, the one number
// notation both take, and an IMAGE that board-run must not read whole.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "boot_images.h"
#include "test_dir.h"
#include "tool_process.h"

namespace fs = std::filesystem;

namespace {

bool exited_with(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

struct cli_case {
  friend void PrintTo(const cli_case& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::vector<std::string> args;  // after tervane-image; DIR/ is the test's directory
  int exit_status;
  const char* says;  // in what it prints on stdout or stderr
};

const cli_case kCases[] = {
    {"kernel_name_empty", {"", "-o", "DIR/out"}, 2, "the kernel's name is empty"},
    {"stream_name_empty", {"--stream", "", "-o", "DIR/out"}, 2, "the stream's name (--stream) is empty"},
    {"out_name_empty", {"DIR/kernel", "-o", ""}, 2, "the output directory's name (-o) is empty"},
    {"ld_empty", {"DIR/kernel", "--ld", "", "-o", "DIR/out"}, 2, "the linker's path (--ld) is empty"},
    {"objcopy_empty", {"DIR/kernel", "--objcopy", "", "-o", "DIR/out"}, 2, "objcopy's path (--objcopy) is empty"},
    {"script_empty", {"DIR/kernel", "--script", "", "-o", "DIR/out"}, 2, "the linker script's path (--script) is empty"},
    {"lib_empty", {"DIR/kernel", "--lib", "", "-o", "DIR/out"}, 2, "a library's path (--lib) is empty"},
    // Leading zeros are decimal, never octal.
    {"leading_zero_is_decimal", {"DIR/kernel", "--dict", "010000", "-o", "DIR/out"}, 0, "dictionary 10000 bytes"},
    {"leading_zero_eight", {"DIR/kernel", "--dict", "08", "-o", "DIR/out"}, 1, "--dict is 8 bytes"},
    {"leading_zeros_small", {"DIR/kernel", "--lc", "03", "--lp", "00", "-o", "DIR/out"}, 0, "lc 3 lp 0 pb 2"},
    {"hex", {"DIR/kernel", "--dict", "0x3000", "-o", "DIR/out"}, 0, "dictionary 12288 bytes"},
    {"hex_capital", {"DIR/kernel", "--dict", "0X3000", "-o", "DIR/out"}, 0, "dictionary 12288 bytes"},
    {"largest", {"DIR/kernel", "--dict", "4294967295", "-o", "DIR/out"}, 1, "--dict is 4294967295 bytes"},
    {"too_large", {"DIR/kernel", "--dict", "4294967296", "-o", "DIR/out"}, 2, "--dict wants a number from 0 to 4294967295"},
    {"hex_too_large", {"DIR/kernel", "--dict", "0x100000000", "-o", "DIR/out"}, 2, "not \"0x100000000\""},
    {"plus_sign", {"DIR/kernel", "--lc", "+1", "-o", "DIR/out"}, 2, "not \"+1\""},
    {"minus_sign", {"DIR/kernel", "--lc", "-1", "-o", "DIR/out"}, 2, "not \"-1\""},
    {"leading_space", {"DIR/kernel", "--lc", " 1", "-o", "DIR/out"}, 2, "not \" 1\""},
    {"trailing_space", {"DIR/kernel", "--lc", "1 ", "-o", "DIR/out"}, 2, "not \"1 \""},
    {"empty_number", {"DIR/kernel", "--lc", "", "-o", "DIR/out"}, 2, "not \"\""},
    {"hex_prefix_alone", {"DIR/kernel", "--dict", "0x", "-o", "DIR/out"}, 2, "not \"0x\""},
    {"hex_digit_in_decimal", {"DIR/kernel", "--dict", "1a", "-o", "DIR/out"}, 2, "not \"1a\""},
    {"exponent", {"DIR/kernel", "--dict", "1e6", "-o", "DIR/out"}, 2, "not \"1e6\""},
};

class ImageToolCommandLine : public testing::TestWithParam<cli_case> {};

TEST_P(ImageToolCommandLine, TakesOnlyWhatItSays) {
  const cli_case& c = GetParam();
  test_dir t;
  t.file("kernel", sample_kernel(3000));
  process_setup setup({TERVANE_IMAGE_TOOL});
  for (const std::string& a : c.args) setup.argv.push_back(t.in_dir(a));
  const process_result r = run_process(setup);
  EXPECT_TRUE(exited_with(r.status, c.exit_status)) << r.status << "\n" << r.out << r.err;
  EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
  EXPECT_EQ(fs::exists(t.dir / "out"), c.exit_status == 0);
}

INSTANTIATE_TEST_SUITE_P(Arguments, ImageToolCommandLine, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageToolHelp, SaysWhichNumbersItTakes) {
  const process_result r = run_process(process_setup({TERVANE_IMAGE_TOOL, "--help"}));
  EXPECT_TRUE(exited_with(r.status, 0));
  EXPECT_NE(r.out.find("Numbers are decimal, or hex after 0x; no sign, no spaces, no octal"), std::string::npos)
      << r.out;
}

// Under a memory limit far below what reading them whole would take, and far above the bound:
// the default 32 MiB of RAM and at most 2097172 bytes of ELF headers.
struct oversized_image_case {
  friend void PrintTo(const oversized_image_case& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::vector<std::string> args;  // before IMAGE
  const char* image;              // SPARSE: an 8 GiB regular file without data
  const char* says;
};

const oversized_image_case kOversizedImages[] = {
    {"endless_device", {}, "/dev/zero",
     "/dev/zero is more than 35651604 bytes; an ELF image holds no more than the board's RAM (33554432 bytes) and "
     "its headers (2097172 bytes)"},
    {"sparse_8_gib", {}, "SPARSE", "is 8589934592 bytes; an ELF image holds no more than"},
    {"flat_endless_device", {"--flat", "0x80000000"}, "/dev/zero",
     "/dev/zero is more than 33554432 bytes; a flat image holds no more than the board's RAM (33554432 bytes)"},
    {"flat_just_over_ram", {"--flat", "0x80000000", "--ram", "0x1000"}, "ONE_PAST",
     "is 4097 bytes; a flat image holds no more than the board's RAM (4096 bytes)"},
};

class BoardRunImage : public testing::TestWithParam<oversized_image_case> {};

TEST_P(BoardRunImage, LargerThanTheBoardCanHoldIsRefusedUnread) {
  const oversized_image_case& c = GetParam();
  test_dir t;
  std::string image = c.image;
  if (image == "SPARSE") image = t.sparse_file("image", uint64_t(8) << 30);
  if (image == "ONE_PAST") image = t.file("image", std::vector<uint8_t>(4097));
  process_setup setup({BOARD_RUN_TOOL});
  setup.argv.insert(setup.argv.end(), c.args.begin(), c.args.end());
  setup.argv.push_back(image);
  setup.address_space_bytes = uint64_t(512) << 20;
  const process_result r = run_process(setup);
  EXPECT_TRUE(exited_with(r.status, 4)) << r.status << "\n" << r.out << r.err;
  EXPECT_NE(r.out.find("board-run: end=load_refused"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(Inputs, BoardRunImage, testing::ValuesIn(kOversizedImages),
                         [](const auto& info) { return std::string(info.param.name); });

// The largest flat image that fits is still read and loaded.
TEST(BoardRunImage, AsLargeAsTheRamIsLoaded) {
  test_dir t;
  const process_result r = run_process(process_setup(
      {BOARD_RUN_TOOL, "--flat", "0x80000000", "--ram", "0x1000", "--limit", "1", t.file("image", std::vector<uint8_t>(4096))}));
  EXPECT_NE(r.out.find("board-run: end="), std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.out.find("load_refused"), std::string::npos) << r.out << r.err;
}

}  // namespace
