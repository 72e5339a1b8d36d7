#pragma once
// The stream run through liblzma's LZMA-alone decoder (XZ Utils), the second decoder every
// stream must pass. liblzma checks what the loader does not: that the data ends exactly at
// the header's size (the range decoder's code 0 there, or an end marker right after it) and
// that no match reaches past that size.
#include <lzma.h>

#include <cstdint>
#include <vector>

struct liblzma_unpack {
  lzma_ret end;  // LZMA_STREAM_END when liblzma takes the stream
  uint64_t bytes_out;
  uint64_t same_bytes;  // how many of its first bytes equal those of `expected`
};

constexpr uint64_t kNoSize = ~uint64_t(0);

// Decodes with `size` in place of the header's size (kNoSize: unknown, so that only an end
// marker or the data's end stops it), giving up after max_out bytes; with `whole_dictionary`,
// as if the header's dictionary held everything unpacked. Throws std::bad_alloc when liblzma
// cannot get its memory.
liblzma_unpack unpack_with_liblzma(const std::vector<uint8_t>& stream, uint64_t size,
                                   const std::vector<uint8_t>& expected, uint64_t max_out,
                                   bool whole_dictionary = false);
