// The range decoder's operations on hand-set states.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "range_decoder.h"

namespace {

// With the default arguments in_pos and in_end are both null, so the decoder has no input left.
// The tests that rely on this use ranges that stay at 2^24 or more, so no byte is asked for.
range_decoder fresh(u32 code, const u8* input = nullptr, u32 count = 0) {
  range_decoder rc;
  rc.range = 0xFFFFFFFFu;
  rc.code = code;
  rc.in_pos = input;
  rc.in_end = input + count;
  return rc;
}

// The bound is (range >> 11) * cell = 0x1FFFFF * 1024 = 0x7FFFFC00. A code below it gives bit 0
// and the cell gains (2048 - 1024) >> 5 = 32; a code equal to it already gives bit 1, the bound
// leaves both code and range, and the cell loses 1024 >> 5 = 32.
TEST(RangeDecoder, FirstBitOnAFreshDecoder) {
  const struct {
    const char* name;
    u32 code;
    u32 bit, range, code_after, cell_after;
  } cases[] = {
      {"below_bound", 0x7FFFFBFF, 0, 0x7FFFFC00, 0x7FFFFBFF, 1056},
      {"at_bound", 0x7FFFFC00, 1, 0x800003FF, 0, 992},
      {"above_bound", 0x80000000, 1, 0x800003FF, 0x400, 992},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    range_decoder rc = fresh(c.code);
    u32 cell = 1024;
    EXPECT_EQ(rc_decode_bit(rc, cell), c.bit);
    EXPECT_EQ(rc.range, c.range);
    EXPECT_EQ(rc.code, c.code_after);
    EXPECT_EQ(cell, c.cell_after);
  }
}

// The shift by 5 rounds small steps to nothing: 31 >> 5 is 0, so 31 cannot fall further and 2017,
// which is 31 short of 2048, cannot rise. The opposite step is 2017 >> 5 = 63, giving 94 and 1954.
TEST(RangeDecoder, CellUpdatesAtTheLimits) {
  const struct {
    const char* name;
    u32 cell, code, cell_after;
  } cases[] = {
      {"31_after_1", 31, 0xFFFFFFF0, 31},    {"31_after_0", 31, 0, 94},
      {"2017_after_0", 2017, 0, 2017},       {"2017_after_1", 2017, 0xFFFFFFF0, 1954},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    range_decoder rc = fresh(c.code);
    u32 cell = c.cell;
    ASSERT_NE(rc_decode_bit(rc, cell), rc_no_input);
    EXPECT_EQ(cell, c.cell_after);
  }
}

// Every cell value the model can reach, through every way tree bits are decoded: the walk
// that keeps an offset, and then, on the host, the bit that also picks the value of the next
// cell from the two it was given, or, on the board, the walk that keeps its cell's address
// (from cell 1 of a tree placed at cells_c).
TEST(RangeDecoder, TreeStepUpdatesCellsAsASingleBit) {
  for (u32 p = 31; p <= 2017; ++p) {
    // Code 0 gives bit 0 for every p and 0xFFFFFFFE, the largest code below the range, gives bit
    // 1. The middle code changes sides within the loop: bit 1 up to p = 512, bit 0 from 513.
    for (u32 code : {0u, 0x3FFFFFFFu, 0xFFFFFFFEu}) {
      range_decoder a = fresh(code), b = fresh(code), c = fresh(code);
      u32 cell_a = p, cells_b[2] = {0, p}, m = sizeof(u32);  // cell 1, as a byte offset
      const u32 bit = rc_decode_bit(a, cell_a);
      ASSERT_EQ(rc_decode_bit_into(b, cells_b, m), rc_ok);
      ASSERT_EQ(m, (2 + bit) * sizeof(u32));
      ASSERT_EQ(cells_b[1], cell_a);
      ASSERT_EQ(a.range, b.range);
      ASSERT_EQ(a.code, b.code);
#if RC_TREE_BITS_WITH_SELECTS
      u32 cell_c = p, value = p;
      // Two different values, so that picking the wrong one of the pair shows.
      const u32 next[2] = {111, 222};
      ASSERT_EQ(rc_decode_bit_ahead(c, &cell_c, value, &next[0], &next[1]), bit);
      ASSERT_EQ(value, next[bit]);
      ASSERT_EQ(cell_c, cell_a);
#else
      // The tree starts one element in, so its cell 1 is cells_c[2] and base - 4 still points into
      // the array. Twice the address of cell 1 is 2 * base + 8; less base that is cell 2, less
      // base - 4 it is cell 3.
      u32 cells_c[4] = {0, 0, p, 0};
      u8* const base = reinterpret_cast<u8*>(cells_c + 1);
      u8* cell = base + sizeof(u32);
      ASSERT_EQ(rc_decode_bit_walk(c, cell, base, base - sizeof(u32)), rc_ok);
      ASSERT_EQ(cell, base + (2 + bit) * sizeof(u32));
      ASSERT_EQ(cells_c[2], cell_a);
#endif
      ASSERT_EQ(c.range, a.range);
      ASSERT_EQ(c.code, a.code);
    }
  }
}

TEST(RangeDecoder, NormalisationReadsOnlyBelowTwoToThe24) {
  // A heap block of exactly one byte lets ASan catch a read beyond it.
  std::unique_ptr<u8[]> input(new u8[1]{0xAB});
  range_decoder rc = fresh(0x00123456, input.get(), 1);
  rc.range = 0x01000000;
  EXPECT_EQ(rc_normalize(rc), rc_ok);
  EXPECT_EQ(rc.in_pos, input.get());
  rc.range = 0x00FFFFFF;
  EXPECT_EQ(rc_normalize(rc), rc_ok);
  EXPECT_EQ(rc.range, 0xFFFFFF00u);
  EXPECT_EQ(rc.code, 0x123456ABu);
  EXPECT_EQ(rc.in_pos, input.get() + 1);
  // The single byte is used up now, so the same low range must report missing input and leave
  // in_pos at the end.
  rc.range = 0x00FFFFFF;
  EXPECT_EQ(rc_normalize(rc), rc_no_input);
  EXPECT_EQ(rc.in_pos, input.get() + 1);
}

// Half of 0xFFFFFFFF is 0x7FFFFFFF, equal to the code: equality counts as 1, and subtracting the
// half leaves code 0.
TEST(RangeDecoder, DirectBitAtTheHalvedRangeIsOne) {
  range_decoder rc = fresh(0x7FFFFFFF);
  EXPECT_EQ(rc_decode_direct_bits(rc, 1), 1u);
  EXPECT_EQ(rc.code, 0u);
  EXPECT_EQ(rc.range, 0x7FFFFFFFu);
}

// Forward, 0xAFFFFC00 less the first bound leaves 0x30000000 (bit 1), which is below the next
// bound 0x40000000 (bit 0) and not below the third, 0x20000000 (bit 1). Reverse trees walk the
// cells the same way but take the first bit as the lowest, so 1, 1, 0 is 3.
TEST(RangeDecoder, TreesVisitTheirCellsInOrder) {
  // Codes chosen so that with all cells at 1024 the bits come out as named.
  const struct {
    const char* name;
    bool reverse;
    u32 code, value;
    std::vector<u32> visited;
  } cases[] = {
      {"forward_1_0_1", false, 0xAFFFFC00, 5, {1, 3, 6}},
      {"reverse_1_1_0", true, 0xCFFFFC00, 3, {1, 3, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    range_decoder rc = fresh(c.code);
    u32 tree[8];
    for (u32& cell : tree) cell = 1024;
    const u32 value = c.reverse ? rc_decode_reverse_bit_tree(rc, tree, 3) : rc_decode_bit_tree(rc, tree, 3);
    EXPECT_EQ(value, c.value);
    // A child's index is larger than its parent's, so this ascending scan also lists the cells in
    // the order of the walk.
    std::vector<u32> changed;
    for (u32 i = 0; i < 8; ++i)
      if (tree[i] != 1024) changed.push_back(i);
    EXPECT_EQ(changed, c.visited);
  }
}

TEST(RangeDecoder, InitNeedsFiveBytes) {
  const u8 bytes[5] = {0x99, 0x01, 0x02, 0x03, 0x04};
  for (u32 count = 0; count <= 5; ++count) {
    SCOPED_TRACE(count);
    // Sized to count, so a read past a short input leaves the allocation.
    std::unique_ptr<u8[]> input(new u8[count]);
    for (u32 i = 0; i < count; ++i) input[i] = bytes[i];
    range_decoder rc;
    const u32 result = rc_init(rc, input.get(), count);
    if (count < 5) {
      EXPECT_EQ(result, rc_no_input);
      EXPECT_EQ(rc.in_pos, input.get() + count);
    } else {
      EXPECT_EQ(result, rc_ok);
      EXPECT_EQ(rc.code, 0x01020304u);  // the first byte is shifted out
      EXPECT_EQ(rc.range, 0xFFFFFFFFu);
    }
  }
}

TEST(RangeDecoder, FinalCheck) {
  std::unique_ptr<u8[]> input(new u8[1]{0});
  const struct {
    const char* name;
    u32 range, bytes_left, result;
  } cases[] = {
      {"low_range_no_byte", 0x00FFFFFF, 0, rc_no_input},
      {"low_range_one_byte", 0x00FFFFFF, 1, rc_ok},
      {"range_at_2_24_no_byte", 0x01000000, 0, rc_ok},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    range_decoder rc = fresh(0, input.get(), 1);
    rc.in_pos = rc.in_end - c.bytes_left;
    rc.range = c.range;
    EXPECT_EQ(rc_final_check(rc), c.result);
    // The check only looks at whether a byte remains; it must not consume it.
    EXPECT_EQ(rc.in_pos, rc.in_end - c.bytes_left);
  }
}

}  // namespace
