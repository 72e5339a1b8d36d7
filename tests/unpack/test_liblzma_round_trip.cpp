// Streams from liblzma's encoder, with our header, decode to their input.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "decode_harness.h"
#include "liblzma_codec.h"
#include "sample_data.h"

namespace {

// A grid of properties, samples and header sizes is encoded by liblzma, put behind a header built
// here and decoded. Each grid parameter holds three indexes into the tables, and the same indexes
// make up the test's name. A separate test ends the output inside a copy.
struct props_case {
  const char* name;
  lzma_properties props;
};
const props_case props_cases[] = {
    {"lc0lp0pb0", {0, 0, 0}}, {"lc3lp0pb2", {3, 0, 2}}, {"lc1lp2pb2", {1, 2, 2}},
    {"lc4lp0pb4", {4, 0, 4}}, {"lc0lp4pb0", {0, 4, 0}}, {"lc2lp1pb3", {2, 1, 3}},
};

// How the header's size relates to the data.
enum class size_mode { exact, exact_with_end_marker, larger_with_end_marker, smaller };
const struct {
  const char* name;
  size_mode mode;
} size_cases[] = {
    {"exact", size_mode::exact},
    {"exact_end_marker", size_mode::exact_with_end_marker},
    {"larger", size_mode::larger_with_end_marker},
    {"smaller", size_mode::smaller},
};

using grid_case = std::tuple<size_t, size_t, size_t>;  // props, sample, size mode

class LiblzmaRoundTrip : public ::testing::TestWithParam<grid_case> {};

TEST_P(LiblzmaRoundTrip, DecodesToInput) {
  const lzma_properties props = props_cases[std::get<0>(GetParam())].props;
  const std::vector<uint8_t>& data = all_samples()[std::get<1>(GetParam())].data;
  const size_mode mode = size_cases[std::get<2>(GetParam())].mode;

  liblzma_settings settings{props};
  // A header size above the data's needs the marker, since the decoder otherwise goes on until it
  // has written that many bytes. With an exact size the output is full first and the marker is
  // never decoded.
  settings.end_marker = mode == size_mode::exact_with_end_marker ||
                        mode == size_mode::larger_with_end_marker;
  const std::vector<uint8_t> coded = liblzma_encode(data, settings);

  size_t header_size = data.size();
  if (mode == size_mode::larger_with_end_marker) header_size += 100;
  // Rounded down, so 1000 bytes of data give 666, and the decoder has to stop with coded items
  // left over.
  if (mode == size_mode::smaller) header_size = data.size() * 2 / 3;
  const decode_run run = run_stream(lzma_alone_stream(props, header_size, coded));

  EXPECT_EQ(run.outcome, decode_done);
  // The region is header_size bytes long, which differs from the data in two of the modes.
  EXPECT_EQ(run.region, expected_region(data, header_size));
  EXPECT_TRUE(run.guards_intact);
  EXPECT_TRUE(run.globals_intact);
  EXPECT_TRUE(run.probs_set);
}

// Googletest needs unique names of letters, digits and underscores, so the names in all three
// tables must keep to that.
std::string grid_name(const ::testing::TestParamInfo<grid_case>& info) {
  return std::string(props_cases[std::get<0>(info.param)].name) + "_" +
         all_samples()[std::get<1>(info.param)].name + "_" +
         size_cases[std::get<2>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(Grid, LiblzmaRoundTrip,
                         ::testing::Combine(::testing::Range<size_t>(0, std::size(props_cases)),
                                            ::testing::Range<size_t>(0, all_samples().size()),
                                            ::testing::Range<size_t>(0, std::size(size_cases))),
                         grid_name);

TEST(LiblzmaRoundTrip, CutInTheMiddleOfALongCopy) {
  const lzma_properties props{3, 0, 2};
  std::vector<uint8_t> data(4000, 'q');
  const std::vector<uint8_t> coded = liblzma_encode(data, {props});
  // If the data is coded as one literal and then matches of the full 273 bytes, 820 bytes are out
  // after the third match, and the fourth must be clipped to 180.
  const decode_run run = run_stream(lzma_alone_stream(props, 1000, coded));
  EXPECT_EQ(run.outcome, decode_done);
  EXPECT_EQ(run.region, std::vector<uint8_t>(1000, 'q'));
  EXPECT_TRUE(run.guards_intact);
}

}  // namespace
