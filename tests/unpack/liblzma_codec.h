#pragma once
// liblzma's raw LZMA1 coder, as the independent encoder (and, for the benchmark, the
// decoder to compare with). Only range-coded data: no header.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "stream_format.h"

struct liblzma_settings {
  lzma_properties props;
  uint32_t preset = 6;  // may carry LZMA_PRESET_EXTREME
  uint32_t dict_size = 1u << 23;
  bool end_marker = false;
};

// Throws std::runtime_error when liblzma refuses (it takes lc + lp <= 4 only).
std::vector<uint8_t> liblzma_encode(const std::vector<uint8_t>& data, const liblzma_settings& s);

// Decodes range-coded data of a known size into out (out.size() bytes); false on any error.
bool liblzma_decode(const uint8_t* data, size_t data_size, lzma_properties props,
                    std::vector<uint8_t>& out);
