/*
 * Checks which words reach the UART's transmit register and how the line status is polled around
 * each store. The parameterised cases cover whole runs of characters, while the polling tests
 * script the status values and compare the access log step by step. The tests share the global
 * host_uart, so each resets it before writing and reads its log afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/uart_regs.h"
#include "wire.h"

namespace {

struct wire_case {
  const char* name;
  std::string run;
  // Kept apart from run.size() so that a case can pass a zero or negative count with real bytes
  // behind it.
  s32 count;
  std::vector<u32> stored;  // whole words stored into the THR, in order
};

// Keeps the case name, not a byte dump, in the names CTest shows.
void PrintTo(const wire_case& c, std::ostream* os) { *os << c.name; }

class SerialWire : public ::testing::TestWithParam<wire_case> {};

TEST_P(SerialWire, StoresExactWords) {
  const wire_case& c = GetParam();
  for (u32 first : {0u, 1u, 0xFFFFFFFFu}) {  // the first argument must not matter
    // Without a reset in each pass, the log would still hold the words of the pass before.
    host_uart.reset();
    console_write(first, c.run.data(), c.count);
    EXPECT_EQ(host_uart.stored_words(), c.stored) << "first argument " << first;
    // Each character costs exactly one poll before and one after its store on an idle port.
    EXPECT_EQ(host_uart.log.size(), 3 * c.stored.size());
  }
}

const std::string abc = "abc";

// Runs holding a NUL need an explicit length, because a plain literal would end at the NUL. One
// NUL with count 1 stores nothing, yet two NULs store both. Characters from 0x80 up arrive
// sign-extended: 0x8A becomes 0xFFFFFF8A and gets no carriage return.
INSTANTIATE_TEST_SUITE_P(
    Runs, SerialWire,
    ::testing::Values(
        wire_case{"lf", "\x0a", 1, {0x0A, 0x0D}},
        wire_case{"lone_nul", std::string("\0", 1), 1, {}},
        wire_case{"one_char", "A", 1, {0x41}},
        wire_case{"nul_inside", std::string("a\0b", 3), 3, {0x61, 0x00, 0x62}},
        wire_case{"two_nuls", std::string("\0\0", 2), 2, {0x00, 0x00}},
        wire_case{"nul_first", std::string("\0A", 2), 2, {0x00, 0x41}},
        wire_case{"nul_last", std::string("A\0", 2), 2, {0x41, 0x00}},
        wire_case{"cr_lf", "\x0d\x0a", 2, {0x0D, 0x0A, 0x0D}},
        wire_case{"lf_cr", "\x0a\x0d", 2, {0x0A, 0x0D, 0x0D}},
        wire_case{"lf_lf", "\x0a\x0a", 2, {0x0A, 0x0D, 0x0A, 0x0D}},
        wire_case{"sign_extended", "\x80\xff\x0a", 3, {0xFFFFFF80, 0xFFFFFFFF, 0x0A, 0x0D}},
        wire_case{"high_lf_lookalike", "\x8a", 1, {0xFFFFFF8A}},
        wire_case{"count_zero", abc, 0, {}},
        wire_case{"count_minus_one", abc, -1, {}},
        wire_case{"count_most_negative", abc, INT32_MIN, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SerialPolling, WaitsBeforeAndAfterTheStore) {
  host_uart.reset();
  // 0xDF has every bit but THR-empty set, so it still means busy.
  host_uart.lsr_script = {0x00, 0xDF, 0x20, 0xDF, 0x00, 0x60};
  uart_write_char('h');
  // 0x00 and 0xDF both lack bit 0x20, so the first wait lasts until 0x20 and the second until
  // 0x60.
  const std::vector<uart_access> expected = {
      {false, kUartLsr, 0x00}, {false, kUartLsr, 0xDF}, {false, kUartLsr, 0x20},
      {true, kUartThr, 'h'},   {false, kUartLsr, 0xDF}, {false, kUartLsr, 0x00},
      {false, kUartLsr, 0x60}};
  ASSERT_EQ(host_uart.log.size(), expected.size());
  for (size_t i = 0; i < expected.size(); i++) {
    EXPECT_EQ(host_uart.log[i].is_store, expected[i].is_store) << "access " << i;
    EXPECT_EQ(host_uart.log[i].offset, expected[i].offset) << "access " << i;
    EXPECT_EQ(host_uart.log[i].value, expected[i].value) << "access " << i;
  }
}

TEST(SerialPolling, LineFeedRunsTheSequenceTwice) {
  host_uart.reset();
  // Two characters with two waits each, and one busy and one ready poll per wait, make 8 polls and
  // 2 stores.
  host_uart.lsr_script = {0x00, 0x20, 0x00, 0x20, 0x00, 0x20, 0x00, 0x20};
  console_write(0, "\n", 1);
  std::vector<bool> stores;
  for (const uart_access& a : host_uart.log) stores.push_back(a.is_store);
  EXPECT_EQ(stores, (std::vector<bool>{false, false, true, false, false,
                                       false, false, true, false, false}));
  EXPECT_EQ(host_uart.stored_words(), (std::vector<u32>{0x0A, 0x0D}));
}

TEST(SerialWireBanner, OneRunOf42LeavesAs45) {
  host_uart.reset();
  const char banner[] = "\n\nTervane kernel loader for AR7XXX/AR9XXX\n";
  // sizeof also counts the closing NUL. The three line feeds each gain a carriage return, so 42
  // characters become 45.
  ASSERT_EQ(sizeof banner - 1, 42u);
  console_write(0, banner, 42);
  EXPECT_EQ(wire_text(), "\n\r\n\rTervane kernel loader for AR7XXX/AR9XXX\n\r");
  EXPECT_EQ(wire_text().size(), 45u);
}

}  // namespace
