/*
 * Checks the encoder settings and compresses a kernel in memory. compress_kernel has liblzma's raw
 * encoder write behind a header made here, so the lc, lp, pb, dictionary and size given to both
 * must agree, or a decoder would misread the data. The output buffer starts with a generous guess,
 * grows if needed and is cut to length at the end.
 */
#include "kernel_stream.h"

#include <lzma.h>

#include <string>

#include "image_error.h"
#include "stream_header.h"

static_assert(kDictionaryMin == LZMA_DICT_SIZE_MIN);

void check_encoder_settings(const encoder_settings& s) {
  if (s.lc > 8 || s.lp > 4 || s.pb > 4)
    throw image_error("lc " + std::to_string(s.lc) + ", lp " + std::to_string(s.lp) + ", pb " +
                      std::to_string(s.pb) + " are out of range: lc 0-8, lp 0-4, pb 0-4");
  if (s.lc + s.lp > 4)
    throw image_error("liblzma's encoder needs lc + lp <= 4 (asked for " +
                      std::to_string(s.lc + s.lp) + "); use --stream for a stream made elsewhere");
  if (s.preset > 9) throw image_error("the preset is " + std::to_string(s.preset) + "; it must be 0-9");
  if (s.dictionary_bytes < kDictionaryMin || s.dictionary_bytes > kDictionaryMax)
    throw image_error("--dict is " + std::to_string(s.dictionary_bytes) +
                      " bytes; liblzma's encoder takes " + std::to_string(kDictionaryMin) + " to " +
                      std::to_string(kDictionaryMax));
}

std::vector<uint8_t> compress_kernel(const std::vector<uint8_t>& kernel, const encoder_settings& s) {
  check_kernel_size(kernel.size());
  check_encoder_settings(s);

  lzma_options_lzma options;
  // Returns true on failure. It fills in the whole structure, so the fields set below must come
  // after it or they would be overwritten.
  if (lzma_lzma_preset(&options, s.preset | (s.extreme ? LZMA_PRESET_EXTREME : 0)))
    throw image_error("liblzma does not know preset " + std::to_string(s.preset));
  options.lc = s.lc;
  options.lp = s.lp;
  options.pb = s.pb;
  options.dict_size = s.dictionary_bytes;
  // Without this flag no end marker is written, and the size alone tells a decoder where to stop.
  options.ext_flags = s.end_marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  lzma_set_ext_size(options, kernel.size());

  lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_ret r = lzma_raw_encoder(&strm, filters); r == LZMA_MEM_ERROR)
    throw image_error("liblzma cannot get the memory for a dictionary of " +
                      std::to_string(s.dictionary_bytes) + " bytes: give a smaller --dict");
  else if (r != LZMA_OK)
    throw image_error("liblzma refused the encoder settings (error " + std::to_string(r) + ")");

  std::vector<uint8_t> stream =
      make_stream_header(s.lc, s.lp, s.pb, s.dictionary_bytes, kernel.size());
  const size_t header_bytes = stream.size();
  // Room for data that grows a little: a 16 MiB kernel gets 16777216 + 1048576 + 4096 bytes after
  // the header.
  stream.resize(header_bytes + kernel.size() + kernel.size() / 16 + 4096);
  strm.next_in = kernel.data();
  strm.avail_in = kernel.size();
  strm.next_out = stream.data() + header_bytes;
  strm.avail_out = stream.size() - header_bytes;
  lzma_ret r;
  // All input is handed over at once, hence LZMA_FINISH from the first call; LZMA_OK then means
  // that there is more to write.
  while ((r = lzma_code(&strm, LZMA_FINISH)) == LZMA_OK) {
    if (strm.avail_out == 0) {  // only for input that does not compress at all
      size_t used = stream.size() - strm.avail_out;
      stream.resize(stream.size() * 2);
      // The resize may have moved the buffer, so the output pointer is rebuilt from `used`, the
      // count taken before growing.
      strm.next_out = stream.data() + used;
      strm.avail_out = stream.size() - used;
    }
  }
  const size_t used = stream.size() - strm.avail_out;
  // Frees the encoder before the result is judged, so the throw below does not leak it.
  lzma_end(&strm);
  if (r != LZMA_STREAM_END)
    throw image_error("liblzma failed to compress the kernel (error " + std::to_string(r) + ")");
  stream.resize(used);
  return stream;
}
