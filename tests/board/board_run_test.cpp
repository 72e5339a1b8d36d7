// How runs end, what the firmware hands over, RAM's two views, phases and traces.
#include <gtest/gtest.h>

#include "board.h"
#include "test_programs.h"

namespace {

using board::end_reason;

struct ending_case {
  friend void PrintTo(const ending_case& c, std::ostream* os) { *os << c.name; }
  const char* name;
  uint32_t selector;  // a0 of faults.S
  end_reason reason;
  uint32_t pc;
  const char* message_part;
};

// For a refused load or store, pc is the instruction itself: selector 1 faults at 0x80060104. For
// a refused fetch it is the address that could not be fetched, 0x90000000. 0xa2000000 is physical
// 0x02000000, the first byte past 32 MiB, and 0x98020014 is the cached view of the line-status
// register at 0xb8020014.
const ending_case kEndings[] = {
    {"load_beyond_ram", 1, end_reason::bus_fault, 0x80060104, "4-byte load at 0x90000000"},
    {"uncached_store_beyond_ram", 2, end_reason::bus_fault, 0x80060204, "4-byte store at 0xa2000000"},
    {"fetch_beyond_ram", 3, end_reason::bus_fault, 0x90000000, "fetch at 0x90000000"},
    {"byte_store_to_thr", 4, end_reason::bus_fault, 0x80060404, "1-byte store at 0xb8020000"},
    {"read_of_receive_register", 5, end_reason::bus_fault, 0x80060504, "4-byte load at 0xb8020000"},
    {"store_to_line_control", 6, end_reason::bus_fault, 0x80060604, "4-byte store at 0xb802000c"},
    {"lsr_through_cached_segment", 7, end_reason::bus_fault, 0x80060704, "outside the uncached segment at 0x98020014"},
    {"halt", 8, end_reason::halt, 0x80060800, ""},
    {"junk_ram_executed", 9, end_reason::cpu_exception, 0x80100000, "reserved instruction"},
};

class RunEnding : public testing::TestWithParam<ending_case> {};

TEST_P(RunEnding, StopsWithReasonPcAndMessage) {
  const ending_case& c = GetParam();
  board::config cfg;
  cfg.a0 = c.selector;
  const board::result r = board::boot_elf(program_elf("faults"), cfg);
  EXPECT_EQ(board::to_string(r.reason), std::string(board::to_string(c.reason))) << r.message;
  EXPECT_EQ(r.pc, c.pc) << std::hex << r.pc << " " << r.message;
  EXPECT_NE(r.message.find(c.message_part), std::string::npos) << r.message;
  // Selector 4 stores a byte to the transmit register, and even that must leave no word behind.
  EXPECT_TRUE(r.thr_words.empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, RunEnding, testing::ValuesIn(kEndings),
                         [](const testing::TestParamInfo<ending_case>& i) { return std::string(i.param.name); });

// The limit takes effect between blocks, not between instructions, so a run may pass it: with a
// 3-instruction loop, 1000 to 1002 are accepted. For the same reason pc may be either of two
// addresses in the loop.
TEST(RunEnding, InstructionLimitStopsARunawayLoop) {
  board::config cfg;
  cfg.a0 = 10;
  cfg.instruction_limit = 1000;
  const board::result r = board::boot_elf(program_elf("faults"), cfg);
  EXPECT_EQ(r.reason, end_reason::instruction_limit);
  EXPECT_GE(r.instructions, 1000u);
  EXPECT_LT(r.instructions, 1000u + 3);  // stops at a block boundary of the 3-instruction loop
  EXPECT_TRUE(r.pc == 0x80060a00 || r.pc == 0x80060a04) << std::hex << r.pc;
}

// Registers the firmware is told to hand over, which the entry_state program sends back through
// the UART.
struct entry_case {
  friend void PrintTo(const entry_case& c, std::ostream* os) { *os << c.name; }
  const char* name;
  uint32_t status, config0;
  uint32_t a0, a1, a2, a3;
};

// Each row gives a0 to a3 four different words, so an exchanged pair would show.
const entry_case kEntries[] = {
    {"reset_state", 0x00400004, 0x80008482, 0, 0xffffffff, 0x80000000, 1},
    {"kernel_mode_write_back", 0x10400000, 0x80008483, 0x12345678, 0x9abcdef0, 0x0fedcba9, 0x87654321},
    {"exl_with_interrupt_mask", 0x0000ff13, 0x80008487, 0xa0a0a0a0, 0xa1a1a1a1, 0xa2a2a2a2, 0xa3a3a3a3},
};

class EntryState : public testing::TestWithParam<entry_case> {};

TEST_P(EntryState, ReachesTheImageAsConfigured) {
  const entry_case& c = GetParam();
  board::config cfg;
  cfg.status = c.status;
  cfg.config0 = c.config0;
  cfg.a0 = c.a0;
  cfg.a1 = c.a1;
  cfg.a2 = c.a2;
  cfg.a3 = c.a3;
  const board::result r = board::boot_elf(program_elf("entry_state"), cfg);
  ASSERT_EQ(r.reason, end_reason::halt) << r.message;
  // The order is the one in which the program stores the words. Registers 29 (sp) and 8 (t0) are
  // not set in the configuration, so they must arrive holding their junk values.
  const std::vector<uint32_t> expected = {c.a0, c.a1, c.a2, c.a3, c.status, c.config0,
                                          junk_register(29), junk_register(8)};
  EXPECT_EQ(r.thr_words, expected);
  EXPECT_EQ(r.a0, c.a0);
  EXPECT_EQ(r.a3, c.a3);
}

INSTANTIATE_TEST_SUITE_P(Firmware, EntryState, testing::ValuesIn(kEntries),
                         [](const testing::TestParamInfo<entry_case>& i) { return std::string(i.param.name); });

// 0x80070000 and 0xa0070000 are the cached and uncached views of physical 0x00070000, so both
// reach the same word. The third word comes from RAM that nothing was loaded into: it reads
// 0xdeadbeef, not zero, so code that counts on cleared memory shows up.
TEST(Memory, BothViewsReachTheSameRamAndUnloadedRamHoldsJunk) {
  const board::result r = board::boot_elf(program_elf("alias"), board::config{});
  ASSERT_EQ(r.reason, end_reason::halt) << r.message;
  EXPECT_EQ(r.thr_words, (std::vector<uint32_t>{0x12345678, 0x9abcdef0, 0xdeadbeef}));
}

struct flat_case {
  friend void PrintTo(const flat_case& c, std::ostream* os) { *os << c.name; }
  const char* name;
  uint32_t load_address;
  int phase;  // where count.bin's five instructions are counted
};

// With the link base at 0x81800000, code there counts as before_kernel_write. 0x82000000 -
// 0x100000 is 0x81f00000: above the link base, yet counted as load_copy, so the link range has an
// upper end too.
const flat_case kFlatLoads[] = {
    {"load_address", 0x80060000, board::phase_load_copy},
    {"link_address", 0x81800000, board::phase_before_kernel_write},
    {"above_the_link_range", 0x82000000 - 0x100000, board::phase_load_copy},
};

class FlatLoad : public testing::TestWithParam<flat_case> {};

TEST_P(FlatLoad, RunsFromTheLoadAddressAndCountsInItsPhase) {
  const flat_case& c = GetParam();
  board::config cfg;
  cfg.link_base = 0x81800000;
  const board::result r = board::boot_flat(program_flat("count"), c.load_address, cfg);
  ASSERT_EQ(r.reason, end_reason::halt) << r.message;
  // The halt sits 12 bytes into the program, so pc also proves where the code ran.
  EXPECT_EQ(r.pc, c.load_address + 12);
  EXPECT_EQ(r.instructions, 5u);
  // Total and phase are both 5, which leaves nothing for the other phases.
  EXPECT_EQ(r.phase_instructions[c.phase], 5u);
}

INSTANTIATE_TEST_SUITE_P(Firmware, FlatLoad, testing::ValuesIn(kFlatLoads),
                         [](const testing::TestParamInfo<flat_case>& i) { return std::string(i.param.name); });

// fake_loader.S counts its instructions by block in its comments.
constexpr uint64_t kFakeLoaderPhases[4] = {3, 9, 4 + 9 * 3 + 3, 3};
// The sum of the four phases: 3 + 9 + (4 + 27 + 3) + 3 = 49.
constexpr uint64_t kFakeLoaderInstructions = 49;

// The run ends as the jump arrives, before the kernel executes, so both instruction counts are
// equal.
TEST(KernelEntry, StopsAtTheEntryByDefault) {
  const board::result r = board::boot_elf(program_elf("fake_loader"), board::config{});
  ASSERT_EQ(r.reason, end_reason::kernel_entry) << r.message;
  EXPECT_EQ(r.pc, 0x80060000u);
  EXPECT_TRUE(r.kernel_entered);
  EXPECT_EQ(r.instructions, kFakeLoaderInstructions);
  EXPECT_EQ(r.instructions_to_kernel_entry, kFakeLoaderInstructions);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(r.phase_instructions[p], kFakeLoaderPhases[p]) << "phase " << p;
  EXPECT_EQ(r.console, "AA");
}

// The count to kernel entry stays at 49 although the run goes on past it.
TEST(KernelEntry, RunKernelGoesOnToTheKernelsHalt) {
  board::config cfg;
  cfg.run_kernel = true;
  const board::result r = board::boot_elf(program_elf("fake_loader"), cfg);
  ASSERT_EQ(r.reason, end_reason::halt) << r.message;
  EXPECT_EQ(r.pc, 0x80060000u);  // the kernel that the fake loader wrote is a halt
  EXPECT_TRUE(r.kernel_entered);
  EXPECT_EQ(r.instructions_to_kernel_entry, kFakeLoaderInstructions);
}

// Arriving at 0x80060000 counts as kernel entry only after code has run at the link base; with the
// base moved away it is an ordinary jump. The 49 instructions then stay in the first phase, and
// the halt they lead to adds none to it.
TEST(KernelEntry, NotReachedWithoutRunningAtTheLinkAddress) {
  board::config cfg;
  cfg.link_base = 0x90000000;  // the fake loader never runs there
  cfg.instruction_limit = 10000;
  const board::result r = board::boot_elf(program_elf("fake_loader"), cfg);
  EXPECT_FALSE(r.kernel_entered);
  EXPECT_EQ(r.reason, end_reason::halt);  // the jump to the kernel's halt is just a halt
  EXPECT_EQ(r.phase_instructions[board::phase_load_copy], kFakeLoaderInstructions);
}

struct watch_case {
  friend void PrintTo(const watch_case& c, std::ostream* os) { *os << c.name; }
  const char* name;
  const char* program;
  std::vector<board::address_range> ranges;
  std::vector<uint32_t> addresses;  // of the stores recorded, in order
};

// Ranges are half open: {0x80060002, 0x80060003} is one byte, and the 4-byte store at 0x80060000
// is recorded because it covers that byte. 0x80060004 lies in both overlapping ranges but is
// listed once. Addresses are compared as the program used them, not as physical ones: 0xa0070004
// does not match the cached range from 0x80070000 to 0x80070008.
const watch_case kWatches[] = {
    {"both_kernel_words", "fake_loader", {{0x80060000, 0x80060008}}, {0x80060000, 0x80060004}},
    {"one_byte_inside_a_word", "fake_loader", {{0x80060002, 0x80060003}}, {0x80060000}},
    {"overlapping_ranges_record_once", "fake_loader", {{0x80060000, 0x80060008}, {0x80060004, 0x80060008}},
     {0x80060000, 0x80060004}},
    {"nothing_stored_there", "fake_loader", {{0x80070000, 0x80080000}}, {}},
    // alias.S stores at 0x80070000 through the cached view and at 0xa0070004 through the other.
    {"cached_view_only", "alias", {{0x80070000, 0x80070008}}, {0x80070000}},
    {"uncached_view_only", "alias", {{0xa0070000, 0xa0070008}}, {0xa0070004}},
};

class StoreWatch : public testing::TestWithParam<watch_case> {};

TEST_P(StoreWatch, RecordsTheStoresTouchingTheRanges) {
  const watch_case& c = GetParam();
  board::config cfg;
  cfg.watch = c.ranges;
  const board::result r = board::boot_elf(program_elf(c.program), cfg);
  // Either end is right: fake_loader stops at kernel entry, alias at its halt.
  ASSERT_TRUE(r.reason == end_reason::kernel_entry || r.reason == end_reason::halt) << r.message;
  std::vector<uint32_t> addresses;
  for (const board::store& s : r.stores) addresses.push_back(s.address);
  EXPECT_EQ(addresses, c.addresses);
}

INSTANTIATE_TEST_SUITE_P(Traces, StoreWatch, testing::ValuesIn(kWatches),
                         [](const testing::TestParamInfo<watch_case>& i) { return std::string(i.param.name); });

TEST(StoreWatch, GivesSizePcPhaseAndValue) {
  board::config cfg;
  cfg.watch = {{0x80060000, 0x80060008}};
  const board::result r = board::boot_elf(program_elf("fake_loader"), cfg);
  ASSERT_EQ(r.stores.size(), 2u);
  EXPECT_EQ(r.stores[0].size, 4u);
  EXPECT_EQ(r.stores[0].pc, 0x81800018u);
  EXPECT_EQ(r.stores[0].phase, board::phase_decoding);  // the first kernel store starts decoding
  EXPECT_EQ(r.stores[0].value, 0x1000ffffu);
  EXPECT_EQ(r.stores[1].pc, 0x81800020u);  // the branch's delay slot
  EXPECT_EQ(r.stores[1].phase, board::phase_decoding);
  EXPECT_EQ(r.stores[1].value, 0u);
}

TEST(Snapshot, RecordsTheRegistersBeforeTheInstructionEachTimeItIsReached) {
  board::config cfg;
  cfg.snapshot_at = {0x81800018, 0x81800028};  // fake_loader's first kernel store; its loop's decrement
  const board::result r = board::boot_elf(program_elf("fake_loader"), cfg);
  ASSERT_EQ(r.reason, end_reason::kernel_entry) << r.message;
  ASSERT_EQ(r.snapshots.size(), 11u);
  EXPECT_EQ(r.snapshots[0].pc, 0x81800018u);
  EXPECT_EQ(r.snapshots[0].gpr[0], 0u);
  EXPECT_EQ(r.snapshots[0].gpr[12], 0x1000ffffu);  // t4
  EXPECT_EQ(r.snapshots[0].gpr[13], junk_register(13));
  for (uint32_t i = 1; i <= 10; ++i) {
    EXPECT_EQ(r.snapshots[i].pc, 0x81800028u);
    EXPECT_EQ(r.snapshots[i].gpr[13], 11 - i) << "t5 before decrement " << i;
  }
}

// The program's three mtc0 writes come from consecutive addresses, 0x80060004 to 0x8006000c; a
// write recorded from the boot ROM would break the count.
TEST(Trace, RecordsMtc0CacheAndSyncButNotTheBootRom) {
  board::config cfg;
  cfg.trace_cp0 = true;
  cfg.trace_cache = true;
  const board::result r = board::boot_elf(program_elf("trace"), cfg);
  ASSERT_EQ(r.reason, end_reason::halt) << r.message;
  ASSERT_EQ(r.cp0_writes.size(), 3u);
  // Columns are register, select, value written and pc.
  const uint32_t cp0[3][4] = {{18, 0, 0x1234, 0x80060004}, {19, 0, 0, 0x80060008}, {16, 2, 0x1234, 0x8006000c}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r.cp0_writes[i].reg, cp0[i][0]) << i;
    EXPECT_EQ(r.cp0_writes[i].sel, cp0[i][1]) << i;
    EXPECT_EQ(r.cp0_writes[i].value, cp0[i][2]) << i;
    EXPECT_EQ(r.cp0_writes[i].pc, cp0[i][3]) << i;
  }
  // 0x15 writes back and invalidates a data-cache line and 0x10 invalidates an instruction-cache
  // line, the pair that cache_writeback_invalidate_line issues. The addresses lie 32 bytes, one
  // line, either side of 0x80070000.
  ASSERT_EQ(r.cache_ops.size(), 2u);
  EXPECT_EQ(r.cache_ops[0].op, 0x15u);
  EXPECT_EQ(r.cache_ops[0].address, 0x80070020u);
  EXPECT_EQ(r.cache_ops[0].pc, 0x80060014u);
  EXPECT_EQ(r.cache_ops[1].op, 0x10u);
  EXPECT_EQ(r.cache_ops[1].address, 0x8006ffe0u);
  EXPECT_EQ(r.syncs, 1u);
}

// Runs the same program as the test above, with trace_cp0 and trace_cache left at their defaults.
TEST(Trace, RecordsNothingUnlessAsked) {
  const board::result r = board::boot_elf(program_elf("trace"), board::config{});
  ASSERT_EQ(r.reason, end_reason::halt) << r.message;
  EXPECT_TRUE(r.cp0_writes.empty());
  EXPECT_TRUE(r.cache_ops.empty());
  EXPECT_EQ(r.syncs, 0u);
}

}  // namespace
