#pragma once
// Reads what the build needs from the linked loader (an ELF32 big-endian file): the sizes
// of its sections and the values of its symbols.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct elf_contents {
  std::map<std::string, uint32_t> section_bytes;
  std::map<std::string, uint32_t> symbols;
  std::map<std::string, uint32_t> function_bytes;  // the size of every sized function

  // Throws image_error naming what is missing.
  uint32_t section(const std::string& name) const;
  uint32_t symbol(const std::string& name) const;
};

elf_contents read_elf_contents(const std::vector<uint8_t>& elf);
