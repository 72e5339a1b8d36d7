// Streams the loader would start but liblzma's decoder calls corrupt are refused; what any
// LZMA-alone decoder takes is built.
#include <gtest/gtest.h>
#include <lzma.h>

#include <filesystem>
#include <string>
#include <vector>

#include "boot_images.h"
#include "build_image.h"
#include "file_io.h"
#include "image_error.h"
#include "startup/memory_map.h"
#include "stream_header.h"
#include "test_dir.h"
#include "trial_unpack.h"
#include "unpack_check.h"

namespace fs = std::filesystem;

namespace {

// Makes LZMA-alone streams that disagree with their own headers, carry extras or are damaged, and
// checks what build_image does with them. The helpers compress a sample kernel, then rewrite
// header fields, append bytes or flip one bit. refused_streams and taken_streams collect the
// results in tables when the suites are registered, before a test body runs. Each parameterized
// test then writes one stream into its own scratch directory and passes it to build_image through
// request_for. The last test skips the image and calls check_unpacks_to directly.
std::vector<uint8_t> with_size(std::vector<uint8_t> stream, uint64_t kernel_bytes) {
  const std::vector<uint8_t> h = make_stream_header(0, 0, 0, 0, kernel_bytes);
  // Bytes 0 to 4, the properties and the dictionary size, stay as the encoder wrote them; only the
  // 8-byte size from byte 5 on is replaced. The zeros given to make_stream_header therefore never
  // reach the stream.
  std::copy(h.begin() + 5, h.end(), stream.begin() + 5);
  return stream;
}

std::vector<uint8_t> with_marker(const std::vector<uint8_t>& kernel) {
  encoder_settings marker;
  marker.end_marker = true;
  return compress_kernel(kernel, marker);
}

// The bytes are the same on each run: 11, 48, 85 and so on, modulo 256.
std::vector<uint8_t> followed_by(std::vector<uint8_t> stream, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) stream.push_back(uint8_t(i * 37 + 11));
  return stream;
}

// Nothing but an end marker: liblzma's encoder given no input, with a size written after.
std::vector<uint8_t> only_an_end_marker(uint64_t header_size) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 0);
  lzma_stream strm = LZMA_STREAM_INIT;
  EXPECT_EQ(lzma_alone_encoder(&strm, &options), LZMA_OK);
  // 64 bytes leave room for the 13-byte header and the marker. LZMA_STREAM_END below shows that
  // the output fitted, and the resize then drops the unused tail.
  std::vector<uint8_t> stream(64);
  strm.next_out = stream.data();
  strm.avail_out = stream.size();
  EXPECT_EQ(lzma_code(&strm, LZMA_FINISH), LZMA_STREAM_END);
  stream.resize(stream.size() - strm.avail_out);
  lzma_end(&strm);
  // liblzma's encoder marks the size as unknown in the header, so a definite size has to be
  // written in for the marker to come too early.
  return with_size(stream, header_size);
}

// liblzma's decoder, called here on its own: how it ends and how far it gets.
struct liblzma_verdict {
  lzma_ret end;
  uint64_t bytes_out;
};
liblzma_verdict liblzma_on(const std::vector<uint8_t>& stream) {
  lzma_stream strm = LZMA_STREAM_INIT;
  EXPECT_EQ(lzma_alone_decoder(&strm, UINT64_MAX), LZMA_OK);
  // The spare byte keeps the output from being full at the header's size, so the decoder's verdict
  // there is not mixed up with running out of room.
  std::vector<uint8_t> out(read_stream_header(stream).kernel_bytes + 1);
  strm.next_in = stream.data();
  strm.avail_in = stream.size();
  strm.next_out = out.data();
  strm.avail_out = out.size();
  lzma_ret r;
  // LZMA_OK only means there was progress. A call that can make none ends in LZMA_BUF_ERROR, so a
  // stream that is cut short cannot keep this loop going.
  while ((r = lzma_code(&strm, LZMA_FINISH)) == LZMA_OK) {
  }
  const liblzma_verdict v{r, strm.total_out};
  lzma_end(&strm);
  return v;
}

