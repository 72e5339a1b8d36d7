#pragma once
// The LZMA-alone header at the front of the kernel stream, and the limits the loader
// and its memory map put on it.
#include <cstdint>
#include <vector>

struct stream_header {
  uint32_t properties;  // (pb * 5 + lp) * 9 + lc
  uint32_t dictionary_bytes;
  uint64_t kernel_bytes;  // the uncompressed size
  uint32_t lc, lp, pb;    // valid when properties is below 225
};

// Throws image_error when the stream is shorter than its header.
stream_header read_stream_header(const std::vector<uint8_t>& stream);

std::vector<uint8_t> make_stream_header(uint32_t lc, uint32_t lp, uint32_t pb,
                                        uint32_t dictionary_bytes, uint64_t kernel_bytes);

// Refuses, with image_error, what the loader could not unpack: a stream shorter than its
// header, properties of 225 or more, or a size that is unknown, 0 or too large.
stream_header check_stream(const std::vector<uint8_t>& stream);

// Refuses a kernel of 0 bytes or one that would reach the loader's copy; `whose` names
// where the size came from.
void check_kernel_size(uint64_t kernel_bytes, const char* whose = "the kernel");
