/*
 * Turns linked kernel code into an image that passes the kernel's own check: filler brings it to
 * the wanted size, then the size and the CRC-32 go into the header in big-endian order, as the
 * board reads them. The checksum is written last because it covers everything but its own four
 * bytes, the size field included. The kernel runs the same CRC routine over its image.
 */
#include "kernel_image.h"

#include <stdexcept>
#include <string>

#include "crc32.h"
#include "kernel_filler.h"
#include "kernel_header.h"

namespace testkernel {
namespace {

uint32_t read_be32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

void write_be32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

}  // namespace

uint32_t kernel_image_crc(const std::vector<uint8_t>& image) {
  u32 table[256];
  crc32_make_table(table);
  return crc32_of_image(image.data(), u32(image.size()), TEST_KERNEL_CRC_OFFSET, table);
}

std::vector<uint8_t> make_kernel_image(const std::vector<uint8_t>& code, uint32_t size,
                                       const std::vector<uint8_t>& libraries) {
  // The length test comes first, so read_be32 stays inside the vector.
  if (code.size() < TEST_KERNEL_HEADER_END || read_be32(code, TEST_KERNEL_MAGIC_OFFSET) != TEST_KERNEL_MAGIC)
    throw std::runtime_error("not the test kernel: no test kernel header");
  // size - code.size() below would wrap if size were smaller; equal sizes ask for no filler.
  if (size < code.size() || size > TEST_KERNEL_MAX_BYTES)
    throw std::runtime_error("a test kernel of " + std::to_string(size) + " bytes cannot hold its " +
                             std::to_string(code.size()) + " bytes of code or does not fit below the loader");
  std::vector<uint8_t> image = code;
  const std::vector<uint8_t> filler = make_filler(size - code.size(), libraries);
  image.insert(image.end(), filler.begin(), filler.end());
  write_be32(image, TEST_KERNEL_SIZE_OFFSET, size);
  write_be32(image, TEST_KERNEL_CRC_OFFSET, kernel_image_crc(image));
  return image;
}

}  // namespace testkernel
