#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

struct open_file {
  int fd;
  ~open_file() { ::close(fd); }
};

}  // namespace

bounded_input read_input(const std::string& path, const std::string& what, uint64_t limit) {
  const open_file file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) fail(errno, "cannot read", what, path);
  struct stat st;
  if (::fstat(file.fd, &st) != 0) fail(errno, "cannot read", what, path);
  if (S_ISDIR(st.st_mode)) throw image_error(what + " " + path + " is a directory, not a file");

  bounded_input in;
  if (S_ISREG(st.st_mode)) {
    in.file_bytes = uint64_t(st.st_size);
    if (in.file_bytes > limit) {
      in.over_limit = true;
      return in;
    }
  }
  // Bounded also for a regular file, which may grow while it is read.
  in.bytes.resize(S_ISREG(st.st_mode) ? size_t(in.file_bytes) + 1 : size_t(1) << 16);
  size_t have = 0;
  for (;;) {
    if (have == in.bytes.size()) {
      if (have > limit) break;
      in.bytes.resize(size_t(std::min<uint64_t>(limit + 1, uint64_t(have) * 2)));
    }
    const ssize_t n = ::read(file.fd, in.bytes.data() + have, in.bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(errno, "cannot read", what, path);
    if (n == 0) break;
    have += size_t(n);
  }
  in.bytes.resize(have);
  if (have > limit) {
    in.over_limit = true;
    in.bytes.clear();
  }
  return in;
}

std::vector<uint8_t> read_file(const std::string& path) {
  bounded_input in = read_input(path, "the file", UINT32_MAX);
  if (in.over_limit) throw image_error("the file " + path + " is more than 4 GiB");
  return std::move(in.bytes);
}

namespace {

void write_all(int fd, const std::vector<uint8_t>& bytes, const std::string& path) {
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

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  const open_file file{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
  if (file.fd < 0) fail(errno, "cannot write", "", path);
  write_all(file.fd, bytes, path);
}
