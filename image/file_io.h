#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "bounded_read.h"

// All of a file the builder or its tools made; throws image_error naming the file.
std::vector<uint8_t> read_file(const std::string& path);

// One of the user's inputs (see bounded_read.h), `what` naming it in messages ("the
// kernel"); throws image_error when it cannot be read or is a directory.
bounded_read read_input(const std::string& path, const std::string& what, uint64_t limit);

void write_file(const std::string& path, const std::vector<uint8_t>& bytes);

// Writes all bytes to an open file and flushes them to the disk; `path` names it in messages.
void write_and_sync(int fd, const std::vector<uint8_t>& bytes, const std::string& path);
