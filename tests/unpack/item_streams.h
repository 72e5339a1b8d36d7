#pragma once
// Streams built from items with the test encoder, ready for run_stream.
#include <cstdint>
#include <vector>

#include "lzma_item_encoder.h"

struct item_stream {
  encoded_items coded;
  std::vector<uint8_t> stream;  // header (size = the items' valid output) + data
};

// header_size < 0: the size of the output the items produce.
item_stream make_item_stream(lzma_properties props, const std::vector<lzma_item>& items,
                             int64_t header_size = -1);
