#pragma once
// The LZMA-alone header as the loader reads it, for tests and tools that build streams.
#include <cstddef>
#include <cstdint>
#include <vector>

struct lzma_properties {
  uint32_t lc, lp, pb;
};

// Properties byte, dictionary size, 64-bit little-endian uncompressed size.
std::vector<uint8_t> lzma_alone_header(lzma_properties props, uint32_t dict_size, uint64_t size);

// Header followed by the range-coded data.
std::vector<uint8_t> lzma_alone_stream(lzma_properties props, uint64_t size,
                                       const std::vector<uint8_t>& range_coded);
