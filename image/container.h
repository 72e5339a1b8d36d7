#pragma once
// The executable container the boot firmware loads: an ELF32 big-endian MIPS executable
// whose one segment is the flat image, at the load address, entered at its first byte.
#include <cstdint>
#include <vector>

struct container_layout {
  uint32_t text_offset;       // the flat image
  uint32_t symtab_offset;
  uint32_t strtab_offset;
  uint32_t shstrtab_offset;
  uint32_t section_headers_offset;
  uint32_t file_bytes;
};

container_layout plan_container(uint32_t image_bytes);

// `image` is the flat image named "loader"; the symbols carry that name.
std::vector<uint8_t> make_container(const std::vector<uint8_t>& image, uint32_t load_address);
