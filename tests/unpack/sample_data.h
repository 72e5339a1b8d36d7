#pragma once
// Inputs for round trips, each with the character of some real payload.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> sample_runs();                     // long runs of one byte value
std::vector<uint8_t> sample_text(size_t size);          // words with repeats, like prose
std::vector<uint8_t> sample_random(size_t size, uint32_t seed);
std::vector<uint8_t> sample_mips_code(size_t size);     // from a big-endian MIPS shared object

struct named_sample {
  std::string name;
  std::vector<uint8_t> data;
};
// tiny, runs, text, random, mips_code
const std::vector<named_sample>& all_samples();
