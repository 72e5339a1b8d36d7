// The loader's main routine: banner, stream header, unpacking, cache write-back and the
// jump into the kernel. Board-only: it ends in instructions the host cannot run.
#include "console/console.h"
#include "platform/platform.h"
#include "startup/memory_map.h"
#include "unpack/loader_globals.h"
#include "unpack/lzma_decode.h"

#ifndef TERVANE_RAM_BYTES
#error "the build passes the board's RAM size in TERVANE_RAM_BYTES"
#endif

extern const u8 payload_begin[] asm("payload_begin");
extern const u8 payload_end[] asm("payload_end");
extern u8 boot_stack_top[] asm("boot_stack_top");

namespace {

// Only the header goes through here; the decoder reads the rest of the stream in place.
u32 payload_read_byte() {
  loader_words.payload_left -= 1;
  u32 byte = *loader_words.payload_cursor;
  loader_words.payload_cursor += 1;
  return byte;
}

[[noreturn]] void halt_with(const char* message) {
  console_printf(message);
  console_printf("\nSystem halted!\n");
  halt_forever();
}

}  // namespace

extern "C" [[noreturn]] void boot_main(u32 a0, u32 a1, u32 a2, u32 a3) {
  console_printf("\n\nTervane kernel loader for AR7XXX/AR9XXX\n");
  console_printf("Copyright (C) 2026 The Tervane developers\n");

  loader_words.kernel_load_addr = reinterpret_cast<u8*>(kKernelLoadAddr);
  loader_words.payload_cursor = payload_begin;
  loader_words.payload_left = u32(uptr(payload_end) - uptr(payload_begin));

  // The header is read without looking at payload_left, so a shorter stream would take
  // bytes from beyond its end.
  if (loader_words.payload_left < kStreamHeaderBytes) halt_with("Stream too short!\n");

  // Properties byte, dictionary size (unused: the kernel region is the dictionary), then
  // the size, whose low half becomes kernel_size the moment it is complete.
  u32 properties = payload_read_byte();
  u32 size = 0;
  for (u32 offset = 1; offset < kStreamHeaderBytes; ++offset) {
    u32 byte = payload_read_byte();
    if (offset >= 5 && offset <= 8) size |= byte << (offset - 5) * 8;
    if (offset == 8) loader_words.kernel_size = size;
  }

  if (properties >= kPropertiesLimit) halt_with("Incorrect LZMA stream properties!\n");
  // The kernel region must end below the loader's copy and hold a byte to write back.
  if (size == 0 || size > kKernelSizeMax) halt_with("Bad kernel size!\n");

  u32 pb = properties / 45;
  u32 lp = properties % 45 / 9;
  u32 lc = properties % 9;
  if (uptr(prob_table_base) + prob_table_bytes(lc, lp) > ram_end_address(TERVANE_RAM_BYTES))
    halt_with("Tables exceed RAM!\n");
  loader_words.lzma_params.lc = lc;
  loader_words.lzma_params.lp = lp;
  loader_words.lzma_params.pb = pb;

  console_printf("Decompressing kernel... ");
  if (lzma_decode() != decode_done) {
    console_printf("failed, ");
    halt_with("data error!\n");
  }
  console_printf("done!\n");

  // Bounds into locals first: with them re-read from the globals in the loop condition,
  // gcc 12 dropped the whole loop.
  u32 entry = u32(uptr(loader_words.kernel_load_addr));
  u32 first_line = entry & ~(kCacheLineBytes - 1);
  u32 last_line = (entry + loader_words.kernel_size - 1) & ~(kCacheLineBytes - 1);
  for (u32 line = first_line;; line += kCacheLineBytes) {
    cache_writeback_invalidate_line(line);
    if (line == last_line) break;
  }

  console_printf("Starting kernel at %08x...\n\n", entry);
  jump_to_kernel(entry, a0, a1, a2, a3, u32(uptr(boot_stack_top)) - kStackArgumentArea);
}
