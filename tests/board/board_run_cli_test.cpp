// board-run's exit statuses and summary line, one case per way a run ends, and the reasons
// it gives for refusing options and images.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <sstream>
#include <string>
#include <vector>

#include "tool_process.h"

namespace {

struct cli_case {
  friend void PrintTo(const cli_case& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::string arguments;  // after board-run, split at spaces; PROGRAMS/ for the test programs' folder
  int exit_status;
  const char* output_part;  // of what it prints on stdout and stderr
};

const cli_case kCases[] = {
    {"kernel_entry", "--kernel-bytes 7 PROGRAMS/fake_loader.elf", 0,
     "end=kernel_entry pc=0x80060000 instructions=49 phases=3/9/34/3 to_kernel=49 per_kernel_byte=7.00"},
    {"kernels_halt", "--run-kernel PROGRAMS/fake_loader.elf", 0, "end=halt pc=0x80060000"},
    {"halt_in_loader", "--a0 8 PROGRAMS/faults.elf", 1, "end=halt pc=0x80060800"},
    {"bus_fault", "--a0 1 PROGRAMS/faults.elf", 2, "end=bus_fault pc=0x80060104"},
    {"instruction_limit", "--a0 10 --limit 100 PROGRAMS/faults.elf", 3, "end=instruction_limit"},
    {"refused", "PROGRAMS/count.bin", 4, "end=load_refused"},
    {"cpu_exception", "--a0 9 PROGRAMS/faults.elf", 5, "end=cpu_exception"},
    {"flat_load", "--flat 0x81800000 PROGRAMS/count.bin", 1, "instructions=5 phases=0/5/0/0"},
    {"usage", "--no-such-option PROGRAMS/count.bin", 64, "unknown option --no-such-option"},
    {"negative_limit", "--limit -5 PROGRAMS/faults.elf", 64, "--limit wants a number from 0 to 18446744073709551615 (decimal, or hex after 0x), not \"-5\""},
    {"non_numeric_limit", "--limit 1e6 PROGRAMS/faults.elf", 64, "--limit wants a number from 0 to 18446744073709551615 (decimal, or hex after 0x), not \"1e6\""},
    {"watch_end_before_begin", "--watch 0x10:0x5 PROGRAMS/faults.elf", 64, "the watch range 0x10:0x5 is empty"},
    {"flat_misaligned", "--flat 0x81800002 PROGRAMS/count.bin", 4, "address 0x81800002 is not word-aligned"},
    {"flat_empty", "--flat 0x81800000 PROGRAMS/empty.bin", 4, "the flat image is empty"},
    {"ram_not_a_multiple_of_4_kib", "--ram 4097 PROGRAMS/faults.elf", 64,
     "--ram wants a multiple of 4096 from 4096 to 268435456 (decimal, or hex after 0x), not \"4097\""},
    {"ram_zero", "--ram 0 PROGRAMS/faults.elf", 64, "--ram wants a multiple of 4096"},
    {"ram_above_256_mib", "--ram 0x10001000 PROGRAMS/faults.elf", 64, "--ram wants a multiple of 4096"},
    {"ram_hex", "--ram 0x2000000 --a0 8 PROGRAMS/faults.elf", 1, "end=halt pc=0x80060800"},
    {"leading_zero_is_decimal", "--a0 010 --limit 100 PROGRAMS/faults.elf", 3, "end=instruction_limit"},
    {"leading_zero_eight", "--a0 08 PROGRAMS/faults.elf", 1, "end=halt pc=0x80060800"},
    {"hex_capital", "--a0 0X8 PROGRAMS/faults.elf", 1, "end=halt pc=0x80060800"},
    {"plus_sign", "--limit +100 PROGRAMS/faults.elf", 64, "not \"+100\""},
    {"hex_prefix_alone", "--a0 0x PROGRAMS/faults.elf", 64, "--a0 wants a number from 0 to 4294967295 (decimal, or hex after 0x), not \"0x\""},
    {"word_too_large", "--a0 0x100000000 PROGRAMS/faults.elf", 64, "not \"0x100000000\""},
    {"options_ended", "--a0 8 -- PROGRAMS/faults.elf", 1, "end=halt pc=0x80060800"},
    {"option_after_the_end", "-- PROGRAMS/faults.elf --a0", 64, "only one IMAGE"},
};

class BoardRunCli : public testing::TestWithParam<cli_case> {};

// Each word its own argument, so that no shell reads the programs' folder.
std::vector<std::string> board_run_argv(const std::string& arguments) {
  const std::string marker = "PROGRAMS/";
  std::vector<std::string> argv = {BOARD_RUN};
  std::istringstream words(arguments);
  for (std::string word; words >> word;) {
    const size_t at = word.find(marker);
    if (at != std::string::npos) word.replace(at, marker.size(), std::string(BOARD_PROGRAM_DIR) + "/");
    argv.push_back(word);
  }
  return argv;
}

TEST_P(BoardRunCli, ExitStatusAndOutputTellHowTheRunEnded) {
  const process_result r = run_process(process_setup(board_run_argv(GetParam().arguments)));
  const std::string text = r.out + r.err;
  ASSERT_TRUE(!r.timed_out && WIFEXITED(r.status)) << r.ending() << "\n" << text;
  EXPECT_EQ(WEXITSTATUS(r.status), GetParam().exit_status) << text;
  EXPECT_NE(text.find(GetParam().output_part), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Cli, BoardRunCli, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<cli_case>& i) { return std::string(i.param.name); });

}  // namespace