// The first one-bit flip of the kernel's stream after which the loader's decoder still
// unpacks the whole size without a data error while liblzma's refuses it, stopping at the
// size (its end check: the range decoder's code not 0) or before it.
enum class liblzma_stops { at_the_size, before_it };
std::vector<uint8_t> damaged_so_that(const std::vector<uint8_t>& kernel, liblzma_stops stops) {
  const std::vector<uint8_t> stream = compress_kernel(kernel, {});
  // The search starts behind the header: a flip inside it would change the properties or sizes
  // instead of the compressed data.
  for (size_t at = kStreamHeaderBytes; at < stream.size(); ++at)
    for (int bit = 0; bit < 8; ++bit) {
      std::vector<uint8_t> damaged = stream;
      damaged[at] ^= uint8_t(1 << bit);
      const trial_unpack t = unpack_like_the_loader(damaged);
      if (t.data_error || t.bytes_unpacked != kernel.size()) continue;
      const liblzma_verdict v = liblzma_on(damaged);
      if (v.end == LZMA_STREAM_END) continue;
      // For at_the_size the unpacked bytes must also differ from the kernel, so the flip did real
      // harm although both decoders reached the full size. For before_it liblzma's byte count
      // alone decides.
      if (stops == liblzma_stops::at_the_size ? v.bytes_out == kernel.size() && t.region != kernel
                                              : v.bytes_out < kernel.size())
        return damaged;
    }
  // The undamaged stream returned after this is one the builder takes, so the case that uses it
  // fails as well.
  ADD_FAILURE() << "no such flip";
  return stream;
}

// Zeros made with lc 0 + lp 0 unpack alike under any lc with lp 0 (every literal's context is
// 0), so the loader's decoder takes this stream with lc 8 in its header; liblzma takes no lc +
// lp above 4.
std::vector<uint8_t> with_lc_8(size_t kernel_bytes) {
  encoder_settings lc0;
  lc0.lc = lc0.lp = 0;
  std::vector<uint8_t> stream = compress_kernel(std::vector<uint8_t>(kernel_bytes, 0), lc0);
  // The properties byte is (pb * 5 + lp) * 9 + lc, so taking off the remainder by 45 leaves pb
  // alone. With pb 2 the byte is 90 and becomes 98, which reads back as lc 8, lp 0, pb 2.
  stream[0] = uint8_t(stream[0] - stream[0] % 45 + 8);
  return stream;
}

// Twice the same random bytes, the second time a match 10000 bytes back, behind a header
// whose dictionary holds only 4096.
std::vector<uint8_t> reaching_past_its_dictionary() {
  std::vector<uint8_t> kernel = sample_kernel(10000);
  kernel.insert(kernel.end(), kernel.begin(), kernel.end());
  std::vector<uint8_t> stream = compress_kernel(kernel, {});
  const std::vector<uint8_t> h = make_stream_header(0, 0, 0, 4096, 0);
  // Only the four dictionary bytes change. The data still holds the match 10000 bytes back, which
  // a 4096-byte dictionary cannot reach; the first such reference is at kernel byte 10000, where
  // the second copy starts.
  std::copy(h.begin() + 1, h.begin() + 5, stream.begin() + 1);
  return stream;
}

