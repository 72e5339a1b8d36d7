#pragma once
// CRC-32 as zip and Ethernet use it (reflected, polynomial 0xEDB88320), table driven.
// Shared by the test kernel, which checks its own image, and the host tool that patches
// the expected value in. Freestanding: no library call.
#include "platform/types.h"

constexpr u32 kCrc32Polynomial = 0xedb88320u;

inline void crc32_make_table(u32 table[256]) {
  for (u32 i = 0; i < 256; ++i) {
    u32 c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? kCrc32Polynomial ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
}

// crc starts at 0xffffffff and is inverted once all the bytes are in.
inline u32 crc32_update(u32 crc, const u8* bytes, u32 count, const u32 table[256]) {
  for (u32 i = 0; i < count; ++i) crc = table[(crc ^ bytes[i]) & 0xff] ^ (crc >> 8);
  return crc;
}

// The CRC-32 of an image of size bytes, read with its own CRC field left out.
inline u32 crc32_of_image(const u8* image, u32 size, u32 crc_offset, const u32 table[256]) {
  u32 crc = crc32_update(0xffffffffu, image, crc_offset, table);
  crc = crc32_update(crc, image + crc_offset + 4, size - crc_offset - 4, table);
  return ~crc;
}
