/*
 * Reads and writes whole files, turning each system error it checks into an image_error that names
 * the path. Reading rests on read_bounded, whose result read_input sorts into errors and usable
 * bytes; writing goes through write_all, with or without a flush to disk.
 */
#include "file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "image_error.h"

namespace {

// Called with errno itself and nothing that allocates among the arguments, so that the
// error code is read before anything can change it.
[[noreturn]] void fail(int err, const char* doing, const std::string& what, const std::string& path) {
  throw image_error(std::string(doing) + " " + what + (what.empty() ? "" : " ") + path + ": " +
                    std::strerror(err));
}

// Closes on a throw as well. After a failed open it holds -1, and that close merely fails, once
// the message is already built.
struct open_file {
  int fd;
  ~open_file() { ::close(fd); }
};

}  // namespace

// Going over the limit is no error here: callers test over_limit themselves, so that each can word
// its own refusal.
bounded_read read_input(const std::string& path, const std::string& what, uint64_t limit) {
  bounded_read in = read_bounded(path, limit);
  if (in.open_error != 0) fail(in.open_error, "cannot read", what, path);
  if (in.read_error != 0) fail(in.read_error, "cannot read", what, path);
  if (in.is_directory) throw image_error(what + " " + path + " is a directory, not a file");
  return in;
}

std::vector<uint8_t> read_file(const std::string& path) {
  bounded_read in = read_input(path, "the file", UINT32_MAX);
  if (in.over_limit) throw image_error("the file " + path + " is more than 4 GiB");
  return std::move(in.bytes);
}

namespace {

void write_all(int fd, const std::vector<uint8_t>& bytes, const std::string& path) {
  // write may take only part of the bytes, so the loop goes on from `done`; a call interrupted by
  // a signal is simply repeated.
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(errno, "cannot write", "", path);
    done += size_t(n);
  }
}

}  // namespace

void write_and_sync(int fd, const std::vector<uint8_t>& bytes, const std::string& path) {
  write_all(fd, bytes, path);
  if (::fsync(fd) != 0) fail(errno, "cannot write", "", path);
}

// Truncates an existing file first and does not sync, so a failure midway leaves a partial file
// behind.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  const open_file file{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
  if (file.fd < 0) fail(errno, "cannot write", "", path);
  write_all(file.fd, bytes, path);
}
