#pragma once
#include <cstdint>
#include <string>
#include <vector>

// All of a file the builder or its tools made; throws image_error naming the file.
std::vector<uint8_t> read_file(const std::string& path);

// One of the user's inputs, `what` naming it in messages ("the kernel"). A regular file's
// size is tested before it is read; a pipe or a device is read up to limit + 1 bytes at most.
struct bounded_input {
  std::vector<uint8_t> bytes;  // all of it, unless over_limit
  bool over_limit = false;
  uint64_t file_bytes = 0;  // a regular file's size; 0 for what has no size of its own
};
bounded_input read_input(const std::string& path, const std::string& what, uint64_t limit);

void write_file(const std::string& path, const std::vector<uint8_t>& bytes);

// Writes all bytes to an open file and flushes them to the disk; `path` names it in messages.
void write_and_sync(int fd, const std::vector<uint8_t>& bytes, const std::string& path);
