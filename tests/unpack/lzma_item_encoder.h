#pragma once
// A small LZMA encoder for tests: it turns a list of items into range-coded data with the
// same model as the decoder, so that a test can ask for exactly the items it wants to
// exercise (including ones no real encoder would write), and, through a naive match finder,
// encode real data at any lc/lp/pb, lc + lp > 4 included.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "stream_format.h"

struct lzma_item {
  enum kind_t { literal, match, long_rep, short_rep, end_marker } kind;
  uint32_t value;  // literal: the byte; match: the distance as coded (0 = previous byte);
                   // long_rep: which of rep0..rep3
  uint32_t len;    // match and long_rep: bytes to copy, 2..273
};

inline lzma_item lit(uint8_t byte) { return {lzma_item::literal, byte, 0}; }
inline lzma_item match(uint32_t distance, uint32_t len) { return {lzma_item::match, distance, len}; }
inline lzma_item rep(uint32_t index, uint32_t len) { return {lzma_item::long_rep, index, len}; }
inline lzma_item short_rep() { return {lzma_item::short_rep, 0, 0}; }
inline lzma_item end_marker() { return {lzma_item::end_marker, 0, 0}; }

struct encoded_items {
  std::vector<uint8_t> data;  // the range-coded data, fully flushed
  // What the items produce, as far as they are valid (an end marker or a copy from before
  // the first byte ends it).
  std::vector<uint8_t> output;
  // The shortest input that decodes every item and passes the final check: the five start
  // bytes plus one byte per normalisation the items need, counting the one the final check
  // asks for when the last bit leaves the range below 2^24.
  size_t bytes_needed;
  bool last_bit_needs_byte;  // the range after the last bit is below 2^24
};

encoded_items encode_items(lzma_properties props, const std::vector<lzma_item>& items);

// Greedy parse of data into literals, matches, long repeats and short repeats, looking back
// at most `window` bytes for a new match.
std::vector<lzma_item> find_items(const std::vector<uint8_t>& data, size_t window = 2048);
