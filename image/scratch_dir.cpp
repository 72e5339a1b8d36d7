/*
 * Makes a uniquely named directory under the place the environment names, or /tmp, and deletes the
 * whole tree on destruction.
 */
#include "scratch_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <system_error>

#include "image_error.h"

namespace {

// Where the C++ library would look, told apart so that a bad setting is named.
std::filesystem::path temporary_directory() {
  for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
    const char* value = getenv(name);
    // Empty counts as unset. The first variable with a value decides: a bad one throws rather than
    // falling through to the next.
    if (!value || !*value) continue;
    std::error_code ec;
    if (!std::filesystem::is_directory(value, ec))
      throw image_error("the temporary directory " + std::string(value) + " (" + name +
                        ") is not a directory: make it, or set " + name +
                        " to a directory the builder may write in");
    return value;
  }
  return "/tmp";
}

}  // namespace

scratch_dir::scratch_dir(const std::string& prefix) {
  const std::filesystem::path parent = temporary_directory();
  std::string pattern = (parent / (prefix + "-XXXXXX")).string();
  // mkdtemp overwrites the X's in place, so pattern then holds the real name.
  if (!mkdtemp(pattern.data())) {
    const int err = errno;
    throw image_error("cannot make a scratch directory in the temporary directory " +
                      parent.string() + ": " + std::strerror(err));
  }
  path = pattern;
}

scratch_dir::~scratch_dir() {
  // Takes the error instead of an exception, which would end the program if thrown during
  // unwinding.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}
