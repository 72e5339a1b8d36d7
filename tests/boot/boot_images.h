#pragma once
// Images for the boot tests, linked in-process with the real target libraries, and the
// serial text the loader is expected to send.
#include <cstdint>
#include <string>
#include <vector>

#include "image_layout.h"
#include "kernel_stream.h"

struct test_image {
  std::vector<uint8_t> flat;       // to be loaded by hand (board::boot_flat)
  std::vector<uint8_t> container;  // as the firmware gets it (board::boot_elf)
  image_layout layout;
  elf_contents linked;             // the linked loader's symbols and function sizes
};

// Links any stream, good or bad, without the build's checks.
test_image link_stream(const std::vector<uint8_t>& stream);
test_image image_for_kernel(const std::vector<uint8_t>& kernel, const encoder_settings& s = {});

// Bytes that compress somewhat and differ from seed to seed.
std::vector<uint8_t> sample_kernel(size_t bytes, uint32_t seed = 1);

// What the wire carries for this text: a carriage return after each line feed.
std::string on_wire(const std::string& text);

extern const char kBanner[];  // the two lines printed first on every boot
