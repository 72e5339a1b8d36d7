#include "kernel_report.h"

#include "platform/platform.h"

namespace {

constexpr u32 kUartThr = 0x00;
constexpr u32 kUartLsr = 0x14;
constexpr u32 kLsrThrEmpty = 0x20;

void wait_thr_empty() {
  while ((uart_read_reg(kUartLsr) & kLsrThrEmpty) == 0) {
  }
}

void put_char(u32 c) {
  wait_thr_empty();
  uart_write_reg(kUartThr, c);
  wait_thr_empty();
}

// Line feeds leave as LF then CR, as on the loader's console.
void put_text(const char* text) {
  for (; *text; ++text) {
    put_char(u32(u8(*text)));
    if (*text == '\n') put_char('\r');
  }
}

void put_hex8(u32 value) {
  for (int shift = 28; shift >= 0; shift -= 4) put_char(u32("0123456789abcdef"[(value >> shift) & 15]));
}

}  // namespace

void report_arguments(u32 a0, u32 a1, u32 a2, u32 a3) {
  put_text("Test kernel: a0=");
  put_hex8(a0);
  put_text(" a1=");
  put_hex8(a1);
  put_text(" a2=");
  put_hex8(a2);
  put_text(" a3=");
  put_hex8(a3);
  put_text("\n");
}

void report_crc_verdict(bool good) { put_text(good ? "Kernel image CRC-32 good\n" : "Kernel image CRC-32 BAD\n"); }
