/*
 * Decides whether an ELF file can be loaded into the board's RAM and, if so, lists what to copy
 * where. The checks run from the file header to the program header table, then through each
 * loadable segment, and finally to the entry point; the first one that fails returns its reason as
 * text. The order matters, because the byte readers do no bounds checks and rely on an earlier
 * size test. Nothing is copied here: the caller does that from the finished plan.
 */
#include "elf_image.h"

#include <cstdio>

#include "memory_map.h"

namespace board {
namespace {

constexpr uint32_t kElfHeaderBytes = 52;
constexpr uint32_t kProgramHeaderBytes = 32;
constexpr uint16_t kTypeExec = 2;
constexpr uint16_t kMachineMips = 8;
constexpr uint32_t kPtLoad = 1;

uint32_t be32(const std::vector<uint8_t>& b, uint32_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
uint16_t be16(const std::vector<uint8_t>& b, uint32_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }

std::string hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", v);
  return text;
}

}  // namespace

std::string plan_elf_load(const std::vector<uint8_t>& elf, uint32_t ram_bytes, elf_load_plan& plan) {
  // The plan is cleared first, but a refusal midway can leave segments in it, so it may be used
  // only when the returned string is empty.
  plan = elf_load_plan{};
  if (elf.size() < kElfHeaderBytes) return "file too short for an ELF header";
  if (elf[0] != 0x7f || elf[1] != 'E' || elf[2] != 'L' || elf[3] != 'F') return "not an ELF file";
  if (elf[4] != 1) return "not a 32-bit ELF file";
  if (elf[5] != 2) return "not a big-endian ELF file";
  if (elf[6] != 1 || be32(elf, 20) != 1) return "unknown ELF version";
  if (be16(elf, 16) != kTypeExec) return "not an executable (ELF type is not EXEC)";
  if (be16(elf, 18) != kMachineMips) return "not a MIPS executable";

  const uint32_t entry = be32(elf, 24);
  const uint32_t ph_offset = be32(elf, 28);
  const uint16_t ph_entry_bytes = be16(elf, 42);
  const uint16_t ph_count = be16(elf, 44);
  if (ph_count == 0) return "no program headers";
  if (ph_entry_bytes != kProgramHeaderBytes) return "program header entry size is not 32";
  // The sum is taken in 64 bits: an offset of 0xffffffe0 plus one 32-byte header would wrap to 0
  // in 32 bits and pass.
  if (uint64_t(ph_offset) + uint64_t(ph_count) * kProgramHeaderBytes > elf.size())
    return "program headers lie outside the file";

  for (uint32_t i = 0; i < ph_count; ++i) {
    const uint32_t at = ph_offset + i * kProgramHeaderBytes;
    if (be32(elf, at) != kPtLoad) continue;
    load_segment s{be32(elf, at + 8), be32(elf, at + 4), be32(elf, at + 16), be32(elf, at + 20)};
    const std::string which = "segment " + std::to_string(i) + " at " + hex(s.address);
    if (s.file_bytes > s.memory_bytes) return which + ": more bytes in the file than in memory";
    if (uint64_t(s.file_offset) + s.file_bytes > elf.size()) return which + ": file bytes lie outside the file";
    if (!range_in_ram(s.address, s.memory_bytes, ram_bytes)) return which + ": does not lie inside RAM";
    plan.segments.push_back(s);
  }
  if (plan.segments.empty()) return "no loadable segment";
  if ((entry & 3) != 0) return "entry " + hex(entry) + " is not word-aligned";
  // Four bytes are asked for so that the whole first instruction lies in RAM.
  if (!range_in_ram(entry, 4, ram_bytes)) return "entry " + hex(entry) + " is not in RAM";
  plan.entry = entry;
  return "";
}

}  // namespace board
