// libFuzzer target over the decoder. Input: the properties byte, a shape byte, two bytes of
// size, then the range-coded data. The harness places the input and the table in exact-size
// allocations and the region between poisoned guards, so ASan reports any access outside
// them.
//
// The kernel size is the 16-bit value at one of 16 scales (bits 0-3 of the shape byte), from
// the value shifted right by 8 to the value shifted left by 7: sizes of a few bytes, where
// decoding stops inside a copy, stay as common as sizes in the megabytes, which cost only
// the bytes written. lc + lp above 4 means a table of up to 12 MB to fill, so it is kept
// only when bits 4-7 of the shape byte are 0, and lowered to 4 otherwise, which keeps a
// seeded batch short.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "decode_harness.h"
#include "stream_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint32_t props = data[0] % 225;
  lzma_properties p{props % 9, props / 9 % 5, props / 45};
  const uint32_t scale = data[1] & 15;
  if (p.lc + p.lp > 4 && (data[1] >> 4) != 0) p.lc = 4 - p.lp;
  const uint32_t value = data[2] | uint32_t(data[3]) << 8;
  const uint32_t kernel_size = scale <= 8 ? value >> (8 - scale) : value << (scale - 8);
  const std::vector<uint8_t> coded(data + 4, data + size);
  const decode_run run =
      run_stream(lzma_alone_stream(p, kernel_size, coded), region_check::guards_only);
  if (!run.guards_intact || !run.globals_intact || !run.probs_set) std::abort();
  return 0;
}
