// bench_decode KERNEL: compresses KERNEL the way the image build does (once; the stream is
// cached next to it as KERNEL.lzma and made again when the kernel is newer), then decodes it in this process with lzma_decode and with
// liblzma's LZMA1 decoder in alternating runs and prints the median speed of each.
#include <lzma.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "liblzma_codec.h"
#include "loader_globals.h"
#include "lzma_decode.h"
#include "stream_format.h"

namespace {

constexpr lzma_properties bench_props{1, 2, 2};
// Odd, so that median() picks a true middle value: with 7 runs, index 3 of the sorted times.
constexpr int runs_each = 7;

// A file that cannot be opened gives an empty vector, not an exception; main and header_matches
// both treat empty as unusable.
std::vector<uint8_t> read_all(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Compares only the 13-byte header (properties, dictionary size, unpacked size), so a cache made
// with other settings or for a kernel of another length is refused. The size test comes first
// because std::equal would otherwise read past the end of a short file.
bool header_matches(const std::vector<uint8_t>& stream, size_t size) {
  if (stream.size() < 13) return false;
  const std::vector<uint8_t> want = lzma_alone_header(bench_props, 1u << 23, size);
  return std::equal(want.begin(), want.end(), stream.begin());
}

std::vector<uint8_t> load_or_make_stream(const std::string& kernel_path,
                                         const std::vector<uint8_t>& kernel) {
  const std::string cache = kernel_path + ".lzma";
  // With an error_code, a missing cache sets no_cache instead of throwing; the kernel's own lookup
  // below has none and throws on failure.
  std::error_code no_cache;
  // Equal times count as fresh, hence >= and not >.
  const bool cache_is_newer = std::filesystem::last_write_time(cache, no_cache) >=
                              std::filesystem::last_write_time(kernel_path);
  // An empty stream stands for no usable cache: it fails header_matches and so leads to
  // compression.
  std::vector<uint8_t> stream = no_cache || !cache_is_newer ? std::vector<uint8_t>() : read_all(cache);
  if (header_matches(stream, kernel.size())) return stream;
  std::printf("compressing %s (lc 1 lp 2 pb 2, 8 MiB dictionary, preset 9e)...\n", kernel_path.c_str());
  liblzma_settings s{bench_props};
  s.preset = 9 | LZMA_PRESET_EXTREME;
  // Must stay equal to the dictionary size header_matches expects, 1 << 23 = 8388608 bytes.
  s.dict_size = 1u << 23;
  stream = lzma_alone_stream(bench_props, kernel.size(), liblzma_encode(kernel, s));
  std::ofstream(cache, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()), stream.size());
  return stream;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Takes a copy, because sorting would otherwise reorder the caller's times. The vector must not be
// empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_decode KERNEL\n");
    return 2;
  }
  const std::vector<uint8_t> kernel = read_all(argv[1]);
  if (kernel.empty()) {
    std::fprintf(stderr, "bench_decode: cannot read %s\n", argv[1]);
    return 2;
  }
  const std::vector<uint8_t> stream = load_or_make_stream(argv[1], kernel);
  // Both decoders get the bare LZMA data, with properties and size passed separately, so the 13
  // header bytes are skipped.
  const uint8_t* data = stream.data() + 13;
  const size_t data_size = stream.size() - 13;
  std::printf("kernel %zu bytes, stream %zu bytes\n", kernel.size(), stream.size());

  std::vector<uint8_t> out(kernel.size());
  // The literal part grows with lc + lp: here 768 << 3 = 6144, and with the fixed 1846 the table
  // has 7990 entries.
  std::vector<uint32_t> table(1846 + (768u << (bench_props.lc + bench_props.lp)));
  std::vector<double> ours, theirs;
  for (int i = 0; i < runs_each; ++i) {
    // Clears the previous decoder's output, which would otherwise let a run that wrote nothing
    // pass the comparison.
    std::memset(out.data(), 0, out.size());
    // Starts each run from fresh loader state, so that cursors and counts left by the last decode
    // do not carry over.
    loader_words = loader_globals{};
    loader_words.payload_left = static_cast<u32>(data_size);
    loader_words.payload_cursor = data;
    loader_words.lzma_params = {bench_props.lc, bench_props.lp, bench_props.pb, nullptr};
    loader_words.kernel_size = static_cast<u32>(kernel.size());
    loader_words.kernel_load_addr = out.data();
    prob_table_base = table.data();
    auto t0 = std::chrono::steady_clock::now();
    const decode_outcome outcome = lzma_decode();
    // The time is taken before the output is compared, so the check does not count towards the
    // speed.
    ours.push_back(seconds_since(t0));
    if (outcome != decode_done || out != kernel) {
      std::fprintf(stderr, "bench_decode: lzma_decode did not reproduce the kernel\n");
      return 1;
    }

    std::memset(out.data(), 0, out.size());
    t0 = std::chrono::steady_clock::now();
    const bool ok = liblzma_decode(data, data_size, bench_props, out);
    theirs.push_back(seconds_since(t0));
    if (!ok || out != kernel) {
      std::fprintf(stderr, "bench_decode: liblzma did not reproduce the kernel\n");
      return 1;
    }
  }
  // Speed is in unpacked megabytes of 10^6 bytes: 8,000,000 bytes in a median of 0.1 s give 80
  // MB/s. In the ratio below, more than 1 means lzma_decode was faster.
  const double mb = kernel.size() / 1e6;
  const double ours_mbs = mb / median(ours), theirs_mbs = mb / median(theirs);
  std::printf("lzma_decode  %.1f MB/s (median of %d)\n", ours_mbs, runs_each);
  std::printf("liblzma      %.1f MB/s (median of %d)\n", theirs_mbs, runs_each);
  std::printf("ratio ours/liblzma %.2f\n", ours_mbs / theirs_mbs);
  return 0;
}
