/*
 * Scripted UART answers: a store refills the busy countdown and each busy status read lowers it.
 */
#include "uart_model.h"

namespace board {

uart_state uart_power_on(const uart_script& script) {
  uart_state uart;
  uart.script = script;
  uart.busy_polls_left = script.busy_polls_at_start;
  return uart;
}

uint32_t uart_read_lsr(uart_state& uart) {
  ++uart.lsr_reads;
  // With 2 polls left, two reads answer busy and the third idle.
  if (uart.busy_polls_left == 0) return kLsrIdle;
  --uart.busy_polls_left;
  return kLsrBusy;
}

void uart_store_thr(uart_state& uart, uint32_t word) {
  if (uart.busy_polls_left != 0) ++uart.overruns;
  uart.thr_words.push_back(word);
  uart.busy_polls_left = uart.script.busy_polls_after_store;
}

}  // namespace board
