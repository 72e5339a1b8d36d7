#pragma once
// A scratch directory for one test, with files made in it by name.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "file_io.h"
#include "scratch_dir.h"

struct test_dir {
  scratch_dir area{"tervane-test"};
  const std::filesystem::path& dir = area.path;
  std::string file(const std::string& name, const std::vector<uint8_t>& bytes) const {
    write_file((dir / name).string(), bytes);
    return (dir / name).string();
  }
  // The text with each "DIR/" naming this directory, for tables of paths in it.
  std::string in_dir(std::string text) const {
    for (size_t at; (at = text.find("DIR/")) != std::string::npos;) text.replace(at, 4, dir.string() + "/");
    return text;
  }
  // A file of that size that holds no data blocks.
  std::string sparse_file(const std::string& name, uint64_t bytes) const {
    const std::string path = file(name, {});
    std::filesystem::resize_file(path, bytes);
    return path;
  }
};
