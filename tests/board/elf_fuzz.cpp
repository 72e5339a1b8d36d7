// Fuzz target for the firmware's ELF checks: whatever the file, it is refused, or every
// segment that it would load lies inside both the file and RAM.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "elf_image.h"
#include "memory_map.h"

namespace {
constexpr uint32_t kFuzzRamBytes = 1u << 20;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> elf(data, data + size);
  board::elf_load_plan plan;
  if (!board::plan_elf_load(elf, kFuzzRamBytes, plan).empty()) return 0;
  if (plan.segments.empty() || !board::range_in_ram(plan.entry, 4, kFuzzRamBytes)) __builtin_trap();
  for (const board::load_segment& s : plan.segments) {
    if (uint64_t(s.file_offset) + s.file_bytes > size || s.file_bytes > s.memory_bytes ||
        !board::range_in_ram(s.address, s.memory_bytes, kFuzzRamBytes))
      __builtin_trap();
  }
  return 0;
}
