#pragma once
// The loader's console: polled output on the serial port and a small printf.
// Every argument after a format is one 32-bit word; on a host with wider addresses a
// "%s" argument is passed and read as a pointer.
#include <stdarg.h>

#include "platform/types.h"

// Sends one character (its low 8 bits) and returns once the port has taken it.
void uart_write_char(s32 c);

// Sends count bytes of run, a carriage return after each line feed. A lone NUL byte
// sends nothing, which lets lp_Print end every print with a harmless closing call.
void console_write(u32 unused, const char* run, s32 count);

// Writes one number field at buf (not terminated) and returns its length. The caller
// gives room for max(width, 33) bytes.
s32 format_number(char* buf, u32 value, u32 base, u32 negative, s32 width,
                  u32 left_adjust, char pad, u32 upper);

// Prints format with its arguments; a literal run or field over 256 characters prints
// "fatal error in lp_Print!" and halts.
void lp_Print(const char* format, va_list args);

void console_printf(const char* format, ...);
