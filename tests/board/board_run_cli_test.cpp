// board-run's exit statuses and summary line, one case per way a run ends.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct cli_case {
  // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its
  // raw bytes.
  friend void PrintTo(const cli_case& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::string arguments;  // after board-run, with PROGRAMS/ for the test programs
  int exit_status;
  const char* summary_part;
};

// The first row adds up: phases 3 + 9 + 34 + 3 make 49 instructions, and 49 over the 7 bytes given
// by --kernel-bytes is 7.00 per byte. A halt is status 0 once the kernel runs but 1 inside the
// loader. Loaded flat at 0x81800000, the five instructions of count.bin fall in the second phase.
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
    {"usage", "--no-such-option PROGRAMS/count.bin", 64, ""},
};

class BoardRunCli : public testing::TestWithParam<cli_case> {};

TEST_P(BoardRunCli, ExitStatusAndSummaryTellHowTheRunEnded) {
  std::string arguments = GetParam().arguments;
  const std::string marker = "PROGRAMS/";
  // Replaces the first marker; a row without one would make find return npos and replace throw.
  arguments.replace(arguments.find(marker), marker.size(), std::string(BOARD_PROGRAM_DIR) + "/");
  // The shell drops stderr, so the summary has to arrive on stdout.
  const std::string command = std::string(BOARD_RUN) + " " + arguments + " 2>/dev/null";
  FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
  const int status = pclose(out);
  // WEXITSTATUS is meaningful only after a normal exit.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), GetParam().exit_status) << text;
  EXPECT_NE(text.find(GetParam().summary_part), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Cli, BoardRunCli, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<cli_case>& i) { return std::string(i.param.name); });

}  // namespace
