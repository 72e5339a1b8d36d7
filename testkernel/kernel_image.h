#pragma once
// Builds a test kernel image of a given size from the linked test kernel: filler behind
// its code, then its header's size and CRC-32 patched in.
#include <cstdint>
#include <vector>

namespace testkernel {

constexpr uint32_t kReferenceKernelBytes = 15710613;

// Throws std::runtime_error when code is not the test kernel or size cannot hold it.
std::vector<uint8_t> make_kernel_image(const std::vector<uint8_t>& code, uint32_t size,
                                       const std::vector<uint8_t>& libraries);

// What the kernel compares with the CRC field of its header.
uint32_t kernel_image_crc(const std::vector<uint8_t>& image);

}  // namespace testkernel
