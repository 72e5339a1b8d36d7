#pragma once
// Files placed in one directory together or not at all. Each is written in full and flushed
// under a temporary name in that directory first, so that a full disk stops the build before
// anything is replaced. The older files are then kept as hard links until every new one is
// in place, and put back if one cannot be placed.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "interruption.h"

class output_set {
 public:
  // Makes the directory, and the ones above it, when they are missing.
  explicit output_set(const std::string& dir);
  // Removes what was staged or made and not committed.
  ~output_set();
  output_set(const output_set&) = delete;
  output_set& operator=(const output_set&) = delete;

  void stage(const std::string& name, const std::vector<uint8_t>& bytes);
  // Throws image_error, with every older file back under its name.
  void commit();

 private:
  struct file {
    std::string name;
    std::filesystem::path staged;
    std::filesystem::path kept;  // the older file's second name, empty when none
  };
  files_on_disk held_;
  std::string dir_name_;
  std::filesystem::path dir_;
  std::vector<std::filesystem::path> made_dirs_;  // deepest first
  std::vector<file> files_;
  bool committed_ = false;
};
