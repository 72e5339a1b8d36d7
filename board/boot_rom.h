#pragma once
// The firmware's last instructions before the jump into the image: Unicorn's register
// interface cannot set CP0 Config, so the boot ROM writes Config and Status with mtc0
// and then jumps. k0 and k1 are left holding the Status value and the entry address.
#include <cstdint>
#include <vector>

namespace board {

std::vector<uint32_t> boot_rom_code(uint32_t config0, uint32_t status, uint32_t entry);

}  // namespace board
