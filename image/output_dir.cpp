#include "output_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "image_error.h"
#include "interruption.h"

namespace fs = std::filesystem;

namespace {

// What keeps `path` from being a directory, in words that follow its name; empty when it is
// one, or when there is nothing at all there.
std::string not_a_directory(const std::string& path) {
  struct stat st;
  const bool reached = ::stat(path.c_str(), &st) == 0;
  const int err = errno;
  if (reached && S_ISDIR(st.st_mode)) return "";
  struct stat link;
  if (::lstat(path.c_str(), &link) != 0) return "";
  if (!S_ISLNK(link.st_mode)) return "is a file, not a directory";
  std::error_code ec;
  const std::string to = "is a symbolic link to " + fs::read_symlink(path, ec).string() + ", ";
  if (reached) return to + "which is a file, not a directory";
  if (err == ENOENT) return to + "which does not exist";
  if (err == ELOOP) return to + "which leads into a loop of symbolic links";
  return to + "which cannot be reached: " + std::strerror(err);
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

output_dir::open_dir::~open_dir() {
  if (fd >= 0) ::close(fd);
}

output_dir::made_dirs::~made_dirs() {
  if (keep) return;
  for (auto d = paths.rbegin(); d != paths.rend(); ++d) ::rmdir(d->c_str());
}

// Each part of the name as given, not as normalised: "x/../y" needs x to reach y, and a
// symbolic link followed by ".." leads where the link does.
void output_dir::make() {
  fs::path prefix;
  for (const fs::path& part : fs::path(name_)) {
    prefix /= part;
    if (part.empty() || part == prefix.root_directory()) continue;
    if (::mkdir(prefix.c_str(), 0777) == 0) {
      made_.paths.push_back(prefix.string());
      continue;
    }
    const int err = errno;
    if (err == EEXIST) continue;
    std::string why = std::strerror(err);
    const std::string above = prefix.parent_path().string();
    const std::string above_is = above.empty() ? "" : not_a_directory(above);
    if (!above_is.empty()) why = above + " " + above_is;
    throw image_error("cannot make the output directory " + name_ + ": " + why);
  }
  const std::string is = not_a_directory(name_);
  if (!is.empty()) throw image_error("the output directory " + name_ + " " + is);
}

output_dir::output_dir(const std::string& name, const std::function<void(const std::string&)>& say)
    : name_(name) {
  bool told = false;
  for (;;) {
    make();
    fd_.fd = ::open(name_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_.fd < 0) {
      const int err = errno;
      throw image_error("cannot open the output directory " + name_ + ": " + std::strerror(err));
    }
    // A lock on the directory itself: no file of ours in it, and it works wherever flock
    // does, on file systems without hard links too. Tried, not waited for in flock, so that
    // a signal just before the call cannot be missed.
    while (::flock(fd_.fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) {
        const int err = errno;
        throw image_error("cannot lock the output directory " + name_ + ": " + std::strerror(err));
      }
      if (!told && say) say("waiting for another build into " + name_ + " to finish");
      told = true;
      stop_if_interrupted();
      const timespec a_while{0, 20 * 1000 * 1000};
      ::nanosleep(&a_while, nullptr);
    }
    // The build that held us up may have removed the directory it had made: make it again.
    struct stat locked, named;
    if (::fstat(fd_.fd, &locked) == 0 && ::stat(name_.c_str(), &named) == 0 && same_file(locked, named)) return;
    ::close(fd_.fd);
    fd_.fd = -1;
  }
}
