#pragma once
// The thin layer between the loader and the machine it runs on. The board's versions are
// inline instructions (platform/target/); the host's versions model the device so tests
// can see every access (platform/host/).
#include "types.h"

#ifdef TERVANE_TARGET
#include "target/platform_target.h"
#else

// One 32-bit load from, or store to, the UART register block; offset in bytes from its base.
u32 uart_read_reg(u32 offset);
void uart_write_reg(u32 offset, u32 value);

// Stops the loader for good. The board spins in a branch to itself; the host throws
// host_halted so a test can see that the halt happened and carry on.
struct host_halted {};
[[noreturn]] void halt_forever();

#endif
