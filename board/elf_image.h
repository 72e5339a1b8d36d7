#pragma once
// What a boot firmware checks before it loads an ELF32 big-endian MIPS executable.
#include <cstdint>
#include <string>
#include <vector>

namespace board {

struct load_segment {
  uint32_t address;
  uint32_t file_offset;
  uint32_t file_bytes;
  uint32_t memory_bytes;  // beyond file_bytes the firmware clears
};

struct elf_load_plan {
  uint32_t entry = 0;
  std::vector<load_segment> segments;
};

// Fills plan and returns an empty string when the file can be loaded into ram_bytes of
// RAM; otherwise returns why not.
std::string plan_elf_load(const std::vector<uint8_t>& elf, uint32_t ram_bytes, elf_load_plan& plan);

}  // namespace board
