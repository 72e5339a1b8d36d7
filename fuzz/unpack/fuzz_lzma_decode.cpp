// libFuzzer target over the decoder. Input: a properties byte, two bytes of kernel size,
// then the range-coded data. lc + lp is held to 4 or less so the table stays small, and the
// region to at most 64 KiB; the harness places every buffer in an exact-size allocation, so
// ASan reports any access outside the input, the table or the region.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "decode_harness.h"
#include "stream_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint32_t props = data[0] % 225;
  lzma_properties p{props % 9, props / 9 % 5, props / 45};
  if (p.lc + p.lp > 4) p.lc = 4 - p.lp;
  const uint32_t kernel_size = data[1] | uint32_t(data[2]) << 8;  // up to 64 KiB - 1
  const std::vector<uint8_t> coded(data + 3, data + size);
  const decode_run run = run_stream(lzma_alone_stream(p, kernel_size, coded));
  if (!run.guards_intact || !run.globals_intact || !run.probs_set) std::abort();
  return 0;
}
