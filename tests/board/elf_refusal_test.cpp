// The firmware's checks of an ELF file: a table of broken headers, each refused with a
// message that says what is wrong.
#include <gtest/gtest.h>

#include <functional>

#include "board.h"

namespace {

using bytes = std::vector<uint8_t>;

// Stores the value high byte first, to match the data byte 2 (big-endian) in the identification:
// put16(b, 18, 8) leaves 0 at 18 and 8 at 19. Nothing checks the range, so `at` + 1 must lie
// inside the vector.
void put16(bytes& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}

// The shifts run 24, 16, 8, 0, so the highest byte lands at the lowest offset. The vector must
// already hold `at` + 4 bytes.
void put32(bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// A loadable executable: one PT_LOAD of the code at 0x80060000, its entry; by default
// a halt (b . ; nop).
bytes halting_elf(const std::vector<uint32_t>& code = {0x1000ffff, 0}) {
  const uint32_t code_bytes = uint32_t(4 * code.size());
  // The first 0x1000 bytes hold the headers and zeroes, and the code follows, so the default file
  // has 0x1008 bytes. Header fields not set below stay zero.
  bytes b(0x1000 + code_bytes, 0);
  // After the magic come class 1 (32-bit), data 2 (big-endian) and identification version 1.
  const uint8_t ident[] = {0x7f, 'E', 'L', 'F', 1, 2, 1};
  std::copy(std::begin(ident), std::end(ident), b.begin());
  put16(b, 16, 2);            // EXEC
  put16(b, 18, 8);            // MIPS
  put32(b, 20, 1);            // version
  put32(b, 24, 0x80060000);   // entry
  put32(b, 28, 52);           // program headers
  put16(b, 40, 52);
  put16(b, 42, 32);
  put16(b, 44, 1);
  // The one program header starts at 52, right behind the ELF header. The tables below damage the
  // file by these absolute offsets, so moving a field here means changing them too.
  put32(b, 52, 1);            // PT_LOAD
  put32(b, 56, 0x1000);       // file offset
  put32(b, 60, 0x80060000);   // virtual address
  put32(b, 64, 0x80060000);   // physical address
  put32(b, 68, code_bytes);   // bytes in the file
  put32(b, 72, code_bytes);   // bytes in memory
  put32(b, 76, 5);
  put32(b, 80, 0x1000);
  for (size_t i = 0; i < code.size(); ++i) put32(b, 0x1000 + 4 * i, code[i]);
  return b;
}

// One way to break a good file. `message_part` need only occur somewhere in the refusal's message.
struct refusal_case {
  friend void PrintTo(const refusal_case& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::function<void(bytes&)> damage;
  const char* message_part;
};

// Each case should fail the check it names and pass those before it. That is why
// file_bytes_past_end_of_file raises both sizes to 16: the file part still fits the memory part,
// but 0x1000 + 16 passes the file's end at 0x1008. Likewise segment_past_end_of_ram puts 8 bytes
// at 0x81fffffc, which end at 0x82000004, four past the end of 32 MiB.
const refusal_case kRefusals[] = {
    {"truncated_header", [](bytes& b) { b.resize(40); }, "too short"},
    {"bad_magic", [](bytes& b) { b[1] = 'X'; }, "not an ELF file"},
    {"elf64", [](bytes& b) { b[4] = 2; }, "not a 32-bit"},
    {"little_endian", [](bytes& b) { b[5] = 1; }, "not a big-endian"},
    {"unknown_version", [](bytes& b) { put32(b, 20, 2); }, "version"},
    {"shared_object", [](bytes& b) { put16(b, 16, 3); }, "not an executable"},
    {"not_mips", [](bytes& b) { put16(b, 18, 40); }, "not a MIPS"},
    {"no_program_headers", [](bytes& b) { put16(b, 44, 0); }, "no program headers"},
    {"program_header_size", [](bytes& b) { put16(b, 42, 56); }, "entry size"},
    {"program_headers_past_end", [](bytes& b) { put32(b, 28, uint32_t(b.size()) - 16); }, "outside the file"},
    {"no_loadable_segment", [](bytes& b) { put32(b, 52, 4); }, "no loadable segment"},
    {"segment_past_end_of_ram", [](bytes& b) { put32(b, 60, 0x81fffffc); }, "inside RAM"},
    {"segment_in_mapped_user_space", [](bytes& b) { put32(b, 60, 0x00400000); }, "inside RAM"},
    {"segment_in_kseg2", [](bytes& b) { put32(b, 60, 0xc0000000); }, "inside RAM"},
    {"file_bytes_past_end_of_file", [](bytes& b) { put32(b, 68, 16); put32(b, 72, 16); }, "outside the file"},
    {"more_in_file_than_in_memory", [](bytes& b) { put32(b, 72, 4); }, "more bytes in the file"},
    {"entry_outside_ram", [](bytes& b) { put32(b, 24, 0x90000000); }, "entry 0x90000000 is not in RAM"},
    {"misaligned_entry", [](bytes& b) { put32(b, 24, 0x80060002); }, "entry 0x80060002 is not word-aligned"},
};

class ElfRefusal : public testing::TestWithParam<refusal_case> {};

TEST_P(ElfRefusal, RefusesWithAClearMessage) {
  bytes elf = halting_elf();
  GetParam().damage(elf);
  const board::result r = board::boot_elf(elf, board::config{});
  EXPECT_EQ(r.reason, board::end_reason::load_refused);
  EXPECT_NE(r.message.find(GetParam().message_part), std::string::npos) << r.message;
  // No instruction may have run: the refusal has to come before the processor starts.
  EXPECT_EQ(r.instructions, 0u);
}

// The case names become part of the test names, so they must be unique and hold just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Firmware, ElfRefusal, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<refusal_case>& i) { return std::string(i.param.name); });

// The control for the table above: the same file without damage loads, so a refusal there comes
// from the damage. The word 0x1000ffff branches by -1 word from the delay slot, back to itself,
// hence the final pc equal to the entry.
TEST(ElfLoad, TheUndamagedFileLoadsAndRuns) {
  const board::result r = board::boot_elf(halting_elf(), board::config{});
  EXPECT_EQ(r.reason, board::end_reason::halt) << r.message;
  EXPECT_EQ(r.pc, 0x80060000u);
}

struct segment_size_case {
  friend void PrintTo(const segment_size_case& c, std::ostream* os) { *os << c.name; }
  const char* name;
  uint32_t memory_bytes;
  uint32_t word_at_0x80;  // what the code finds 0x80 bytes into its segment
};

// The file part is 24 bytes, six instructions. With 24 bytes of memory the word at 0x80 lies
// outside the segment and must keep what RAM held before, 0xdeadbeef; with 0x100 it lies inside
// and must read as zero.
const segment_size_case kSegmentSizes[] = {
    {"memory_size_equals_file_size", 24, 0xdeadbeef},
    {"memory_beyond_the_file_is_cleared", 0x100, 0},
};

class ElfSegmentSize : public testing::TestWithParam<segment_size_case> {};

TEST_P(ElfSegmentSize, FirmwareClearsOnlyTheSegmentsMemoryPart) {
  // The program reports through the serial port: it loads the word at 0x80060080 and stores it at
  // 0xb8020000, where the model records it in thr_words.
  bytes elf = halting_elf({
      0x3c088006,  // lui  t0, 0x8006
      0x8d090080,  // lw   t1, 0x80(t0)
      0x3c0ab802,  // lui  t2, 0xb802
      0xad490000,  // sw   t1, 0(t2)
      0x1000ffff,  // b    .
      0x00000000,
  });
  // Changes the size in memory alone; the size in the file stays 24.
  put32(elf, 72, GetParam().memory_bytes);
  const board::result r = board::boot_elf(elf, board::config{});
  ASSERT_EQ(r.reason, board::end_reason::halt) << r.message;
  EXPECT_EQ(r.thr_words, std::vector<uint32_t>{GetParam().word_at_0x80});
}

INSTANTIATE_TEST_SUITE_P(Firmware, ElfSegmentSize, testing::ValuesIn(kSegmentSizes),
                         [](const testing::TestParamInfo<segment_size_case>& i) { return std::string(i.param.name); });

struct flat_refusal_case {
  friend void PrintTo(const flat_refusal_case& c, std::ostream* os) { *os << c.name; }
  const char* name;
  uint32_t load_address, ram_bytes;
  const char* message_part;
};

// The first two cases have a good RAM size and the last two a good address, so one thing is wrong
// at a time. Eight bytes at 0x81fffffc end four bytes past 32 MiB, and 5000 is no multiple of a
// 4096-byte page.
const flat_refusal_case kFlatRefusals[] = {
    {"past_end_of_ram", 0x81fffffc, 32u << 20, "does not lie inside RAM"},
    {"misaligned", 0x80060002, 32u << 20, "address 0x80060002 is not word-aligned"},
    {"ram_not_whole_pages", 0x80000000, 5000, "RAM size"},
    {"ram_too_large", 0x80000000, 512u << 20, "RAM size"},
};

class FlatRefusal : public testing::TestWithParam<flat_refusal_case> {};

TEST_P(FlatRefusal, RefusesWithAClearMessage) {
  board::config cfg;
  cfg.ram_bytes = GetParam().ram_bytes;
  const board::result r = board::boot_flat(bytes(8, 0), GetParam().load_address, cfg);
  EXPECT_EQ(r.reason, board::end_reason::load_refused);
  EXPECT_NE(r.message.find(GetParam().message_part), std::string::npos) << r.message;
}

INSTANTIATE_TEST_SUITE_P(Firmware, FlatRefusal, testing::ValuesIn(kFlatRefusals),
                         [](const testing::TestParamInfo<flat_refusal_case>& i) { return std::string(i.param.name); });

}  // namespace
