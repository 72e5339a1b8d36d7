#include "trial_unpack.h"

#include <algorithm>

#include "startup/memory_map.h"
#include "stream_header.h"
#include "unpack/loader_globals.h"
#include "unpack/lzma_decode.h"

namespace {

struct decode_run {
  bool data_error;
  std::vector<uint8_t> region;
};

decode_run decode_into(const std::vector<uint8_t>& stream, const stream_header& h, uint8_t fill) {
  decode_run run{false, std::vector<uint8_t>(uint32_t(h.kernel_bytes), fill)};
  std::vector<u32> table(prob_table_cells(h.lc, h.lp));
  loader_words = loader_globals{};
  loader_words.payload_cursor = stream.data() + kStreamHeaderBytes;
  loader_words.payload_left = u32(stream.size() - kStreamHeaderBytes);
  loader_words.kernel_size = u32(h.kernel_bytes);
  loader_words.kernel_load_addr = run.region.data();
  loader_words.lzma_params.lc = h.lc;
  loader_words.lzma_params.lp = h.lp;
  loader_words.lzma_params.pb = h.pb;
  prob_table_base = table.data();
  run.data_error = lzma_decode() != decode_done;
  loader_words = loader_globals{};
  prob_table_base = nullptr;
  return run;
}

// Bytes up to the last one that differs from the fill: a lower bound on what was written.
uint32_t written_at_least(const std::vector<uint8_t>& region, uint8_t fill) {
  size_t n = region.size();
  while (n > 0 && region[n - 1] == fill) --n;
  return uint32_t(n);
}

}  // namespace

trial_unpack unpack_like_the_loader(const std::vector<uint8_t>& stream) {
  const stream_header h = read_stream_header(stream);
  decode_run first = decode_into(stream, h, kTrialFill);
  trial_unpack t{first.data_error, written_at_least(first.region, kTrialFill), std::move(first.region)};
  // The decoder writes in ascending order from the region's start and reads only what it
  // wrote, so both runs write the same bytes; a written byte equal to the first fill differs
  // from the second, hence the larger bound is the count.
  if (t.bytes_unpacked < t.region.size()) {
    const decode_run second = decode_into(stream, h, kTrialSecondFill);
    t.bytes_unpacked = std::max(t.bytes_unpacked, written_at_least(second.region, kTrialSecondFill));
  }
  return t;
}
