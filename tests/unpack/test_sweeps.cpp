// Sweeps over one small stream: every prefix of its data, and every single-bit flip.
#include <gtest/gtest.h>

#include <string>

#include "decode_harness.h"
#include "item_streams.h"
#include "sample_data.h"

namespace {

constexpr lzma_properties sweep_props{3, 0, 2};

// Region holds a prefix of `output` followed by untouched bytes.
bool is_written_prefix(const std::vector<uint8_t>& region, const std::vector<uint8_t>& output) {
  size_t n = 0;
  while (n < region.size() && region[n] == output[n]) ++n;
  for (size_t i = n; i < region.size(); ++i)
    if (region[i] != region_fill) return false;
  return true;
}

item_stream sweep_stream() {
  std::vector<uint8_t> data = sample_text(300);
  const std::vector<uint8_t> code = sample_mips_code(200);
  data.insert(data.end(), code.begin(), code.end());
  return make_item_stream(sweep_props, find_items(data));
}

// 68 KB in a few items, then matches far enough back for 9 and 11 direct bits.
item_stream far_match_stream() {
  std::vector<lzma_item> items = {lit('a'), lit('b')};
  for (int i = 0; i < 250; ++i) items.push_back(match(1, 273));
  items.insert(items.end(), {lit('c'), match(20000, 5), lit('d'), match(66000, 3), rep(1, 2)});
  return make_item_stream(sweep_props, items);
}

struct sweep_case {
  const char* name;
  item_stream (*make)();
};
void PrintTo(const sweep_case& c, std::ostream* os) { *os << c.name; }

class Sweeps : public ::testing::TestWithParam<sweep_case> {};

// Data error exactly when the input ends before a byte the decoder needs; ASan (the data
// ends at the end of its allocation) sees any read past the end.
TEST_P(Sweeps, EveryPrefixOfTheData) {
  const item_stream s = GetParam().make();
  const size_t data_len = s.stream.size() - 13;
  ASSERT_LE(s.coded.bytes_needed, data_len);
  for (size_t len = 0; len <= data_len; ++len) {
    SCOPED_TRACE("data bytes " + std::to_string(len));
    const decode_run run = run_stream_prefix(s.stream, len);
    if (len >= s.coded.bytes_needed) {
      ASSERT_EQ(run.outcome, decode_done);
      ASSERT_EQ(run.region, s.coded.output);
    } else {
      ASSERT_EQ(run.outcome, decode_data_error);
      ASSERT_TRUE(is_written_prefix(run.region, s.coded.output));
    }
    ASSERT_TRUE(run.guards_intact);
  }
}

// Damaged data may decode to anything, but decoding ends, and nothing outside the input,
// the table and the region is touched.
TEST_P(Sweeps, EverySingleBitFlip) {
  const item_stream s = GetParam().make();
  size_t errors = 0;
  for (size_t byte = 13; byte < s.stream.size(); ++byte) {
    for (int bit = 0; bit < 8; ++bit) {
      std::vector<uint8_t> damaged = s.stream;
      damaged[byte] ^= static_cast<uint8_t>(1u << bit);
      const decode_run run = run_stream(damaged);
      ASSERT_TRUE(run.guards_intact) << "byte " << byte << " bit " << bit;
      ASSERT_TRUE(run.globals_intact) << "byte " << byte << " bit " << bit;
      errors += run.outcome == decode_data_error;
    }
  }
  // Flips in the first byte never matter, and flips elsewhere mostly do not end in an error;
  // but some must, or the error paths were not reached.
  EXPECT_GT(errors, 0u);
}

INSTANTIATE_TEST_SUITE_P(Streams, Sweeps,
                         ::testing::Values(sweep_case{"text_and_code", sweep_stream},
                                           sweep_case{"far_matches", far_match_stream}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
