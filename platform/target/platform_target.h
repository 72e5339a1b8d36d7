#pragma once
// Board versions of the platform operations: each is a handful of instructions, so they
// are inline and the loader calls nothing for them.
#include "../types.h"

constexpr uptr kUartBlockBase = 0xb8020000u;  // uncached view of physical 0x18020000

// Volatile, so every poll is a fresh load and every store reaches the device in order.
inline u32 uart_read_reg(u32 offset) {
  return *reinterpret_cast<volatile u32*>(kUartBlockBase + offset);
}
inline void uart_write_reg(u32 offset, u32 value) {
  *reinterpret_cast<volatile u32*>(kUartBlockBase + offset) = value;
}

[[noreturn]] inline void halt_forever() {
  for (;;) asm volatile("1: b 1b\n nop" ::: "memory");
}

// Writes the data-cache line holding `address` back to memory and invalidates it, then
// invalidates the instruction-cache line, so code stored through the data side is fetched.
inline void cache_writeback_invalidate_line(u32 address) {
  asm volatile(
      "cache 0x15, 0(%0)\n\t"  // Hit_Writeback_Inv_D
      "cache 0x10, 0(%0)"      // Hit_Invalidate_I
      :: "r"(address) : "memory");
}

// Leaves for good: a0-a3 get the given words, sp the given stack pointer, and a jump that
// sets no return address goes to `entry`.
[[noreturn]] inline void jump_to_kernel(u32 entry, u32 a0, u32 a1, u32 a2, u32 a3, u32 sp) {
  register u32 arg0 asm("$4") = a0;
  register u32 arg1 asm("$5") = a1;
  register u32 arg2 asm("$6") = a2;
  register u32 arg3 asm("$7") = a3;
  asm volatile(
      ".set push\n\t.set noreorder\n\t"
      "move $sp, %4\n\t"
      "jr %5\n\t"
      " nop\n\t"
      ".set pop"
      :: "r"(arg0), "r"(arg1), "r"(arg2), "r"(arg3), "r"(sp), "r"(entry) : "memory");
  __builtin_unreachable();
}
