/*
 * Gives the board model its text forms and its file input: it turns the recorded UART words into
 * the bytes sent, reads images whole, and names the ends of a run for reports.
 */
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "board.h"

namespace board {

// Keeps the carriage returns that result::console drops.
std::string result::wire_bytes() const {
  std::string bytes;
  for (uint32_t w : thr_words) bytes.push_back(char(w & 0xff));
  return bytes;
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return bytes;
}

const char* to_string(end_reason r) {
  switch (r) {
    case end_reason::kernel_entry: return "kernel_entry";
    case end_reason::halt: return "halt";
    case end_reason::bus_fault: return "bus_fault";
    case end_reason::instruction_limit: return "instruction_limit";
    case end_reason::load_refused: return "load_refused";
    case end_reason::cpu_exception: return "cpu_exception";
  }
  // Reached only by a value that is not an enumerator.
  return "unknown";
}

}  // namespace board
