#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Both throw image_error naming the file.
std::vector<uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
