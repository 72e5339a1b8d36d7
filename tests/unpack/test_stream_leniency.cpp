// Streams that a strict LZMA decoder would refuse, and this one accepts.
#include <gtest/gtest.h>

#include "decode_harness.h"
#include "item_streams.h"
#include "liblzma_codec.h"
#include "sample_data.h"

namespace {

constexpr lzma_properties props{3, 0, 2};

TEST(Leniency, AnyFirstStartByte) {
  const std::vector<uint8_t> data = sample_text(2000);
  const std::vector<uint8_t> stream = lzma_alone_stream(props, data.size(), liblzma_encode(data, {props}));
  for (uint8_t first : {0x01, 0x7F, 0xFF}) {
    std::vector<uint8_t> s = stream;
    s[13] = first;
    const decode_run run = run_stream(s);
    EXPECT_EQ(run.outcome, decode_done) << int(first);
    EXPECT_EQ(run.region, data) << int(first);
  }
}

TEST(Leniency, TrailingBytesAreIgnored) {
  const std::vector<uint8_t> data = sample_mips_code(3000);
  std::vector<uint8_t> s = lzma_alone_stream(props, data.size(), liblzma_encode(data, {props}));
  s.insert(s.end(), {0xDE, 0xAD, 0xBE, 0xEF});
  const decode_run run = run_stream(s);
  EXPECT_EQ(run.outcome, decode_done);
  EXPECT_EQ(run.region, data);
}

// The data cut to the bytes the decoder reads, its last byte raised by one: the final code
// is then 1 instead of 0, still inside the range, so every bit decodes as before.
TEST(Leniency, NonZeroCodeAtTheEnd) {
  const std::vector<uint8_t> data = sample_text(500);
  const item_stream s = make_item_stream(props, find_items(data));
  std::vector<uint8_t> cut(s.stream.begin(), s.stream.begin() + 13 + s.coded.bytes_needed);
  ASSERT_LT(cut.back(), 0xFF);
  cut.back() += 1;
  std::vector<uint8_t> out(data.size());
  EXPECT_FALSE(liblzma_decode(cut.data() + 13, cut.size() - 13, props, out));
  const decode_run run = run_stream(cut);
  EXPECT_EQ(run.outcome, decode_done);
  EXPECT_EQ(run.region, data);
}

TEST(Leniency, EndMarkerBeforeTheHeaderSize) {
  const std::vector<uint8_t> data = sample_runs();
  liblzma_settings settings{props};
  settings.end_marker = true;
  const std::vector<uint8_t> coded = liblzma_encode(data, settings);
  std::vector<uint8_t> out(data.size() + 1);
  EXPECT_FALSE(liblzma_decode(coded.data(), coded.size(), props, out));
  const decode_run run = run_stream(lzma_alone_stream(props, data.size() + 1, coded));
  EXPECT_EQ(run.outcome, decode_done);
  EXPECT_EQ(run.region, expected_region(data, data.size() + 1));
}

}  // namespace
