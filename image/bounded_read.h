#pragma once
// A user's input file read whole, but never further than a limit: a regular file's size is
// tested before it is read, and a pipe or a device (or a file that grows meanwhile) is read
// up to limit + 1 bytes at most, the one byte more showing that there is more.
#include <cstdint>
#include <string>
#include <vector>

struct bounded_read {
  std::vector<uint8_t> bytes;  // all of it, unless over_limit
  bool over_limit = false;
  uint64_t file_bytes = 0;  // a regular file's size; 0 for what has no size of its own
  bool is_directory = false;
  int open_error = 0;  // errno when the file could not be opened
  int read_error = 0;  // errno when it could not be examined or read
};

// Sets no more than one of over_limit, is_directory, open_error and read_error; the caller
// words them.
bounded_read read_bounded(const std::string& path, uint64_t limit);
