/*
 * Ties a uniquely named temporary directory to an object's lifetime.
 */
#include "scratch_dir.h"

#include <stdlib.h>

#include <system_error>

#include "image_error.h"

scratch_dir::scratch_dir(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the X's in place, so pattern then holds the real name.
  if (!mkdtemp(pattern.data())) throw image_error("cannot make a scratch directory in " + pattern);
  path = pattern;
}

scratch_dir::~scratch_dir() {
  std::error_code ignored;
  // The error code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path, ignored);
}
