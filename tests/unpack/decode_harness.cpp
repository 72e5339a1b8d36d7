/*
 * Splits a test stream into header fields and coded data, points the loader's globals at fresh
 * buffers, calls lzma_decode and records what it did to memory and globals. Those globals are
 * shared state, so runs must not overlap, and they are cleared before the buffers they point to
 * are freed.
 */
#include "decode_harness.h"

#include <cstring>
#include <memory>
#include <stdexcept>

#include "loader_globals.h"

decode_run run_stream_prefix(const std::vector<uint8_t>& stream, size_t data_len) {
  // The length test comes first so that the subtraction cannot wrap. A properties byte below 225
  // (9 * 5 * 5) keeps lc under 9 and lp and pb under 5.
  if (stream.size() < 13 || stream[0] >= 225 || data_len > stream.size() - 13)
    throw std::invalid_argument("run_stream: malformed test stream");
  const uint32_t props = stream[0];
  uint32_t size = 0;
  for (int i = 0; i < 4; ++i) size |= uint32_t(stream[5 + i]) << (8 * i);
  // For example, 93 gives lc 3, lp 10 % 5 = 0 and pb 2.
  const uint32_t lc = props % 9, lp = props / 9 % 5, pb = props / 45;

  std::unique_ptr<uint8_t[]> input(new uint8_t[data_len]);
  if (data_len) std::memcpy(input.get(), stream.data() + 13, data_len);
  // With lc + lp = 3 this is 1846 + 6144 = 7990 cells.
  const size_t cells = 1846 + (size_t(768) << (lc + lp));
  std::unique_ptr<uint32_t[]> table(new uint32_t[cells]);
  const size_t region_bytes = region_guard_bytes + size + region_guard_bytes;
  std::unique_ptr<uint8_t[]> region(new uint8_t[region_bytes]);
  std::memset(region.get(), region_fill, region_bytes);
  uint8_t* const kernel = region.get() + region_guard_bytes;

  // This copy stays untouched as the reference for the comparison after decoding; probs starts
  // null, so a match with the table shows that the decoder set it.
  loader_globals set{};
  set.payload_left = static_cast<u32>(data_len);
  set.payload_cursor = input.get();
  set.lzma_params = {lc, lp, pb, nullptr};
  set.kernel_size = size;
  set.kernel_load_addr = kernel;
  loader_words = set;
  prob_table_base = table.get();

  decode_run run;
  run.outcome = lzma_decode();

  run.region.assign(kernel, kernel + size);
  run.guards_intact = true;
  for (size_t i = 0; i < region_guard_bytes; ++i)
    if (region[i] != region_fill || kernel[size + i] != region_fill) run.guards_intact = false;
  const loader_globals& now = loader_words;
  run.probs_set = now.lzma_params.probs == table.get();
  run.globals_intact = now.payload_left == set.payload_left &&
                       now.payload_cursor == set.payload_cursor && now.lzma_params.lc == lc &&
                       now.lzma_params.lp == lp && now.lzma_params.pb == pb &&
                       now.kernel_size == size && now.kernel_load_addr == kernel;
  loader_words = loader_globals{};
  prob_table_base = nullptr;
  return run;
}

decode_run run_stream(const std::vector<uint8_t>& stream) {
  // A short stream passes 0 instead of a wrapped length, and the callee then throws.
  return run_stream_prefix(stream, stream.size() < 13 ? 0 : stream.size() - 13);
}

std::vector<uint8_t> expected_region(const std::vector<uint8_t>& written, size_t size) {
  std::vector<uint8_t> r(size, region_fill);
  for (size_t i = 0; i < written.size() && i < size; ++i) r[i] = written[i];
  return r;
}
