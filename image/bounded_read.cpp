/*
 * Opens a file, examines it with fstat and reads it to its end or past the limit, with the outcome
 * returned in the struct's fields.
 */
#include "bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

struct open_file {
  int fd;
  ~open_file() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

bounded_read read_bounded(const std::string& path, uint64_t limit) {
  bounded_read in;
  const open_file file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) {
    in.open_error = errno;
    return in;
  }
  struct stat st;
  if (::fstat(file.fd, &st) != 0) {
    in.read_error = errno;
    return in;
  }
  if (S_ISDIR(st.st_mode)) {
    in.is_directory = true;
    return in;
  }
  if (S_ISREG(st.st_mode)) {
    in.file_bytes = uint64_t(st.st_size);
    if (in.file_bytes > limit) {
      in.over_limit = true;
      return in;
    }
  }
  // The spare byte lets a 10-byte file end without growth: one read fills 10 of 11, the next
  // returns 0.
  in.bytes.resize(S_ISREG(st.st_mode) ? size_t(in.file_bytes) + 1 : size_t(1) << 16);
  size_t have = 0;
  for (;;) {
    if (have == in.bytes.size()) {
      if (have > limit) break;
      // Growth is strict, as have is at most limit here; a zero-length read would pass for the
      // end. With limit 100000, 65536 grows to 100001, not 131072.
      in.bytes.resize(size_t(std::min<uint64_t>(limit + 1, uint64_t(have) * 2)));
    }
    const ssize_t n = ::read(file.fd, in.bytes.data() + have, in.bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      in.read_error = errno;
      in.bytes.clear();
      return in;
    }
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
