#include "kernel_filler.h"

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>

namespace testkernel {
namespace {

// Chunk sizes, tuned once (2026-12-26) so that liblzma at lc 1, lp 2, pb 2, an 8 MiB
// dictionary and preset 9e packs the 15,710,613-byte reference kernel to about
// 4.97 MB, as the reference stream: 12.3 MB of libraries alone pack to 16 %.
constexpr size_t kLibraryChunk = 4096;
constexpr size_t kSevenBitRun = 500;
constexpr size_t kSixBitRun = 630;
constexpr uint64_t kSeed = 0x54455256414e4521ull;  // "TERVANE!"

// splitmix64: small, fast, and the same on every host.
uint64_t next_random(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

void append_random(std::vector<uint8_t>& out, size_t count, uint8_t mask, uint64_t& state, size_t limit) {
  for (size_t i = 0; i < count && out.size() < limit; ++i) out.push_back(uint8_t(next_random(state)) & mask);
}

}  // namespace

std::vector<uint8_t> read_mips_libraries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      struct stat st;
      const std::string path = dir + "/" + e->d_name;
      // Symbolic links would only repeat files already taken.
      if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(e->d_name);
    }
    closedir(d);
  }
  if (names.empty()) throw std::runtime_error("no MIPS libraries in " + dir + " (install libc6-mips-cross)");
  std::sort(names.begin(), names.end());
  std::vector<uint8_t> bytes;
  for (const std::string& name : names) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("cannot read " + dir + "/" + name);
  }
  return bytes;
}

std::vector<uint8_t> make_filler(size_t bytes, const std::vector<uint8_t>& libraries) {
  std::vector<uint8_t> out;
  out.reserve(bytes);
  uint64_t state = kSeed;
  size_t taken = 0;
  while (out.size() < bytes) {
    const size_t chunk = std::min({kLibraryChunk, libraries.size() - taken, bytes - out.size()});
    out.insert(out.end(), libraries.begin() + long(taken), libraries.begin() + long(taken + chunk));
    taken += chunk;
    append_random(out, kSevenBitRun, 0x7f, state, bytes);
    append_random(out, kSixBitRun, 0x3f, state, bytes);
  }
  return out;
}

}  // namespace testkernel
