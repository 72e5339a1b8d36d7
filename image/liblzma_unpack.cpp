/*
 * Decodes a stream through a fixed 64 KiB buffer and counts how far the output agrees with the
 * expected bytes, without ever holding it whole. The decoder is fed a rewritten header first, then
 * the stream's own data after its header.
 */
#include "liblzma_unpack.h"

#include <algorithm>
#include <new>

#include "kernel_stream.h"

#include "startup/memory_map.h"
#include "stream_header.h"

namespace {

struct decoder {
  lzma_stream strm = LZMA_STREAM_INIT;
  ~decoder() { lzma_end(&strm); }
};

}  // namespace

liblzma_unpack unpack_with_liblzma(const std::vector<uint8_t>& stream, uint64_t size,
                                   const std::vector<uint8_t>& expected, uint64_t max_out,
                                   bool whole_dictionary) {
  // liblzma allocates the dictionary the header gives, up to 4 GiB; one larger than what is
  // unpacked only costs that memory, since no match reaches before the first byte.
  const stream_header h = read_stream_header(stream);
  // A header asking for 8 MiB with 3 MiB to unpack gets a 3 MiB dictionary; kDictionaryMin is the
  // floor.
  const uint64_t dictionary_needed = std::max<uint64_t>(std::min(size, max_out), kDictionaryMin);
  const std::vector<uint8_t> header = make_stream_header(
      h.lc, h.lp, h.pb,
      uint32_t(whole_dictionary ? dictionary_needed : std::min<uint64_t>(h.dictionary_bytes, dictionary_needed)), size);

  decoder d;
  if (lzma_alone_decoder(&d.strm, UINT64_MAX) != LZMA_OK) throw std::bad_alloc();
  liblzma_unpack r{LZMA_OK, 0, 0};
  bool same = true;
  uint8_t out[1 << 16];
  lzma_action action = LZMA_RUN;
  d.strm.next_in = header.data();
  d.strm.avail_in = header.size();
  // The limit is tested between buffers, so bytes_out can end up to 65536 above max_out.
  while (r.end == LZMA_OK && r.bytes_out <= max_out) {
    if (d.strm.avail_in == 0 && action == LZMA_RUN) {
      d.strm.next_in = stream.data() + kStreamHeaderBytes;
      d.strm.avail_in = stream.size() - kStreamHeaderBytes;
      // FINISH promises that no more input follows, so a truncated stream ends in an error instead
      // of waiting for data.
      action = LZMA_FINISH;
    }
    d.strm.next_out = out;
    d.strm.avail_out = sizeof out;
    r.end = lzma_code(&d.strm, action);
    const size_t got = sizeof out - d.strm.avail_out;
    if (same) {
      const size_t comparable = size_t(std::min<uint64_t>(got, expected.size() - r.same_bytes));
      const size_t equal = size_t(std::mismatch(out, out + comparable, expected.begin() + r.same_bytes).first - out);
      r.same_bytes += equal;
      // Turns false at the first difference or when `expected` runs out, which freezes same_bytes:
      // 100000 expected bytes against a longer match stop at 100000.
      same = equal == got;
    }
    r.bytes_out += got;
  }
  if (r.end == LZMA_MEM_ERROR) throw std::bad_alloc();
  return r;
}
