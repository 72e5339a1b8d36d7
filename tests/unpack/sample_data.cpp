/*
 * Builds the inputs for round trips: runs, word text, noise and real machine code. The generated
 * samples come from a fixed-seed generator, so they are the same in each run, whereas the machine
 * code is read from a system library that must be installed. all_samples builds the whole set on
 * its first call and then hands out the same vector.
 */
#include "sample_data.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

// A xorshift step: a state of 0 would stay 0 for good, so callers must start from a nonzero value.
uint32_t next_random(uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

}  // namespace

std::vector<uint8_t> sample_runs() {
  std::vector<uint8_t> d;
  const struct { uint8_t value; size_t count; } runs[] = {
      {'x', 3000}, {0, 700}, {0xFF, 1}, {'y', 2}, {0, 5000}, {0x41, 300}};
  for (const auto& r : runs) d.insert(d.end(), r.count, r.value);
  return d;
}

std::vector<uint8_t> sample_text(size_t size) {
  static const char* const words[] = {"the", "kernel", "loader", "unpacks", "into", "memory",
                                      "and", "jumps", "to", "its", "first", "byte", "while",
                                      "caches", "are", "written", "back", "board", "serial"};
  std::vector<uint8_t> d;
  uint32_t s = 12345;
  while (d.size() < size) {
    const char* w = words[next_random(s) % (sizeof words / sizeof *words)];
    d.insert(d.end(), w, w + std::char_traits<char>::length(w));
    d.push_back(next_random(s) % 11 == 0 ? '\n' : ' ');
  }
  // The loop can overshoot by part of a word, so the text is cut to the exact size.
  d.resize(size);
  return d;
}

std::vector<uint8_t> sample_random(size_t size, uint32_t seed) {
  std::vector<uint8_t> d(size);
  // Setting the low bit rules out a zero state, which also makes seeds 6 and 7 give the same
  // bytes.
  uint32_t s = seed | 1;
  for (auto& b : d) b = static_cast<uint8_t>(next_random(s) >> 24);
  return d;
}

std::vector<uint8_t> sample_mips_code(size_t size) {
  const char* path = "/usr/mips-linux-gnu/lib/ld.so.1";
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // A file that cannot be opened reads as empty and so fails here too, before the iterators below
  // could pass the end.
  if (all.size() < 4096 + size) throw std::runtime_error(std::string("cannot read ") + path);
  return std::vector<uint8_t>(all.begin() + 4096, all.begin() + 4096 + size);
}

const std::vector<named_sample>& all_samples() {
  static const std::vector<named_sample> samples = {
      {"tiny", {'A', 'B', 'A'}},
      {"runs", sample_runs()},
      {"text", sample_text(20000)},
      {"random", sample_random(6000, 7)},
      {"mips_code", sample_mips_code(48 * 1024)},
  };
  return samples;
}
