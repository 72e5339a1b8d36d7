/*
 * Answers each register load from the script, front first, then with lsr_idle, and logs loads and
 * stores in one list, so a test sees how polls and stores interleave.
 */
#include "host_uart.h"

#include "platform/platform.h"

host_uart_model host_uart;

std::vector<u32> host_uart_model::stored_words() const {
  std::vector<u32> words;
  for (const uart_access& a : log)
    if (a.is_store) words.push_back(a.value);
  return words;
}

// lsr_idle keeps the value a test gave it.
void host_uart_model::reset() {
  log.clear();
  lsr_script.clear();
}

u32 uart_read_reg(u32 offset) {
  u32 value = host_uart.lsr_idle;
  if (!host_uart.lsr_script.empty()) {
    value = host_uart.lsr_script.front();
    host_uart.lsr_script.erase(host_uart.lsr_script.begin());
  }
  host_uart.log.push_back({false, offset, value});
  return value;
}

void uart_write_reg(u32 offset, u32 value) { host_uart.log.push_back({true, offset, value}); }

void halt_forever() { throw host_halted{}; }