struct stream_case {
  // Without this gtest would print a failing parameter with the bytes of its stream.
  friend void PrintTo(const stream_case& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::vector<uint8_t> stream;
  const char* says;  // empty: built
};

std::vector<stream_case> refused_streams() {
  const std::vector<uint8_t> kernel = sample_kernel(20000);
  // The damaged cases use this shorter kernel because damaged_so_that unpacks the stream again for
  // each bit it tries.
  const std::vector<uint8_t> small = sample_kernel(3000);
  return {
      // The loader would unpack nothing and jump into its own load-time copy.
      {"only_an_end_marker", only_an_end_marker(1000),
       "the stream's end marker comes after 0 of the 1000 kernel bytes its header gives"},
      {"end_marker_before_the_size", with_size(with_marker(kernel), 21000),
       "the stream's end marker comes after 20000 of the 21000 kernel bytes its header gives"},
      {"size_below_the_data", with_size(compress_kernel(kernel, {}), 19000),
       "the stream holds more data than its header's size: it unpacks to 20000 kernel bytes, its header gives 19000"},
      {"size_below_the_data_and_its_marker", with_size(with_marker(kernel), 19999),
       "the stream holds more data than its header's size: it unpacks to 20000 kernel bytes, its header gives 19999"},
      {"damaged_so_only_the_end_check_tells", damaged_so_that(small, liblzma_stops::at_the_size),
       "the stream is damaged: its data does not end at the 3000 kernel bytes its header gives"},
      {"match_beyond_its_dictionary", reaching_past_its_dictionary(),
       "the stream's data reaches further back than the 4096-byte dictionary its header gives, from kernel byte 10000 on"},
      {"lc_plus_lp_above_4", with_lc_8(4000), "the stream's lc 8 + lp 0 is more than 4"},
      {"damaged_so_liblzma_stops_early", damaged_so_that(small, liblzma_stops::before_it),
       "the stream is damaged: liblzma's decoder finds it corrupt after "},
  };
}

build_request request_for(const test_dir& s, const std::vector<uint8_t>& stream) {
  build_request request;
  request.stream_path = s.file("stream", stream);
  // The directory is only named here, not made, so RefusedStream can tell from its absence that
  // nothing was written.
  request.out_dir = (s.dir / "out").string();
  return request;
}

class RefusedStream : public testing::TestWithParam<stream_case> {};

TEST_P(RefusedStream, IsRefusedSayingWhyAndNothingIsWritten) {
  const stream_case& c = GetParam();
  test_dir s;
  try {
    build_image(request_for(s, c.stream));
    // This does not throw, so the check for an output directory below still runs.
    ADD_FAILURE() << "built an image";
  } catch (const image_error& e) {
    // The expected text may be just a part of the message, as in the last case, which leaves out
    // the byte count. An exception of another type is not caught here and fails the test.
    EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(s.dir / "out"));
}

INSTANTIATE_TEST_SUITE_P(Streams, RefusedStream, testing::ValuesIn(refused_streams()),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<stream_case> taken_streams() {
  const std::vector<uint8_t> kernel = sample_kernel(20000);
  return {
      {"end_marker_right_at_the_size", with_marker(kernel), ""},
      {"bytes_after_the_stream", followed_by(compress_kernel(kernel, {}), 100), ""},
      {"bytes_after_the_end_marker", followed_by(with_marker(kernel), 100), ""},
  };
}

class TakenStream : public testing::TestWithParam<stream_case> {};

TEST_P(TakenStream, IsBuiltAsItIs) {
  const stream_case& c = GetParam();
  test_dir s;
  build_image(request_for(s, c.stream));
  const std::vector<uint8_t> flat = read_file((s.dir / "out" / "loader").string());
  // Stops the test before flat.end() - c.stream.size() could point in front of the image.
  ASSERT_GE(flat.size(), c.stream.size());
  // The stream must be the very end of the flat image, bytes after its end included: the 100
  // appended ones are neither cut off nor changed.
  EXPECT_TRUE(std::equal(c.stream.begin(), c.stream.end(), flat.end() - c.stream.size()));
}

INSTANTIATE_TEST_SUITE_P(Streams, TakenStream, testing::ValuesIn(taken_streams()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TakenStream, TheBuildersOwnEndMarker) {
  test_dir s;
  build_request request;
  // Gives a kernel instead of a stream, so here the builder does the compressing and must accept
  // its own result.
  request.kernel_path = s.file("kernel", sample_kernel(20000));
  request.encoder.end_marker = true;
  request.out_dir = (s.dir / "out").string();
  build_image(request);
  EXPECT_TRUE(fs::exists(s.dir / "out" / "loader.elf"));
}

// The check that a stream the builder made gives its kernel back.
TEST(UnpackCheck, RefusesAKernelTheStreamDoesNotUnpackTo) {
  const std::vector<uint8_t> kernel = sample_kernel(5000);
  const std::vector<uint8_t> stream = compress_kernel(kernel, {});
  // The matching kernel must pass first; an exception here ends the test, so the refusals below
  // come from the changed kernels.
  check_unpacks_to(stream, kernel);

  // The added byte is 0, so a comparison that ran on into zeroed memory behind the 5000 unpacked
  // bytes would miss it.
  std::vector<uint8_t> middle_byte_off = kernel, last_byte_off = kernel, one_byte_longer = kernel;
  middle_byte_off[2500] ^= 1;
  last_byte_off.back() ^= 0x80;
  one_byte_longer.push_back(0);
  const std::vector<uint8_t> one_byte_shorter(kernel.begin(), kernel.end() - 1);
  struct row { const char* name; std::vector<uint8_t> kernel; const char* says; };
  // The space after 2500 and 4999 keeps a longer number, such as 25001, from matching.
  const row rows[] = {
      {"middle_byte_off", middle_byte_off, "they differ from byte 2500 "},
      {"last_byte_off", last_byte_off, "they differ from byte 4999 "},
      {"one_byte_longer", one_byte_longer, "they differ from byte 5000 (the stream unpacks to 5000 bytes, the kernel has 5001)"},
      {"one_byte_shorter", one_byte_shorter, "they differ from byte 4999 (the stream unpacks to 5000 bytes, the kernel has 4999)"},
  };
  for (const row& r : rows) {
    try {
      check_unpacks_to(stream, r.kernel);
      ADD_FAILURE() << r.name << ": taken";
    } catch (const image_error& e) {
      EXPECT_NE(std::string(e.what()).find(r.says), std::string::npos) << r.name << ": " << e.what();
    }
  }
}

}  // namespace
