/*
 * Makes test images in memory: a kernel is compressed to a stream, the stream is linked with the
 * loader, and the flat result is also wrapped in a container for the firmware.
 */
#include "boot_images.h"

#include "container.h"
#include "link_loader.h"
#include "scratch_dir.h"
#include "startup/memory_map.h"

const char kBanner[] =
    "\n\nTervane kernel loader for AR7XXX/AR9XXX\n"
    "Copyright (C) 2026 The Tervane developers\n";

test_image link_stream(const std::vector<uint8_t>& stream) {
  scratch_dir scratch("tervane-boot-test");
  linked_loader linked = link_loader(stream, default_link_tools(), scratch.path.string());
  test_image image;
  // The container is made from the flat image before the next line moves that image away.
  image.container = make_container(linked.flat_image, kImageLoadAddr);
  image.flat = std::move(linked.flat_image);
  image.layout = linked.layout;
  image.linked = read_elf_contents(linked.linked_elf);
  return image;
}

test_image image_for_kernel(const std::vector<uint8_t>& kernel, const encoder_settings& s) {
  return link_stream(compress_kernel(kernel, s));
}

std::vector<uint8_t> sample_kernel(size_t bytes, uint32_t seed) {
  std::vector<uint8_t> k(bytes);
  uint32_t x = seed;
  for (size_t i = 0; i < bytes; ++i) {
    x = x * 1664525u + 1013904223u;
    // Of every 48 bytes, 32 take a value that changes once in 64 bytes and 16 are pseudo-random,
    // so the compressor meets both runs and literals.
    k[i] = (i % 48 < 32) ? uint8_t(i >> 6) : uint8_t(x >> 24);
  }
  return k;
}

std::string on_wire(const std::string& text) {
  std::string wire;
  for (char c : text) {
    wire += c;
    if (c == '\n') wire += '\r';
  }
  return wire;
}
