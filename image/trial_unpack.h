#pragma once
// The stream unpacked once on the host by the loader's own decoder, set up as boot_main sets
// it up at boot: the range-coded data right after the 13-byte header, the low half of the
// header's size as kernel_size, a kernel region of that many bytes and a probability table
// of prob_table_cells(lc, lp) cells.
#include <cstdint>
#include <vector>

struct trial_unpack {
  bool data_error;
  uint32_t bytes_unpacked;      // before the data error or the end marker, exactly
  std::vector<uint8_t> region;  // the kernel region afterwards
};

// The bytes the region holds before decoding; a second run with the other one tells how far
// the decoder got when the region ends in bytes equal to the first.
constexpr uint8_t kTrialFill = 0xA5, kTrialSecondFill = 0x5A;

// The stream must have passed check_stream.
trial_unpack unpack_like_the_loader(const std::vector<uint8_t>& stream);
