/*
 * Tests the compressed kernel stream from both ends: compress_kernel must produce a 13-byte header
 * plus data that liblzma unpacks to the same kernel, and check_stream must accept or refuse
 * headers by the loader's limits. Generated kernels take the round trip, while handmade headers
 * with dummy data probe the limits one field at a time. Refusals arrive as image_error exceptions,
 * and the tests match a fragment of the message so that a refusal for the wrong reason fails too.
 */
#include <gtest/gtest.h>
#include <lzma.h>

#include <string>
#include <vector>

#include "image_error.h"
#include "kernel_stream.h"
#include "stream_header.h"

namespace {

// Each 64-byte block holds 40 copies of its block number, cut to 8 bits, and 24 generator bytes.
// The fixed seed makes the same size give the same kernel, and the unsigned multiplication wraps
// by design.
std::vector<uint8_t> sample_kernel(size_t bytes) {
  std::vector<uint8_t> k(bytes);
  uint32_t x = 12345;
  for (size_t i = 0; i < bytes; ++i) {
    x = x * 1103515245 + 12345;
    k[i] = (i % 64 < 40) ? uint8_t(i / 64) : uint8_t(x >> 24);  // some runs, some noise
  }
  return k;
}

// liblzma's own LZMA-alone decoder, which honours a known size in the header.
std::vector<uint8_t> unpack_with_liblzma(const std::vector<uint8_t>& stream, size_t expect) {
  lzma_stream strm = LZMA_STREAM_INIT;
  EXPECT_EQ(lzma_alone_decoder(&strm, UINT64_MAX), LZMA_OK);
  // The 64 spare bytes let an output that is too long show up as a wrong size instead of being cut
  // off at the expected one.
  std::vector<uint8_t> out(expect + 64);
  strm.next_in = stream.data();
  strm.avail_in = stream.size();
  strm.next_out = out.data();
  strm.avail_out = out.size();
  lzma_ret r = lzma_code(&strm, LZMA_FINISH);
  EXPECT_EQ(r, LZMA_STREAM_END);
  out.resize(out.size() - strm.avail_out);
  lzma_end(&strm);
  return out;
}

// Turns acceptance into an empty string and a refusal into its message. Exceptions of other types
// pass through and fail the test.
std::string refusal(const std::vector<uint8_t>& stream) {
  try {
    check_stream(stream);
  } catch (const image_error& e) {
    return e.what();
  }
  return "";
}

// The zeros are not a valid compressed stream; rows that use them and are still accepted show that
// the check does not decode the data.
std::vector<uint8_t> with_data(std::vector<uint8_t> header) {
  header.resize(header.size() + 32, 0);
  return header;
}

TEST(KernelStream, HeaderCarriesTheRealSizeAndTheChosenProperties) {
  struct setting { const char* name; encoder_settings s; uint8_t properties; };
  encoder_settings fast;
  fast.preset = 1;
  fast.extreme = false;
  encoder_settings lc3;
  lc3.lc = 3, lc3.lp = 0, lc3.pb = 2, lc3.dictionary_bytes = 1 << 20;
  // The properties byte is (pb * 5 + lp) * 9 + lc. With lc 3, lp 0, pb 2 that is 10 * 9 + 3 = 93 =
  // 0x5d; 0x6d = 109 = 12 * 9 + 1 means lc 1, lp 2, pb 2.
  const setting cases[] = {{"defaults", {}, 0x6d}, {"fast", fast, 0x6d}, {"lc3_lp0_pb2", lc3, 0x5d}};
  const std::vector<uint8_t> kernel = sample_kernel(200000);
  for (const setting& c : cases) {
    const std::vector<uint8_t> stream = compress_kernel(kernel, c.s);
    const stream_header h = check_stream(stream);
    EXPECT_EQ(stream[0], c.properties) << c.name;
    EXPECT_EQ(h.kernel_bytes, kernel.size()) << c.name;
    EXPECT_EQ(h.dictionary_bytes, c.s.dictionary_bytes) << c.name;
    // Bytes 5 to 12 hold the size in little-endian order, so 9 to 12 are its upper half, zero for
    // a kernel this small.
    EXPECT_EQ(std::vector<uint8_t>(stream.begin() + 9, stream.begin() + 13), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(unpack_with_liblzma(stream, kernel.size()), kernel) << c.name;
  }
}

TEST(KernelStream, EndMarkerLetsADecoderStopWithoutTheSize) {
  const std::vector<uint8_t> kernel = sample_kernel(5000);
  encoder_settings s;
  s.end_marker = true;
  std::vector<uint8_t> stream = compress_kernel(kernel, s);
  const std::vector<uint8_t> plain = compress_kernel(kernel, {});
  EXPECT_GT(stream.size(), plain.size());
  for (int i = 5; i < 13; ++i) stream[i] = 0xff;  // "size unknown": only the marker can end it
  EXPECT_EQ(unpack_with_liblzma(stream, kernel.size()), kernel);
}

TEST(KernelStream, RefusesKernelsAndSettingsTheLoaderCannotTake) {
  struct bad { const char* name; size_t kernel_bytes; encoder_settings s; const char* says; };
  encoder_settings lc_lp_5;
  lc_lp_5.lc = 3, lc_lp_5.lp = 2;
  encoder_settings pb_5;
  pb_5.pb = 5;
  // The size row is one byte over the limit, and the lc and lp row uses values that are valid
  // singly but add up to 5.
  const bad cases[] = {
      {"empty_kernel", 0, {}, "at least 1 byte"},
      {"kernel_past_loader", 24772609, {}, "more than the 24772608 bytes"},
      {"lc_plus_lp_5", 100, lc_lp_5, "lc + lp <= 4"},
      {"pb_5", 100, pb_5, "out of range"},
  };
  for (const bad& c : cases) {
    try {
      compress_kernel(std::vector<uint8_t>(c.kernel_bytes, 0x11), c.s);
      ADD_FAILURE() << c.name << " was accepted";
    } catch (const image_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

TEST(StreamHeader, CheckRefusesWhatTheLoaderWouldRefuseAndNothingElse) {
  struct row { const char* name; std::vector<uint8_t> stream; const char* says; };
  // The size above 32 bits has 16 in its low half, so a check that cut it to 32 bits would wrongly
  // accept it. Properties 224 is the largest valid byte, 4 * 45 + 4 * 9 + 8, and passes here
  // although compress_kernel limits lc + lp to 4.
  const row rows[] = {
      {"short_by_one", std::vector<uint8_t>(12, 0), "shorter than its 13-byte"},
      {"empty", {}, "shorter than its 13-byte"},
      {"properties_225", with_data(make_stream_header(0, 0, 5, 0, 100)), "properties byte is 225"},
      {"properties_255", with_data({0xff, 0, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0}), "properties byte is 255"},
      {"size_unknown", with_data(make_stream_header(1, 2, 2, 0, ~uint64_t(0))), "all ones"},
      {"size_zero", with_data(make_stream_header(1, 2, 2, 0, 0)), "at least 1 byte"},
      {"size_past_loader", with_data(make_stream_header(1, 2, 2, 0, 24772609)), "24772608"},
      {"size_above_32_bits", with_data(make_stream_header(1, 2, 2, 0, (1ull << 32) + 16)), "24772608"},
      {"properties_224", with_data(make_stream_header(8, 4, 4, 0, 100)), ""},
      {"header_only", make_stream_header(1, 2, 2, 0, 1), ""},
      {"largest_kernel", with_data(make_stream_header(1, 2, 2, 0xffffffff, 24772608)), ""},
  };
  for (const row& r : rows) {
    const std::string why = refusal(r.stream);
    if (*r.says == '\0')
      EXPECT_EQ(why, "") << r.name;
    else
      EXPECT_NE(why.find(r.says), std::string::npos) << r.name << ": \"" << why << "\"";
  }
}

TEST(StreamHeader, SplitsThePropertiesByte) {
  struct row { uint8_t properties; uint32_t lc, lp, pb; };
  const row rows[] = {{0, 0, 0, 0}, {9, 0, 1, 0}, {45, 0, 0, 1}, {93, 3, 0, 2}, {0x6d, 1, 2, 2}, {224, 8, 4, 4}};
  for (const row& r : rows) {
    std::vector<uint8_t> stream = make_stream_header(0, 0, 0, 0, 1);
    // Overwriting the byte tests the split on its own, without relying on make_stream_header to
    // compute it.
    stream[0] = r.properties;
    const stream_header h = read_stream_header(stream);
    EXPECT_EQ(h.lc, r.lc) << int(r.properties);
    EXPECT_EQ(h.lp, r.lp) << int(r.properties);
    EXPECT_EQ(h.pb, r.pb) << int(r.properties);
  }
}

}  // namespace
