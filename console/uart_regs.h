#pragma once
// The two registers of the 16550-style serial port that the console uses. The block's
// registers are 32 bits wide and 4 bytes apart; offsets are in bytes from the block's base.
#include "platform/types.h"

constexpr u32 kUartThr = 0x00;      // transmit holding register (16550 register 0)
constexpr u32 kUartLsr = 0x14;      // line status register (16550 register 5)
constexpr u32 kLsrThrEmpty = 0x20;  // set while the transmit holding register is empty
