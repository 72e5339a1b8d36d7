#pragma once
// Where the loader and the kernel live. The addresses that follow from the size of one image
// (payload_begin and everything above it) come from the link as symbols; this header holds
// what is fixed for every image, for the board code and the host's image builder alike.
#include "platform/types.h"

constexpr u32 kImageLinkBase = 0x81800000u;  // the loader runs here once startup has moved it
constexpr u32 kImageLoadAddr = 0x80060000u;  // where the boot firmware puts the image
constexpr u32 kKernelLoadAddr = 0x80060000u; // the kernel is unpacked over the loaded image
constexpr u32 kCachedSegmentBase = 0x80000000u;  // physical 0 seen through kseg0
constexpr u32 kCachedSegmentBytes = 0x20000000u;
constexpr u32 kCacheLineBytes = 32;
constexpr u32 kZeroAreaBytes = 32;     // the eight global words
constexpr u32 kBootStackBytes = 8192;
constexpr u32 kStackArgumentArea = 16; // o32: every caller reserves four words above sp

// The kernel region has to end at or below the loader's own copy.
constexpr u32 kKernelSizeMax = kImageLinkBase - kKernelLoadAddr;  // 24,772,608

// LZMA-alone header: properties byte, dictionary size (4), uncompressed size (8).
constexpr u32 kStreamHeaderBytes = 13;
constexpr u32 kPropertiesLimit = 225;  // 9 * 5 * 5: lc < 9, lp < 5, pb < 5

constexpr u32 prob_table_cells(u32 lc, u32 lp) { return 1846u + (768u << (lc + lp)); }
constexpr u32 prob_table_bytes(u32 lc, u32 lp) { return 4u * prob_table_cells(lc, lp); }

// First address past working RAM; RAM is physical 0 up to ram_bytes, and only what the
// cached segment can see counts.
constexpr u32 ram_end_address(u32 ram_bytes) {
  return kCachedSegmentBase + (ram_bytes < kCachedSegmentBytes ? ram_bytes : kCachedSegmentBytes);
}
