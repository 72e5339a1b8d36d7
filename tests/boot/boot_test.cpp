// The whole boot on the board model: start-up, the main routine's messages and exits,
// the cache maintenance and the hand-off to the kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/mips_instructions.h"
#include "boot_images.h"
#include "stream_header.h"
#include "startup/memory_map.h"

namespace {

// These hold plain line feeds; a test passes them through on_wire() before comparing them with the
// bytes sent.
const std::string kDoneAndStart = "Decompressing kernel... done!\nStarting kernel at 80060000...\n\n";
const std::string kHalt = "\nSystem halted!\n";

// A cache operation without the pc that issued it, so that a recorded trace can be compared with a
// computed list.
struct op {
  uint32_t code, address;
  bool operator==(const op& o) const { return code == o.code && address == o.address; }
};
std::ostream& operator<<(std::ostream& os, const op& o) {
  return os << std::hex << "cache 0x" << o.code << " @0x" << o.address << std::dec;
}

// Hit_Writeback_Inv_D then Hit_Invalidate_I on every line from `first` to `last`, inclusive.
std::vector<op> line_pairs(uint32_t first, uint32_t last) {
  std::vector<op> ops;
  // The 64-bit counter cannot wrap when `last` is near the top of the address space. `first` must
  // be the start of a line, as the loop just adds 32 to it.
  for (uint64_t line = first; line <= last; line += 32) {
    ops.push_back({0x15, uint32_t(line)});
    ops.push_back({0x10, uint32_t(line)});
  }
  return ops;
}
// image_link_end is exclusive and a multiple of 32, so the last copied line begins 32 bytes before
// it.
std::vector<op> copy_pairs(const image_layout& l) {
  return line_pairs(l.image_link_base, l.image_link_end - 32);
}
// Rounds the address of the kernel's last byte down to its line. For 3000 bytes that byte is at
// offset 2999, in the line at 2976, which makes 94 lines and 188 operations.
std::vector<op> kernel_pairs(uint32_t kernel_bytes) {
  return line_pairs(kKernelLoadAddr, (kKernelLoadAddr + kernel_bytes - 1) & ~31u);
}
std::vector<op> ops_of(const board::result& r) {
  std::vector<op> ops;
  for (const board::cache_op& c : r.cache_ops) ops.push_back({c.op, c.address});
  return ops;
}
std::vector<op> concat(std::vector<op> a, const std::vector<op>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

board::config traced() {
  board::config c;
  c.trace_cache = true;
  c.trace_cp0 = true;
  return c;
}

// Joins four bytes in the target's big-endian order. at() throws when the word runs past the
// image, so a wrong offset fails the test instead of reading stray memory.
uint32_t image_word(const test_image& image, size_t at) {
  const std::vector<uint8_t>& f = image.flat;
  return uint32_t(f.at(at)) << 24 | uint32_t(f.at(at + 1)) << 16 | uint32_t(f.at(at + 2)) << 8 | f.at(at + 3);
}
// Relies on startup being the first function in the flat image: its words are read from offset 0
// for as many bytes as its symbol covers.
std::vector<uint32_t> startup_words(const test_image& image) {
  std::vector<uint32_t> words;
  for (uint32_t at = 0; at < image.linked.function_bytes.at("startup"); at += 4) words.push_back(image_word(image, at));
  return words;
}

// About ten times what the small image's boot takes: a loop that misses its end stops here.
constexpr uint64_t kSmallBootLimit = 5000000;

// Linked once, on first use, and then shared by the tests, which must therefore treat it as
// read-only.
const test_image& small_image() {
  static const test_image image = image_for_kernel(sample_kernel(3000));
  return image;
}

struct cp0_case {
  const char* name;
  uint32_t status_in, status_out, config_in, config_out;
};
void PrintTo(const cp0_case& c, std::ostream* os) { *os << c.name; }

// Status must gain CU0 (0x10000000) and lose its low mode and interrupt-enable bits, while BEV and
// the interrupt mask survive: 0x0000ff13 becomes 0x1000ff00. Config gets 3 in its lowest three
// bits, whatever was there: 0x80008487 becomes 0x80008483. The last case checks that values
// already right are written back unchanged.
const cp0_case kCp0Cases[] = {
    {"after_reset", 0x00400004, 0x10400000, 0x80008482, 0x80008483},
    {"user_mode_exl_ie", 0x0000ff13, 0x1000ff00, 0x80008487, 0x80008483},
    {"bev_cu0_ie", 0x1040ff01, 0x1040ff00, 0x80008483, 0x80008483},
    {"already_set_up", 0x10000000, 0x10000000, 0x80008483, 0x80008483},
};

class StartupCp0 : public testing::TestWithParam<cp0_case> {};

TEST_P(StartupCp0, WritesTheControlRegistersOnceEachInOrder) {
  const cp0_case& c = GetParam();
  board::config cfg = traced();
  cfg.status = c.status_in;
  cfg.config0 = c.config_in;
  const board::result r = board::boot_elf(small_image().container, cfg);
  ASSERT_EQ(r.reason, board::end_reason::kernel_entry) << r.message;

  // In order: WatchLo, WatchHi, Cause, Status, Config, Count, Compare. The trace covers the whole
  // boot, so a later write by boot_main would raise the count above seven. The size is asserted
  // first because the loop indexes the trace.
  const uint32_t expected[7][2] = {{18, 0}, {19, 0}, {13, 0}, {12, c.status_out}, {16, c.config_out}, {9, 0}, {11, 0}};
  ASSERT_EQ(r.cp0_writes.size(), 7u) << "boot_main must not touch coprocessor 0";
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(r.cp0_writes[i].reg, expected[i][0]) << "write " << i;
    EXPECT_EQ(r.cp0_writes[i].sel, 0u) << "write " << i;
    EXPECT_EQ(r.cp0_writes[i].value, expected[i][1]) << std::hex << "write " << i;
    EXPECT_GE(r.cp0_writes[i].pc, kImageLoadAddr);
    EXPECT_LT(r.cp0_writes[i].pc, kImageLoadAddr + 0x100) << "only startup, at the load address";
  }
}

INSTANTIATE_TEST_SUITE_P(EntryValues, StartupCp0, testing::ValuesIn(kCp0Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The emulator has no hazards, so only the linked words can show the barriers.
TEST(Startup, StatusAndCompareWritesAreFollowedByEhbAndConfigByNop) {
  std::vector<std::pair<uint32_t, uint32_t>> next_after;  // (register written, next word)
  const std::vector<uint32_t> words = startup_words(small_image());
  // Stops one word early, since each match also reads the word behind it.
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    // In mtc0 the rd field names the coprocessor register that is written.
    const uint32_t reg = board::field_rd(words[i]);
    if (board::is_mtc0(words[i]) &&
        (reg == board::kCp0Status || reg == board::kCp0Config || reg == board::kCp0Compare))
      next_after.push_back({reg, words[i + 1]});
  }
  // The list is compared as a whole, so it also fixes the order of the three writes and that each
  // occurs once in startup.
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {board::kCp0Status, board::kEhbWord}, {board::kCp0Config, board::kNopWord}, {board::kCp0Compare, board::kEhbWord}};
  EXPECT_EQ(next_after, expected);
}

struct path_case {
  const char* name;
  bool moved;
};
void PrintTo(const path_case& c, std::ostream* os) { *os << c.name; }

// "moved" starts at the load address, from which startup copies the image; "in_place" starts where
// the image is linked, so there is nothing to copy.
const path_case kPaths[] = {{"moved", true}, {"in_place", false}};

class StartupRegisters : public testing::TestWithParam<path_case> {};

TEST_P(StartupRegisters, BootMainIsEnteredWithTheFirmwaresRegistersAndTheReturnPoint) {
  const test_image& image = small_image();
  const uint32_t startup_at = GetParam().moved ? kImageLoadAddr : kImageLinkBase;
  // The branch-and-link to the next instruction but one: ra is where startup runs.
  const std::vector<uint32_t> words = startup_words(image);
  // The word 0x04110001 at index i sets ra to its own address + 8, past the delay slot, which is
  // also its target. At index 10, for example, the return point is startup_at + 48. The search
  // must find it exactly once, or the expected ra below would be ambiguous.
  std::vector<uint32_t> return_points;
  for (size_t i = 0; i < words.size(); ++i)
    if (words[i] == 0x04110001) return_points.push_back(startup_at + 4 * uint32_t(i) + 8);  // bal .+8
  ASSERT_EQ(return_points.size(), 1u);

  board::config cfg;
  // Four different values, so that a lost or swapped argument shows up.
  cfg.a0 = 0x01234567, cfg.a1 = 0x89abcdef, cfg.a2 = 0, cfg.a3 = 0xffffffff;
  // The first snapshot is taken at startup's first instruction and holds the firmware's registers;
  // the second is taken on entry to boot_main. Comparing the two avoids assuming what the firmware
  // leaves in the registers that the test does not set.
  cfg.snapshot_at = {startup_at, image.linked.symbol("boot_main")};
  const board::result r = GetParam().moved ? board::boot_elf(image.container, cfg)
                                           : board::boot_flat(image.flat, kImageLinkBase, cfg);
  ASSERT_EQ(r.reason, board::end_reason::kernel_entry) << r.message;
  ASSERT_EQ(r.snapshots.size(), 2u);
  const uint32_t* firmware = r.snapshots[0].gpr;
  const uint32_t* at_main = r.snapshots[1].gpr;
  EXPECT_EQ(r.snapshots[1].pc, image.linked.symbol("boot_main"));
  EXPECT_EQ(firmware[4], cfg.a0);
  EXPECT_EQ(firmware[7], cfg.a3);
  // a0-a3, s0-s7, gp and fp.
  for (uint32_t n : {4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23, 28, 30})
    EXPECT_EQ(at_main[n], firmware[n]) << "register $" << n;
  EXPECT_EQ(at_main[29], image.layout.boot_stack_top - 16);
  // ra still holds the result of the branch-and-link, so startup must enter boot_main without
  // linking again. In the moved case it points into the image at the load address, not into the
  // copy.
  EXPECT_EQ(at_main[31], return_points[0]);
}

INSTANTIATE_TEST_SUITE_P(Paths, StartupRegisters, testing::ValuesIn(kPaths),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Startup, MovedImageGetsOnePairPerCopiedLineThenOneSync) {
  const test_image& image = small_image();
  const board::result r = board::boot_elf(image.container, traced());
  ASSERT_EQ(r.reason, board::end_reason::kernel_entry) << r.message;
  EXPECT_EQ(ops_of(r), concat(copy_pairs(image.layout), kernel_pairs(3000)));
  EXPECT_EQ(r.syncs, 1u);
  // The copy's operations come first and must be issued from below the link range, where the
  // original startup runs; those for the kernel come from the linked copy. Comparing each pc with
  // the index checks both halves in one loop.
  const size_t copy_ops = copy_pairs(image.layout).size();
  for (size_t i = 0; i < r.cache_ops.size(); ++i) {
    const bool from_startup = r.cache_ops[i].pc < image.layout.image_link_base;
    EXPECT_EQ(from_startup, i < copy_ops) << "op " << i;
  }
}

// startup's eight zero stores come first in the zero area, ascending, from its own code
// wherever it runs; boot_main then sets its words.
void expect_startup_zeroes(const std::vector<board::store>& zeroing, const test_image& image, uint32_t startup_at) {
  // The caller passes stores to the zero area only, in the order they were made. A failed
  // assertion here leaves just this helper, and the calling test goes on.
  const uint32_t startup_end = startup_at + image.linked.function_bytes.at("startup");
  ASSERT_GE(zeroing.size(), 8u);
  for (size_t i = 0; i < zeroing.size(); ++i) {
    const bool from_startup = zeroing[i].pc >= startup_at && zeroing[i].pc < startup_end;
    // Checked in both directions: the first eight stores must come from startup, and none of the
    // later ones may.
    EXPECT_EQ(from_startup, i < 8) << std::hex << "store at 0x" << zeroing[i].address << " from 0x" << zeroing[i].pc;
    if (i >= 8) continue;
    EXPECT_EQ(zeroing[i].address, image.layout.zero_area_start + 4 * i);
    EXPECT_EQ(zeroing[i].size, 4u);
    EXPECT_EQ(zeroing[i].value, 0u);
  }
}

// The small image's stream, padded behind its end (the decoder stops at the header's size
// and never reads the padding) so that payload_end lies at `offset` in its cache line.
test_image image_ending_at(uint32_t offset) {
  // Compresses the same kernel as small_image(), so what lies before the payload is the same and
  // payload_begin can be taken from there.
  std::vector<uint8_t> stream = compress_kernel(sample_kernel(3000), {});
  const uint32_t payload_begin = small_image().layout.payload_begin;  // the same code and messages
  // The subtraction may wrap, which does no harm because 32 divides the modulus. With
  // payload_begin 20 bytes into a line, a stream of 1000 bytes and `offset` 16, it adds 20 bytes:
  // 20 + 1020 = 1040, which is 16 past a line.
  stream.resize(stream.size() + (offset - payload_begin - stream.size()) % 32);
  return link_stream(stream);
}

class StartupCopy : public testing::TestWithParam<uint32_t> {};

TEST_P(StartupCopy, CopiesWholeLinesUpToTheNextLineAndZeroesTheWordsThere) {
  const test_image image = image_ending_at(GetParam());
  const image_layout& l = image.layout;
  const uint32_t payload_end = kImageLinkBase + uint32_t(image.flat.size());
  // Checks that the padding gave the wanted position; otherwise the case would test another
  // boundary than its name says.
  ASSERT_EQ(payload_end % 32, GetParam());
  // Rounds up to a whole line: an end at offset 1 adds the remaining 31 bytes, while an end at
  // offset 0 adds no line.
  const uint32_t link_end = (payload_end + 31) & ~31u;
  EXPECT_EQ(l.image_link_end, link_end);
  EXPECT_EQ(l.zero_area_start, link_end);

  board::config cfg = traced();
  // Watches the copied lines and the one line behind them, which holds exactly the eight zeroed
  // words.
  cfg.watch = {{kImageLinkBase, link_end}, {link_end, link_end + 32}};
  cfg.instruction_limit = kSmallBootLimit;
  const board::result r = board::boot_elf(image.container, cfg);
  ASSERT_EQ(r.reason, board::end_reason::kernel_entry) << r.message;
  EXPECT_EQ(ops_of(r), concat(line_pairs(kImageLinkBase, link_end - 32), kernel_pairs(3000)));
  EXPECT_EQ(r.syncs, 1u);

  std::vector<board::store> copy, zeroing;
  // Splits the trace at link_end, keeping the order within each part, since both parts are checked
  // for ascending addresses.
  for (const board::store& s : r.stores)
    (s.address < link_end ? copy : zeroing).push_back(s);
  ASSERT_EQ(copy.size(), (link_end - kImageLinkBase) / 4);
  for (size_t i = 0; i < copy.size(); ++i) {
    ASSERT_EQ(copy[i].address, kImageLinkBase + 4 * i) << "ascending, one word each";
    ASSERT_EQ(copy[i].size, 4u);
    ASSERT_EQ(copy[i].phase, board::phase_load_copy);
    // Compares only words that lie wholly in the image. When the payload ends inside a word or
    // line, the copy reads on past the flat image, and what it finds there is not fixed by this
    // test.
    if (4 * i + 4 <= image.flat.size()) {
      ASSERT_EQ(copy[i].value, image_word(image, 4 * i)) << "word " << i;
    }
  }
  expect_startup_zeroes(zeroing, image, kImageLoadAddr);
  // The load-copy phase must cover startup's eight zero stores and end before boot_main's first
  // store to the area. ErrorExits skips stores by this phase, so it depends on that limit.
  for (size_t i = 0; i < zeroing.size(); ++i) EXPECT_EQ(zeroing[i].phase == board::phase_load_copy, i < 8) << i;
}

INSTANTIATE_TEST_SUITE_P(PayloadEndInLine, StartupCopy, testing::Values(0u, 1u, 16u, 31u),
                         [](const auto& info) { return "at_" + std::to_string(info.param); });

// Starting at the link address must leave the image alone: no store below the zero area, no cache
// operation before the kernel's, and no sync. startup still has to zero its words, now running at
// the link base.
TEST(Startup, InPlaceStartCopiesNothingAndMaintainsNoCache) {
  const test_image& image = small_image();
  board::config cfg = traced();
  cfg.watch = {{image.layout.image_link_base, image.layout.image_link_end},
               {image.layout.zero_area_start, image.layout.zero_area_end}};
  const board::result r = board::boot_flat(image.flat, kImageLinkBase, cfg);
  ASSERT_EQ(r.reason, board::end_reason::kernel_entry) << r.message;
  EXPECT_EQ(ops_of(r), kernel_pairs(3000));
  EXPECT_EQ(r.syncs, 0u);
  for (const board::store& s : r.stores)
    EXPECT_GE(s.address, image.layout.zero_area_start) << std::hex << "store into the image at 0x" << s.address;
  expect_startup_zeroes(r.stores, image, kImageLinkBase);
  EXPECT_EQ(r.wire_bytes(), on_wire(kBanner + kDoneAndStart));
  EXPECT_EQ(r.sp, image.layout.boot_stack_top - 16);
}

TEST(Startup, StartAboveTheLinkRangeCopiesDownward) {
  const test_image& image = small_image();
  board::config cfg = traced();
  // 0x82000000 is the first address past 32 MiB, so the model needs more RAM to hold an image
  // there.
  cfg.ram_bytes = 64u << 20;
  const board::result r = board::boot_flat(image.flat, 0x82000000, cfg);
  ASSERT_EQ(r.reason, board::end_reason::kernel_entry) << r.message;
  // The expected operations are the same as for an image loaded below the link range: they depend
  // on the destination, not on the source.
  EXPECT_EQ(ops_of(r), concat(copy_pairs(image.layout), kernel_pairs(3000)));
  EXPECT_EQ(r.syncs, 1u);
  EXPECT_EQ(r.wire_bytes(), on_wire(kBanner + kDoneAndStart));
}

struct args_case {
  const char* name;
  uint32_t a0, a1, a2, a3;
};
void PrintTo(const args_case& c, std::ostream* os) { *os << c.name; }

const args_case kArgs[] = {
    {"zero", 0, 0, 0, 0},
    {"all_ones", 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff},
    {"mixed", 0x00000001, 0x80000000, 0xdeadbeef, 0x81800000},
};

class HandOff : public testing::TestWithParam<args_case> {};

// The arguments have to survive startup, boot_main and the decoder. The stack pointer must be the
// one boot_main was entered with, so its frame has been released by the time the kernel starts.
TEST_P(HandOff, KernelGetsTheFirmwareArgumentsAndTheFirstStackPointer) {
  const args_case& c = GetParam();
  board::config cfg;
  cfg.a0 = c.a0, cfg.a1 = c.a1, cfg.a2 = c.a2, cfg.a3 = c.a3;
  const board::result r = board::boot_elf(small_image().container, cfg);
  ASSERT_EQ(r.reason, board::end_reason::kernel_entry) << r.message;
  EXPECT_EQ(r.pc, kKernelLoadAddr);
  EXPECT_EQ(r.a0, c.a0);
  EXPECT_EQ(r.a1, c.a1);
  EXPECT_EQ(r.a2, c.a2);
  EXPECT_EQ(r.a3, c.a3);
  EXPECT_EQ(r.sp, small_image().layout.boot_stack_top - 16);
  EXPECT_EQ(r.wire_bytes(), on_wire(kBanner + kDoneAndStart));
  EXPECT_EQ(r.overruns, 0u);
}

INSTANTIATE_TEST_SUITE_P(Patterns, HandOff, testing::ValuesIn(kArgs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Console, LoaderSendsNothingWhileThePortIsBusy) {
  board::config cfg;
  // Two busy polls meet the first byte and three follow each store, so a loader that skipped the
  // wait would cause overruns.
  cfg.uart.busy_polls_at_start = 2;
  cfg.uart.busy_polls_after_store = 3;
  cfg.instruction_limit = kSmallBootLimit;
  const board::result r = board::boot_elf(small_image().container, cfg);
  ASSERT_EQ(r.reason, board::end_reason::kernel_entry) << r.message;
  EXPECT_EQ(r.wire_bytes(), on_wire(kBanner + kDoneAndStart));
  EXPECT_EQ(r.overruns, 0u);
  // Each store: the busy polls, then one that finds the port empty, before and after it.
  const unsigned stores = unsigned(r.thr_words.size());
  // After the two polls at the start, each store costs one ready poll before it, three busy ones
  // after it and one more that finds the port empty. Ten bytes would take 2 + 10 * 5 = 52 reads.
  EXPECT_EQ(r.lsr_reads, 2 + stores * (3 + 2));
}

class KernelWriteBack : public testing::TestWithParam<uint32_t> {};

TEST_P(KernelWriteBack, CoversExactlyTheKernelsLinesAndNothingIsWrittenElsewhere) {
  const uint32_t size = GetParam();
  const test_image image = image_for_kernel(sample_kernel(size, size));
  const image_layout& l = image.layout;
  const uint32_t ram_end = ram_end_address(32u << 20);
  // The flat image begins at the link base, so subtracting that base turns payload_begin into an
  // offset. The table's size depends on the lc and lp in the header found there.
  const uint32_t table_end = prob_table_end(l, read_stream_header({image.flat.begin() + (l.payload_begin - l.image_link_base), image.flat.end()}));
  board::config cfg = traced();
  // Everything but the kernel, the copy, the global words, the stack below its first
  // pointer and the probability table.
  cfg.watch = {{kCachedSegmentBase, kKernelLoadAddr},
               {kKernelLoadAddr + size, kImageLinkBase},
               {l.boot_stack_top - 16, l.boot_stack_top},
               {table_end, ram_end},
               {0xa0000000, 0xb8020000},
               {0xb8021000, 0xc0000000}};
  const board::result r = board::boot_elf(image.container, cfg);
  ASSERT_EQ(r.reason, board::end_reason::kernel_entry) << r.message;
  EXPECT_EQ(ops_of(r), concat(copy_pairs(l), kernel_pairs(size)));
  // The watched ranges are those the loader must leave alone, so any recorded store is a failure,
  // reported with its address and the pc it came from.
  for (const board::store& s : r.stores)
    ADD_FAILURE() << std::hex << "store of " << s.size << " at 0x" << s.address << " from 0x" << s.pc;
}

// The sizes straddle line boundaries: 1 and 32 bytes need one line, 33 need two, and 300001 need
// 9376, the last for a single byte.
INSTANTIATE_TEST_SUITE_P(Sizes, KernelWriteBack, testing::Values(1u, 32u, 33u, 300001u),
                         [](const auto& info) { return "bytes_" + std::to_string(info.param); });

// A stream's header with its data, patched into the shape a case needs.
std::vector<uint8_t> stream_for(uint32_t kernel_bytes, const encoder_settings& s = {}) {
  // The seed is fixed, so calls with the same size and settings give the same stream.
  return compress_kernel(sample_kernel(kernel_bytes, 7), s);
}
// Overwrites the leading bytes and keeps the compressed data behind them. The copy does not grow
// the vector, so the stream must be at least as long as the header.
std::vector<uint8_t> with_header(std::vector<uint8_t> stream, const std::vector<uint8_t>& header) {
  std::copy(header.begin(), header.end(), stream.begin());
  return stream;
}

// One stream and all that the boot should show for it. The text is split at the final message
// because the state test takes a snapshot when that message begins.
struct exit_case {
  const char* name;
  std::vector<uint8_t> stream;
  std::string before_ending;  // after the banner, before the message that ends the boot
  std::string ending;         // that message; kHalt follows it when the loader halts
  board::end_reason reason;
  bool decoder_runs;
  uint32_t written_back;  // kernel bytes whose lines are written back; 0 for none
  std::string wire() const {
    return on_wire(kBanner + before_ending + ending + (reason == board::end_reason::halt ? kHalt : ""));
  }
};
void PrintTo(const exit_case& c, std::ostream* os) { *os << c.name; }

std::vector<exit_case> exit_cases() {
  using board::end_reason;
  const std::string decompressing = "Decompressing kernel... ";
  const std::string failed = "failed, data error!\n";
  const std::string done = "done!\nStarting kernel at 80060000...\n\n";
  const std::string bad_size = "Bad kernel size!\n";
  const std::string bad_properties = "Incorrect LZMA stream properties!\n";
  const std::string no_room = "Tables exceed RAM!\n";
  const std::string too_short = "Stream too short!\n";
  const std::vector<uint8_t> good = stream_for(4000);
  // Cases that go on to decode pass lc 1, lp 2, pb 2, which must match how the stream was encoded;
  // only the size is meant to differ.
  auto header = [](uint32_t lc, uint32_t lp, uint32_t pb, uint64_t size) {
    return make_stream_header(lc, lp, pb, 8 << 20, size);
  };
  auto with_properties = [](std::vector<uint8_t> s, uint8_t p) {
    s[0] = p;
    return s;
  };
  auto first = [&](size_t bytes) { return std::vector<uint8_t>(good.begin(), good.begin() + bytes); };
  std::vector<uint8_t> damaged = good;
  // Byte 13 is the range coder's leading zero and stays as it is; 14 to 17 are the four bytes of
  // its first code value.
  for (int i = 14; i < 18; ++i) damaged[i] = 0xff;  // the first symbol decodes as a match
  // These streams end by their marker after 4000 bytes although the header promises more. The
  // loader still reports success, and it writes back as many bytes as the header states, not as
  // many as were decoded.
  encoder_settings marker;
  marker.end_marker = true;
  encoder_settings lc3;
  lc3.lc = 3, lc3.lp = 0;
  // The properties byte is (pb * 5 + lp) * 9 + lc, so its largest valid value is (4 * 5 + 4) * 9 +
  // 8 = 224, and 225 is the first to be refused. Sizes are judged by their low 32 bits: 2^32 +
  // 4000 boots as 4000, while all ones is still too large.
  return {
      {"properties_225", with_properties(good, 225), "", bad_properties, end_reason::halt, false, 0},
      {"properties_255", with_properties(good, 255), "", bad_properties, end_reason::halt, false, 0},
      // 224 passes the properties test; its 12.6 MB table then cannot fit in 32 MiB.
      {"properties_224", with_properties(good, 224), "", no_room, end_reason::halt, false, 0},
      {"lc3_lp0_pb2", stream_for(4000, lc3), decompressing, done, end_reason::kernel_entry, true, 4000},
      {"cut_after_header", first(13), decompressing, failed, end_reason::halt, true, 0},
      {"cut_in_half", first(good.size() / 2), decompressing, failed, end_reason::halt, true, 0},
      {"damaged_data", damaged, decompressing, failed, end_reason::halt, true, 0},
      {"early_end_marker", with_header(stream_for(4000, marker), header(1, 2, 2, 9000)), decompressing, done,
       end_reason::kernel_entry, true, 9000},
      {"largest_size_early_end_marker", with_header(stream_for(4000, marker), header(1, 2, 2, kKernelSizeMax)),
       decompressing, done, end_reason::kernel_entry, true, kKernelSizeMax},
      {"high_size_bits_ignored", with_header(good, header(1, 2, 2, (1ull << 32) + 4000)), decompressing, done,
       end_reason::kernel_entry, true, 4000},
      {"stream_of_12_bytes", first(12), "", too_short, end_reason::halt, false, 0},
      {"size_zero", with_header(good, header(1, 2, 2, 0)), "", bad_size, end_reason::halt, false, 0},
      {"size_one_past_loader", with_header(good, header(1, 2, 2, kKernelSizeMax + 1)), "", bad_size,
       end_reason::halt, false, 0},
      {"size_unknown", with_header(good, header(1, 2, 2, ~0ull)), "", bad_size, end_reason::halt, false, 0},
      {"table_beyond_ram", with_header(good, header(8, 4, 0, 4000)), "", no_room, end_reason::halt, false, 0},
      // Two faults: the first check in the header's order speaks.
      {"stream_of_12_bytes_properties_255", with_properties(first(12), 255), "", too_short, end_reason::halt, false, 0},
      {"properties_225_size_zero", with_properties(with_header(good, header(1, 2, 2, 0)), 225), "",
       bad_properties, end_reason::halt, false, 0},
      {"size_unknown_table_beyond_ram", with_header(good, header(8, 4, 0, ~0ull)), "", bad_size,
       end_reason::halt, false, 0},
  };
}

class ErrorExits : public testing::TestWithParam<exit_case> {};

TEST_P(ErrorExits, PrintTheirMessagesInOrderAndStopBeforeWhatTheyGuard) {
  const exit_case& c = GetParam();
  const test_image image = link_stream(c.stream);
  const image_layout& l = image.layout;
  board::config cfg = traced();
  // Watches all of cached RAM, so that a store outside the allowed regions cannot go unseen.
  cfg.watch = {{kCachedSegmentBase, ram_end_address(cfg.ram_bytes)}};
  const board::result r = board::boot_elf(image.container, cfg);
  ASSERT_EQ(r.reason, c.reason) << r.message;
  EXPECT_EQ(r.wire_bytes(), c.wire());
  std::vector<op> expected = copy_pairs(l);
  // A refused or failed stream must leave no operations beyond the copy's, so nothing is added
  // when written_back is 0.
  if (c.written_back) expected = concat(expected, kernel_pairs(c.written_back));
  EXPECT_EQ(ops_of(r), expected);

  // After the copy: the global words and the stack always; the table and the kernel
  // region only once decoding has begun.
  auto inside = [](const board::store& s, uint64_t begin, uint64_t end) {
    // The store must lie wholly inside; one that starts in the region and runs over its end does
    // not count.
    return s.address >= begin && s.address + s.size <= end;
  };
  // Both regions start out empty, so for a stream refused before decoding any store to the table
  // or the kernel fails the test.
  uint64_t table_end = l.prob_table_base, kernel_end = kKernelLoadAddr;
  if (c.decoder_runs) {
    const stream_header h = read_stream_header(c.stream);
    table_end += prob_table_bytes(h.lc, h.lp);
    // Keeps the low 32 bits of the size, as the loader does; otherwise the high_size_bits_ignored
    // case would allow stores far beyond its 4000 bytes.
    kernel_end += uint32_t(h.kernel_bytes);
  }
  for (const board::store& s : r.stores) {
    if (s.phase == board::phase_load_copy) continue;
    EXPECT_TRUE(inside(s, l.zero_area_start, l.boot_stack_top - 16) ||
                inside(s, l.prob_table_base, table_end) || inside(s, kKernelLoadAddr, kernel_end))
        << std::hex << "store of " << s.size << " at 0x" << s.address << " from 0x" << s.pc;
  }
}

// lzma_decode(), as the C++ ABI names it.
const char kDecoderSymbol[] = "_Z11lzma_decodev";

// The loader's eight global words, in the order of loader_globals.
enum global_word { left, cursor, lc, lp, pb, probs, kernel_size, kernel_load_addr, global_words };
// Indexed by global_word, so the names must stay in the order of the enumerators.
const char* const kGlobalWordNames[global_words] = {"payload_left", "payload_cursor", "lc", "lp", "pb",
                                                     "probs", "kernel_size", "kernel_load_addr"};

std::vector<uint32_t> global_words_of(const board::register_snapshot& s) {
  std::vector<uint32_t> words;
  // Reads the first memory range of the snapshot, so the configuration must ask for the global
  // words as its first entry in snapshot_memory.
  const std::vector<uint8_t>& m = s.memory.at(0);
  for (size_t at = 0; at + 4 <= m.size(); at += 4)
    words.push_back(uint32_t(m[at]) << 24 | uint32_t(m[at + 1]) << 16 | uint32_t(m[at + 2]) << 8 | m[at + 3]);
  return words;
}

void expect_words(const std::vector<uint32_t>& seen, const std::vector<uint32_t>& expected, const char* when,
                  std::vector<global_word> unchecked = {}) {
  // The size is checked before the loop indexes by word, and it also catches a snapshot range of
  // the wrong length.
  ASSERT_EQ(seen.size(), size_t(global_words));
  for (int w = 0; w < global_words; ++w)
    if (std::find(unchecked.begin(), unchecked.end(), w) == unchecked.end())
      EXPECT_EQ(seen[w], expected[w]) << kGlobalWordNames[w] << " " << when;
}

// The words are memory that nothing reads between boot_main's stores, so only what they
// hold where other code can read them is the loader's: when the decoder is entered, and
// when the message that ends the boot goes out on the wire.
TEST_P(ErrorExits, LeaveTheHeadersStateForTheDecoderAndAtTheirMessage) {
  const exit_case& c = GetParam();
  const test_image image = link_stream(c.stream);
  const image_layout& l = image.layout;
  board::config cfg;
  cfg.snapshot_at = {image.linked.symbol(kDecoderSymbol)};
  // The length of the text on the wire before the ending gives the store to stop at. It has to be
  // measured after on_wire(), because each added carriage return is a store too, and the plain
  // length would stop inside the earlier text.
  cfg.snapshot_at_thr_store = {unsigned(on_wire(kBanner + c.before_ending).size())};
  cfg.snapshot_memory = {{l.zero_area_start, l.zero_area_start + 4 * global_words}};
  const board::result r = board::boot_elf(image.container, cfg);
  ASSERT_EQ(r.reason, c.reason) << r.message;
  ASSERT_EQ(r.wire_bytes(), c.wire());
  ASSERT_EQ(r.snapshots.size(), c.decoder_runs ? 2u : 1u);

  const uint32_t length = uint32_t(c.stream.size());
  // Begins with all words zero and fills in what the loader should have set by then, so a word
  // written too early also fails.
  std::vector<uint32_t> expected(global_words, 0);  // startup's zeroes
  expected[kernel_load_addr] = kKernelLoadAddr;
  expected[cursor] = l.payload_begin;
  expected[left] = length;
  // With 12 bytes the header is not consumed: the cursor stays at payload_begin, 12 bytes are left
  // and kernel_size is still zero. With exactly 13 the cursor moves past the header and nothing is
  // left.
  if (length >= kStreamHeaderBytes) {
    const stream_header h = read_stream_header(c.stream);
    expected[cursor] += kStreamHeaderBytes;
    expected[left] -= kStreamHeaderBytes;
    expected[kernel_size] = uint32_t(h.kernel_bytes);  // set before any check of the header
    // For a refused header these three words are expected to be zero, even when its properties are
    // valid and its size is what fails.
    if (c.decoder_runs) expected[lc] = h.lc, expected[lp] = h.lp, expected[pb] = h.pb;
  }
  if (c.decoder_runs) {
    EXPECT_EQ(r.snapshots[0].pc, image.linked.symbol(kDecoderSymbol));
    // probs is left out here, as its value on entry to the decoder is not fixed; by the final
    // message it must hold the table's base.
    expect_words(global_words_of(r.snapshots[0]), expected, "when the decoder is entered", {probs});
    expected[probs] = l.prob_table_base;
  }
  const std::string at_ending = "at \"" + c.ending.substr(0, c.ending.find('\n')) + "\"";
  // The last snapshot is the one at the final message, whether or not one at the decoder came
  // before it.
  expect_words(global_words_of(r.snapshots.back()), expected, at_ending.c_str());
}

INSTANTIATE_TEST_SUITE_P(Streams, ErrorExits, testing::ValuesIn(exit_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
