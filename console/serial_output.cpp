#include "console/console.h"
#include "console/uart_regs.h"
#include "platform/platform.h"

static void wait_thr_empty() {
  while ((uart_read_reg(kUartLsr) & kLsrThrEmpty) == 0) {
  }
}

// The wait before the store covers what the firmware may still be sending; the wait
// after it means the character has left the holding register when this returns.
void uart_write_char(s32 c) {
  wait_thr_empty();
  uart_write_reg(kUartThr, static_cast<u32>(c));
  wait_thr_empty();
}

void console_write(u32, const char* run, s32 count) {
  if (count == 1 && run[0] == '\0') return;
  for (s32 i = 0; i < count; i++) {
    s32 c = static_cast<s8>(run[i]);
    uart_write_char(c);
    if (c == '\n') uart_write_char('\r');
  }
}
