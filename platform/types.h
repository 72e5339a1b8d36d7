#pragma once
// Fixed-width names shared by host and board code. <stdint.h> is one of the headers a
// freestanding compiler provides, so this pulls in no library.
#include <stdint.h>

typedef uint8_t u8;
typedef int8_t s8;
typedef uint32_t u32;
typedef int32_t s32;
typedef uint64_t u64;
typedef uintptr_t uptr;
