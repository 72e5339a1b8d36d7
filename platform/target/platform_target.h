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
