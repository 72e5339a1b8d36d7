#pragma once
// Compresses a kernel into the LZMA-alone stream the loader unpacks: our own 13-byte
// header with the real size, then raw LZMA1 data from liblzma.
#include <cstdint>
#include <vector>

struct encoder_settings {
  uint32_t lc = 1, lp = 2, pb = 2;  // liblzma's encoder wants lc + lp <= 4
  uint32_t dictionary_bytes = 8u << 20;
  uint32_t preset = 9;
  bool extreme = true;
  bool end_marker = false;  // the header's size ends the stream; a marker is for tests
};

// What liblzma's LZMA1 encoder takes as a dictionary size.
constexpr uint32_t kDictionaryMin = 4096;
constexpr uint32_t kDictionaryMax = (1u << 30) + (1u << 29);

// Refuses, with image_error naming the option, settings the encoder cannot use.
void check_encoder_settings(const encoder_settings& s);

std::vector<uint8_t> compress_kernel(const std::vector<uint8_t>& kernel, const encoder_settings& s);
