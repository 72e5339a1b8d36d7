// The UART as the board model shows it: polling against a busy THR, whole stored words,
// overruns.
#include <gtest/gtest.h>

#include "board.h"
#include "test_programs.h"

namespace {

// How long the UART stays busy, counted in status reads, and the exact number of reads the program
// must then make.
struct polling_case {
  friend void PrintTo(const polling_case& c, std::ostream* os) { *os << c.name; }
  const char* name;
  unsigned busy_at_start, busy_after_store;
  unsigned lsr_reads;  // uart_poll.S sends 5 characters, each polled before and after
};

// With two busy polls after a store, a character costs one read before it and three after it: two
// busy, one ready. Five characters make 20 reads, and three busy reads at power-on bring that to
// 23.
const polling_case kPolling[] = {
    {"idle", 0, 0, 5 * 2},
    {"busy_at_power_on", 3, 0, 3 + 5 * 2},
    {"busy_after_each_store", 0, 2, 5 * (1 + 3)},
    {"busy_at_power_on_and_after_stores", 3, 2, 3 + 5 * (1 + 3)},
};

class UartPolling : public testing::TestWithParam<polling_case> {};

TEST_P(UartPolling, PollingProgramSendsEveryWordWithoutOverrun) {
  const polling_case& c = GetParam();
  board::config cfg;
  cfg.uart.busy_polls_at_start = c.busy_at_start;
  cfg.uart.busy_polls_after_store = c.busy_after_store;
  const board::result r = board::boot_elf(program_elf("uart_poll"), cfg);
  ASSERT_EQ(r.reason, board::end_reason::halt) << r.message;
  // An exact count: a poll left out fails here, and so does one too many.
  EXPECT_EQ(r.lsr_reads, c.lsr_reads);
  EXPECT_EQ(r.overruns, 0u);
  // Bytes 0x80 and 0xff were loaded sign-extended: the upper 24 bits reach the THR.
  EXPECT_EQ(r.thr_words, (std::vector<uint32_t>{0x41, 0xffffff80, 0xffffffff, 0x0a, 0x0d}));
  // Only the low byte of each stored word goes out, so 0xffffff80 is sent as 0x80.
  EXPECT_EQ(r.wire_bytes(), std::string("A\x80\xff\n\r"));
  // The console text is the wire's without the carriage return.
  EXPECT_EQ(r.console, std::string("A\x80\xff\n"));
}

INSTANTIATE_TEST_SUITE_P(Uart, UartPolling, testing::ValuesIn(kPolling),
                         [](const testing::TestParamInfo<polling_case>& i) { return std::string(i.param.name); });

// The same two busy settings, but for a program that stores without looking at the status, so what
// is expected is a count of overruns.
struct overrun_case {
  friend void PrintTo(const overrun_case& c, std::ostream* os) { *os << c.name; }
  const char* name;
  unsigned busy_at_start, busy_after_store;
  unsigned overruns;  // of uart_no_poll.S's two stores
};

// The program never reads the status, so busy polls are not used up between its stores. Busy at
// power-on hits the first store, busy after a store hits the second, and both together hit both.
const overrun_case kOverruns[] = {
    {"idle", 0, 0, 0},
    {"busy_at_power_on", 1, 0, 1},
    {"busy_after_the_first_store", 0, 1, 1},
    {"busy_throughout", 1, 1, 2},
};

class UartOverrun : public testing::TestWithParam<overrun_case> {};

TEST_P(UartOverrun, StoresWhileBusyAreCounted) {
  const overrun_case& c = GetParam();
  board::config cfg;
  cfg.uart.busy_polls_at_start = c.busy_at_start;
  cfg.uart.busy_polls_after_store = c.busy_after_store;
  const board::result r = board::boot_elf(program_elf("uart_no_poll"), cfg);
  ASSERT_EQ(r.reason, board::end_reason::halt) << r.message;
  EXPECT_EQ(r.overruns, c.overruns);
  // The model counts an overrun but still passes the character on, so the text is complete even in
  // the cases with overruns.
  EXPECT_EQ(r.console, "AB");
}

INSTANTIATE_TEST_SUITE_P(Uart, UartOverrun, testing::ValuesIn(kOverruns),
                         [](const testing::TestParamInfo<overrun_case>& i) { return std::string(i.param.name); });

}  // namespace
