#pragma once
// Before an image is written its stream is unpacked twice: by the loader's own decoder, as
// at boot, and by liblzma's. The loader stops quietly at an early end marker and at its
// header's size whatever follows; the builder refuses what liblzma would not take, so that
// every image holds a stream any LZMA-alone decoder unpacks to the same kernel.
#include <cstdint>
#include <vector>

// Refuses, with image_error, a stream the loader would not unpack to the whole size its
// header gives, or one liblzma's decoder does not take, or takes with other bytes. Returns
// the unpacked kernel. The stream must have passed check_stream.
std::vector<uint8_t> check_unpacking(const std::vector<uint8_t>& stream);

// The same, and refuses a stream that does not unpack to `kernel` exactly.
void check_unpacks_to(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& kernel);
