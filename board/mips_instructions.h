#pragma once
// The few MIPS32 instruction encodings the model writes (the boot ROM) or looks for
// (halts and the traced instructions).
#include <cstdint>

namespace board {

constexpr uint32_t kHaltWord = 0x1000ffff;  // b . (beq $0, $0, -1)
constexpr uint32_t kNopWord = 0;
constexpr uint32_t kEhbWord = 0x000000c0;
constexpr uint32_t kCp0Compare = 11;
constexpr uint32_t kCp0Status = 12;
constexpr uint32_t kCp0Config = 16;
constexpr uint32_t kRegK0 = 26;
constexpr uint32_t kRegK1 = 27;

constexpr uint32_t field_rs(uint32_t w) { return (w >> 21) & 31; }
constexpr uint32_t field_rt(uint32_t w) { return (w >> 16) & 31; }
constexpr uint32_t field_rd(uint32_t w) { return (w >> 11) & 31; }
constexpr uint32_t field_sel(uint32_t w) { return w & 7; }
constexpr int32_t field_offset(uint32_t w) { return int16_t(w & 0xffff); }

constexpr bool is_mtc0(uint32_t w) { return (w & 0xffe007f8) == 0x40800000; }
constexpr bool is_cache(uint32_t w) { return (w >> 26) == 0x2f; }  // op code in rt
constexpr bool is_sync(uint32_t w) { return (w & 0xfffff83f) == 0x0000000f; }

enum class memory_access { none, load, store };

// Which loads and stores a MIPS32 core with an FPU knows, by major op code.
constexpr memory_access memory_access_of(uint32_t w) {
  switch (w >> 26) {
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26:  // lb .. lwr
    case 0x30: case 0x31: case 0x35:                                               // ll, lwc1, ldc1
      return memory_access::load;
    case 0x28: case 0x29: case 0x2a: case 0x2b: case 0x2e:                         // sb .. swr
    case 0x38: case 0x39: case 0x3d:                                               // sc, swc1, sdc1
      return memory_access::store;
    default:
      return memory_access::none;
  }
}

constexpr uint32_t encode_lui(uint32_t rt, uint32_t value) { return 0x3c000000 | rt << 16 | (value >> 16); }
constexpr uint32_t encode_ori(uint32_t rt, uint32_t value) {
  return 0x34000000 | rt << 21 | rt << 16 | (value & 0xffff);
}
constexpr uint32_t encode_mtc0(uint32_t rt, uint32_t rd) { return 0x40800000 | rt << 16 | rd << 11; }
constexpr uint32_t encode_jr(uint32_t rs) { return rs << 21 | 0x8; }

}  // namespace board
