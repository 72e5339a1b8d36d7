/*
 * Writes the 13-byte header byte by byte, so the result does not depend on the host's byte order.
 */
#include "stream_format.h"

std::vector<uint8_t> lzma_alone_header(lzma_properties props, uint32_t dict_size, uint64_t size) {
  std::vector<uint8_t> h;
  // For example, lc 3, lp 0 and pb 2 give (2 * 5 + 0) * 9 + 3 = 93.
  h.push_back(static_cast<uint8_t>((props.pb * 5 + props.lp) * 9 + props.lc));
  for (int i = 0; i < 4; ++i) h.push_back(static_cast<uint8_t>(dict_size >> (8 * i)));
  for (int i = 0; i < 8; ++i) h.push_back(static_cast<uint8_t>(size >> (8 * i)));
  return h;
}

std::vector<uint8_t> lzma_alone_stream(lzma_properties props, uint64_t size,
                                       const std::vector<uint8_t>& range_coded) {
  std::vector<uint8_t> s = lzma_alone_header(props, 1u << 23, size);
  s.insert(s.end(), range_coded.begin(), range_coded.end());
  return s;
}
