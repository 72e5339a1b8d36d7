/*
 * Builds a twelve-word stub: an ehb after each mtc0 makes the CP0 write take effect before later
 * instructions, and the nop fills the delay slot of jr.
 */
#include "boot_rom.h"

#include "mips_instructions.h"

namespace board {

std::vector<uint32_t> boot_rom_code(uint32_t config0, uint32_t status, uint32_t entry) {
  return {
      encode_lui(kRegK0, config0), encode_ori(kRegK0, config0), encode_mtc0(kRegK0, kCp0Config), kEhbWord,
      encode_lui(kRegK1, entry),   encode_ori(kRegK1, entry),
      encode_lui(kRegK0, status),  encode_ori(kRegK0, status),  encode_mtc0(kRegK0, kCp0Status), kEhbWord,
      encode_jr(kRegK1),           kNopWord,
  };
}

}  // namespace board
