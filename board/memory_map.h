#pragma once
// Where things are on the modelled board, in the terms a MIPS32 core sees them.
#include <cstdint>

namespace board {

constexpr uint32_t kKseg0Base = 0x80000000;  // cached view of physical 0..512 MiB
constexpr uint32_t kKseg1Base = 0xa0000000;  // uncached view of the same
constexpr uint32_t kKseg2Base = 0xc0000000;
constexpr uint32_t kSegmentMask = 0x1fffffff;
constexpr uint32_t kRamGranule = 0x1000;
// RAM must stay below the SoC's register space (the UART is at physical 0x18020000).
constexpr uint32_t kRamMaxBytes = 256u << 20;
// The boot ROM holds the firmware's few instructions before the jump to the image.
constexpr uint32_t kBootRomBase = 0xbfc00000;  // uncached view of physical 0x1fc00000
constexpr uint32_t kBootRomBytes = 0x1000;

constexpr bool in_unmapped_segments(uint32_t address) {
  return address >= kKseg0Base && address < kKseg2Base;
}

// kuseg addresses count as physical: with Status.ERL set the core reaches them unmapped.
constexpr uint32_t physical_address(uint32_t address) {
  return in_unmapped_segments(address) ? (address & kSegmentMask) : address;
}

// The cached-segment name of an address, so both views compare equal.
constexpr uint32_t cached_address(uint32_t address) {
  return kKseg0Base | physical_address(address);
}

constexpr bool in_boot_rom(uint32_t address) {
  return address - kBootRomBase < kBootRomBytes;
}

inline bool range_in_ram(uint32_t address, uint64_t bytes, uint32_t ram_bytes) {
  return in_unmapped_segments(address) && uint64_t(physical_address(address)) + bytes <= ram_bytes &&
         (bytes == 0 || (address & ~kSegmentMask) ==
                            ((address + uint32_t(bytes - 1)) & ~kSegmentMask));
}

}  // namespace board
