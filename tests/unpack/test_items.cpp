// Item by item: streams from the test encoder that hold exactly the items under test.
#include <gtest/gtest.h>

#include <string>

#include "decode_harness.h"
#include "item_streams.h"

namespace {

constexpr lzma_properties lc3_pb2{3, 0, 2};

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<lzma_item> literals(const std::string& s) {
  std::vector<lzma_item> items;
  for (char c : s) items.push_back(lit(static_cast<uint8_t>(c)));
  return items;
}

std::vector<lzma_item> operator+(std::vector<lzma_item> a, const std::vector<lzma_item>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct item_case {
  const char* name;
  std::vector<lzma_item> items;
  int64_t header_size;               // -1: the size the items produce
  decode_outcome outcome;
  std::vector<uint8_t> written;      // the region's bytes before the untouched rest
};

// Keeps the case name, not a byte dump, in the names CTest shows.
void PrintTo(const item_case& c, std::ostream* os) { *os << c.name; }

// Every cell starts at the fill value, and a decoder that takes a wrong cell in one place
// only keeps it just as the encoder keeps the right one, so it decodes the same bits. The
// trained cases repeat a run of items that also uses the cells such a fault would take (or
// the state it would move to) in their own role: after the first runs those cells hold other
// values than the right ones, and a wrong cell or a wrong state decodes a different byte.
constexpr int training_runs = 3;  // before the run under test
item_case trained(const char* name, const std::vector<lzma_item>& items,
                  const std::vector<uint8_t>& written) {
  item_case c{name, {}, -1, decode_done, {}};
  for (int run = 0; run <= training_runs; ++run) {
    c.items = c.items + items;
    c.written.insert(c.written.end(), written.begin(), written.end());
  }
  return c;
}

class Items : public ::testing::TestWithParam<item_case> {};

TEST_P(Items, DecodeAsExpected) {
  const item_case& c = GetParam();
  const item_stream s = make_item_stream(lc3_pb2, c.items, c.header_size);
  const decode_run run = run_stream(s.stream);
  EXPECT_EQ(run.outcome, c.outcome);
  EXPECT_EQ(run.region, expected_region(c.written, run.region.size()));
  EXPECT_TRUE(run.guards_intact);
  EXPECT_TRUE(run.globals_intact);
}

const item_case item_cases[] = {
    {"first_item_match", {match(0, 2)}, 4, decode_data_error, {}},
    {"first_item_long_rep0", {rep(0, 2)}, 4, decode_data_error, {}},
    {"first_item_long_rep3", {rep(3, 3)}, 4, decode_data_error, {}},
    {"first_item_short_rep", {short_rep()}, 4, decode_data_error, {}},
    {"distance_reaches_first_byte", literals("abc") + std::vector<lzma_item>{match(2, 2)}, -1,
     decode_done, bytes("abcab")},
    {"distance_one_before_first_byte", literals("abc") + std::vector<lzma_item>{match(3, 2)}, 10,
     decode_data_error, bytes("abc")},
    {"long_rep1_after_one_match_is_initial_distance_0",
     literals("abcd") + std::vector<lzma_item>{match(1, 2), rep(1, 2)}, -1, decode_done,
     bytes("abcdcdd" "d")},
    {"overlapping_copy_repeats_the_distance", literals("abc") + std::vector<lzma_item>{match(2, 7)},
     -1, decode_done, bytes("abcabcabca")},
    {"distance_zero_repeats_the_last_byte", literals("A") + std::vector<lzma_item>{match(0, 5)}, -1,
     decode_done, bytes("AAAAAA")},
    {"short_rep_after_literal_copies_the_last_byte", literals("xy") + std::vector<lzma_item>{short_rep()},
     -1, decode_done, bytes("xyy")},
    // The short repeat's state after a literal is followed by a literal; its state after a
    // match, and the long repeat's, by a match. A wrong one reads a cell trained the other way.
    trained("short_reps_after_a_literal_and_after_a_match",
            {lit('x'), short_rep(), lit('y'), rep(0, 3), match(0, 3), short_rep(), match(0, 2)},
            bytes("xxyyyyyyyyyy")),
    {"matched_literal_agreeing_in_every_bit",
     literals("hello ") + std::vector<lzma_item>{match(5, 3), lit('l'), lit('o')}, -1, decode_done,
     bytes("hello hello")},
    // The plain 0xE1 after 'b' trains the plain cells that the last seven bits of the matched
    // one must read, not the matched cells that a decoder still in matched mode would read.
    trained("matched_literal_differing_in_the_first_bit",
            literals("b\xE1" "ab") + std::vector<lzma_item>{match(1, 2), lit(0xE1), lit(0x01)},
            {'b', 0xE1, 'a', 'b', 'a', 'b', 0xE1, 0x01}),
    {"end_marker_first", {end_marker()}, 10, decode_done, {}},
    {"end_marker_before_header_size", literals("abc") + std::vector<lzma_item>{end_marker()}, 8,
     decode_done, bytes("abc")},
    {"end_marker_ends_decoding_before_more_items",
     literals("abcd") + std::vector<lzma_item>{end_marker(), lit('e')}, 8, decode_done,
     bytes("abcd")},
    {"end_marker_after_header_size_is_not_read",
     literals("abc") + std::vector<lzma_item>{end_marker()}, -1, decode_done, bytes("abc")},
    {"header_size_cuts_a_copy", literals("ab") + std::vector<lzma_item>{match(1, 200)}, 7,
     decode_done, bytes("abababa")},
    {"header_size_zero_decodes_nothing", literals("abc"), 0, decode_done, {}},
    {"end_marker_with_header_size_zero", {end_marker()}, 0, decode_done, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Items, ::testing::ValuesIn(item_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Matches at distances 1, 2, 3, 4 leave rep0..rep3 at distances 4, 3, 2, 1. Each long
// repeat (and the short repeat) is followed by a long rep of every index in turn, whose copy
// shows which distance that index holds afterwards.
TEST(Items, RepeatDistancesAfterFourMatches) {
  const std::vector<lzma_item> prefix = literals("0123456789ABCDEF") +
      std::vector<lzma_item>{match(1, 2), lit('g'), match(2, 2), lit('h'), match(3, 2), lit('i'),
                             match(4, 2), lit('j')};
  struct shuffle {
    const char* name;
    lzma_item item;
    uint32_t copied_from;        // distance of the item's own copy
    uint32_t distances_after[4];  // rep0..rep3 afterwards
  } shuffles[] = {
      {"rep0", rep(0, 2), 4, {4, 3, 2, 1}},
      {"short_rep", short_rep(), 4, {4, 3, 2, 1}},
      {"rep1", rep(1, 2), 3, {3, 4, 2, 1}},
      {"rep2", rep(2, 2), 2, {2, 4, 3, 1}},
      {"rep3", rep(3, 2), 1, {1, 4, 3, 2}},
  };
  // Reference output with explicit distances, independent of any repeat bookkeeping.
  auto copy = [](std::vector<uint8_t>& out, uint32_t distance, uint32_t len) {
    for (uint32_t i = 0; i < len; ++i) out.push_back(out[out.size() - distance - 1]);
  };
  std::vector<uint8_t> base = bytes("0123456789ABCDEF");
  copy(base, 1, 2), base.push_back('g'), copy(base, 2, 2), base.push_back('h');
  copy(base, 3, 2), base.push_back('i'), copy(base, 4, 2), base.push_back('j');

  for (const shuffle& s : shuffles) {
    for (uint32_t index = 0; index < 4; ++index) {
      SCOPED_TRACE(std::string(s.name) + " then rep" + std::to_string(index));
      std::vector<lzma_item> items = prefix + std::vector<lzma_item>{s.item, lit('k'), rep(index, 3)};
      std::vector<uint8_t> want = base;
      copy(want, s.copied_from, s.item.kind == lzma_item::short_rep ? 1 : 2);
      want.push_back('k');
      copy(want, s.distances_after[index], 3);

      const item_stream st = make_item_stream(lc3_pb2, items, static_cast<int64_t>(want.size()));
      const decode_run run = run_stream(st.stream);
      EXPECT_EQ(run.outcome, decode_done);
      EXPECT_EQ(run.region, want);
    }
  }
}

// With nothing to decode only the five start bytes are needed.
TEST(Items, HeaderSizeZeroNeedsTheStartBytesOnly) {
  const item_stream s = make_item_stream(lc3_pb2, literals("abc"), 0);
  EXPECT_EQ(run_stream_prefix(s.stream, 4).outcome, decode_data_error);
  EXPECT_EQ(run_stream_prefix(s.stream, 5).outcome, decode_done);
}

// A one-byte kernel coded as one literal needs a sixth byte: for 0x00 and 0x01 the ninth
// bit needs it, for the rest the final check does.
TEST(Items, OneByteKernelNeedsSixBytes) {
  for (uint32_t value = 0; value < 256; ++value) {
    SCOPED_TRACE(value);
    const item_stream s = make_item_stream(lc3_pb2, {lit(static_cast<uint8_t>(value))});
    ASSERT_GE(s.coded.data.size(), 6u);
    EXPECT_EQ(run_stream_prefix(s.stream, 5).outcome, decode_data_error);
    const decode_run six = run_stream_prefix(s.stream, 6);
    EXPECT_EQ(six.outcome, decode_done);
    EXPECT_EQ(six.region, std::vector<uint8_t>{static_cast<uint8_t>(value)});
  }
}

// The input ending right after the last byte the items need: done when the range then is
// 2^24 or more, otherwise the final check wants the byte the next normalisation would read.
TEST(Items, FinalCheckWantsTheNextByteOnlyWhenTheRangeIsLow) {
  bool seen[2] = {false, false};
  for (uint32_t n = 1; n < 40 && !(seen[0] && seen[1]); ++n) {
    std::vector<lzma_item> items;
    for (uint32_t i = 0; i < n; ++i) items.push_back(lit(static_cast<uint8_t>('a' + i % 3)));
    const item_stream s = make_item_stream(lc3_pb2, items);
    const size_t need = s.coded.bytes_needed;
    const bool low = s.coded.last_bit_needs_byte;
    SCOPED_TRACE("literals " + std::to_string(n) + (low ? ", range low" : ", range high"));
    seen[low] = true;
    const decode_run full = run_stream_prefix(s.stream, need);
    EXPECT_EQ(full.outcome, decode_done);
    EXPECT_EQ(full.region, s.coded.output);
    const decode_run short_by_one = run_stream_prefix(s.stream, need - 1);
    EXPECT_EQ(short_by_one.outcome, decode_data_error);
    // With a low range every item was decoded and written before the final check failed.
    if (low) EXPECT_EQ(short_by_one.region, s.coded.output);
  }
  EXPECT_TRUE(seen[0] && seen[1]);
}

}  // namespace
