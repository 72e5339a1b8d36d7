// Round trips at lc + lp above what liblzma's encoder takes, through the test encoder.
#include <gtest/gtest.h>

#include <string>

#include "decode_harness.h"
#include "item_streams.h"
#include "sample_data.h"

namespace {

// Two 12000-byte samples are parsed into items, coded with each set of properties and decoded
// again. The coder's own output is compared with the sample first, so a later mismatch points at
// the decoding.
struct context_case {
  const char* name;
  lzma_properties props;
};

void PrintTo(const context_case& c, std::ostream* os) { *os << c.name; }

class LargeContext : public ::testing::TestWithParam<context_case> {};

TEST_P(LargeContext, RoundTrip) {
  const lzma_properties props = GetParam().props;
  for (const auto& sample : {sample_text(12000), sample_mips_code(12000)}) {
    const item_stream s = make_item_stream(props, find_items(sample));
    ASSERT_EQ(s.coded.output, sample);  // the parse itself is right
    const decode_run run = run_stream(s.stream);
    EXPECT_EQ(run.outcome, decode_done);
    EXPECT_EQ(run.region, sample);
    EXPECT_TRUE(run.guards_intact);
  }
}

// The literal coders number 1 << (lc + lp), so lc 8 with lp 4 needs the largest table, 1846 +
// (0x300 << 12) = 3147574 cells, and the last case needs one coder but 16 position states.
INSTANTIATE_TEST_SUITE_P(Props, LargeContext,
                         ::testing::Values(context_case{"lc8lp0pb2", {8, 0, 2}},
                                           context_case{"lc5lp3pb0", {5, 3, 0}},
                                           context_case{"lc8lp4pb4", {8, 4, 4}},
                                           context_case{"lc0lp0pb4", {0, 0, 4}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
