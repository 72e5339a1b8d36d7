/*
 * Formats the entry arguments and the outcome of the image check as single console lines.
 */
#include "kernel_report.h"

#include "console/console.h"

void report_arguments(u32 a0, u32 a1, u32 a2, u32 a3) {
  console_printf("Test kernel: a0=%08x a1=%08x a2=%08x a3=%08x\n", a0, a1, a2, a3);
}

void report_crc_verdict(bool good) {
  console_printf(good ? "Kernel image CRC-32 good\n" : "Kernel image CRC-32 BAD\n");
}
