#pragma once
// The two UART registers the loader may touch, as the model answers them. Whether the
// THR is empty follows the polls, not time: a program that does not poll keeps it full,
// so every store it makes then counts as an overrun.
#include <cstdint>
#include <vector>

#include "board.h"

namespace board {

constexpr uint32_t kUartBase = 0xb8020000;   // uncached view of physical 0x18020000
constexpr uint32_t kUartPhysical = 0x18020000;
constexpr uint32_t kUartWindowBytes = 0x1000;
constexpr uint32_t kUartThrOffset = 0x00;
constexpr uint32_t kUartLsrOffset = 0x14;
constexpr uint32_t kLsrThrEmpty = 0x20;
// Idle: THR and transmitter empty. Busy: every bit but THR-empty set, so a program that
// polls any other bit sees "ready" while busy and is caught as an overrun.
constexpr uint32_t kLsrTransmitterEmpty = 0x40;
constexpr uint32_t kLsrIdle = kLsrThrEmpty | kLsrTransmitterEmpty;
constexpr uint32_t kLsrBusy = 0xff & ~kLsrThrEmpty;

struct uart_state {
  uart_script script;
  unsigned busy_polls_left = 0;
  unsigned lsr_reads = 0;
  unsigned overruns = 0;
  std::vector<uint32_t> thr_words;
};

uart_state uart_power_on(const uart_script& script);
uint32_t uart_read_lsr(uart_state& uart);
void uart_store_thr(uart_state& uart, uint32_t word);

}  // namespace board
