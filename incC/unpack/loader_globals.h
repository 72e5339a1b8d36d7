#pragma once
// The loader's eight global words. On the board they lie at zero_area_start, just above
// the image (the link places them there); startup zeroes them and boot_main sets them
// before each is first read. On the host the address words widen to pointers.
#include "platform/types.h"

struct lzma_param_words {
  u32 lc;
  u32 lp;
  u32 pb;
  u32* probs;  // base of the probability table, set by lzma_decode
};

struct loader_globals {
  u32 payload_left;          // stream bytes not yet read
  const u8* payload_cursor;  // address of the next stream byte
  lzma_param_words lzma_params;
  u32 kernel_size;           // bytes to unpack
  u8* kernel_load_addr;      // where the kernel is unpacked and entered
};

#ifdef TERVANE_TARGET
static_assert(sizeof(loader_globals) == 32, "eight 32-bit words");
extern loader_globals loader_words asm("zero_area_start");
extern u32 prob_table_base[] asm("prob_table_base");
#else
extern loader_globals loader_words;
extern u32* prob_table_base;  // host tests point it at a table of their own
#endif
