#pragma once
// The user's kernel or stream, read no further than the image could hold.
#include <cstdint>
#include <string>
#include <vector>

#include "startup/memory_map.h"

// Throws image_error for a kernel the loader cannot take: empty, or larger than its room.
std::vector<uint8_t> read_kernel(const std::string& path);

// A stream larger than this makes an image that cannot fit below the loader's copy; the
// layout check refuses the few streams under it that still do not fit with the code.
constexpr uint32_t kStreamBytesMax = kImageLinkBase - kImageLoadAddr;

std::vector<uint8_t> read_stream(const std::string& path);
