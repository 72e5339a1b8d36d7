/*
 * Encodes the items and prepends a header whose size may differ from their output, to test early
 * ends and cut copies.
 */
#include "item_streams.h"

#include "stream_format.h"

item_stream make_item_stream(lzma_properties props, const std::vector<lzma_item>& items,
                             int64_t header_size) {
  item_stream s;
  s.coded = encode_items(props, items);
  const uint64_t size = header_size < 0 ? s.coded.output.size() : uint64_t(header_size);
  s.stream = lzma_alone_stream(props, size, s.coded.data);
  return s;
}
