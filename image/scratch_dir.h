#pragma once
// A fresh directory under the system's temporary directory, removed with everything in it
// when the object goes, also when the work in it throws or is interrupted.
#include <filesystem>
#include <string>

#include "interruption.h"

struct scratch_dir {
  files_on_disk held;  // first: taken before the directory is made, given back after it went
  std::filesystem::path path;
  explicit scratch_dir(const std::string& prefix);
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
};
