#pragma once
#include "loader_globals.h"

enum decode_outcome : u32 { decode_done = 0, decode_data_error = 1 };

// Unpacks the range-coded data at loader_words.payload_cursor (payload_left bytes) into
// loader_words.kernel_load_addr, at most kernel_size bytes, with the lc/lp/pb of
// lzma_params. Writes no global word but lzma_params.probs.
decode_outcome lzma_decode();
