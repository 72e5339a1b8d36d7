#pragma once
// The small MIPS programs that the board tests run, as the build assembled them.
#include <string>
#include <vector>

#include "board.h"

inline std::vector<uint8_t> program_elf(const std::string& name) {
  return board::read_file(std::string(BOARD_PROGRAM_DIR) + "/" + name + ".elf");
}

inline std::vector<uint8_t> program_flat(const std::string& name) {
  return board::read_file(std::string(BOARD_PROGRAM_DIR) + "/" + name + ".bin");
}

// What the firmware leaves in register n when nothing sets it.
constexpr uint32_t junk_register(uint32_t n) { return 0xdead0000 | n << 8 | n; }
