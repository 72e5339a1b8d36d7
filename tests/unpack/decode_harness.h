#pragma once
// Runs lzma_decode on a whole LZMA-alone stream the way boot_main hands it over, with every
// buffer sized exactly so AddressSanitizer sees any access outside it: the range-coded data
// ends at the end of its allocation, the table is exactly its cell count, and the kernel
// region lies between guards that are poisoned and hold canary bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lzma_decode.h"

constexpr size_t region_guard_bytes = 64;
constexpr uint8_t region_fill = 0xA5;  // every region byte before decoding

struct decode_run {
  decode_outcome outcome;
  std::vector<uint8_t> region;  // the kernel_size bytes of the kernel region afterwards (empty
                                // with region_check::guards_only)
  bool guards_intact;           // canaries around the region unchanged
  bool globals_intact;          // every global word but probs as it was set
  bool probs_set;               // probs points at the table
};

// What a run fills before decoding and keeps afterwards: the whole region, or only the
// guards around it, so that the part of a large region that is not written costs nothing.
enum class region_check { whole, guards_only };

// stream: 13-byte header, then the range-coded data. The header's properties byte must be
// below 225 and its size is what the region holds.
decode_run run_stream(const std::vector<uint8_t>& stream,
                      region_check check = region_check::whole);

// The same with the data cut to its first data_len bytes (the header stays whole).
decode_run run_stream_prefix(const std::vector<uint8_t>& stream, size_t data_len,
                             region_check check = region_check::whole);

// The region as expected after decoding `written` into a region of `size` bytes.
std::vector<uint8_t> expected_region(const std::vector<uint8_t>& written, size_t size);
