#include "output_set.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "file_io.h"
#include "image_error.h"

namespace {

// A name of our own beside `name`: ".name.new-PID-N".
std::string hidden_name(const std::string& name, const char* role, unsigned n) {
  return "." + name + "." + role + "-" + std::to_string(getpid()) + "-" + std::to_string(n);
}

bool all_digits(const std::string& s) {
  return !s.empty() && s.size() <= 9 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The builder that made `entry`, when it is a hidden name of ours for one of `names`; else 0.
pid_t maker_of(const std::string& entry, const std::vector<std::string>& names) {
  for (const std::string& name : names)
    for (const char* role : {".new-", ".old-"}) {
      const std::string start = "." + name + role;
      if (entry.compare(0, start.size(), start) != 0) continue;
      const std::string rest = entry.substr(start.size());
      const size_t dash = rest.find('-');
      if (dash == std::string::npos || !all_digits(rest.substr(0, dash)) || !all_digits(rest.substr(dash + 1)))
        continue;
      return pid_t(std::stol(rest.substr(0, dash)));
    }
  return 0;
}

// With the lock held no other build has files here; a process that still runs under that
// number may be a builder that takes no lock, so its files wait for a later build.
void remove_leftovers(int dir_fd, const std::vector<std::string>& names) {
  const int listing = ::dup(dir_fd);
  DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
  if (!dir) {
    if (listing >= 0) ::close(listing);
    return;
  }
  std::vector<std::string> leftovers;
  while (const dirent* e = ::readdir(dir)) {
    const pid_t maker = maker_of(e->d_name, names);
    if (maker > 0 && (maker == getpid() || (::kill(maker, 0) != 0 && errno == ESRCH))) leftovers.push_back(e->d_name);
  }
  ::closedir(dir);
  for (const std::string& l : leftovers) ::unlinkat(dir_fd, l.c_str(), 0);
}

}  // namespace

output_set::output_set(const std::string& dir, const std::vector<std::string>& names,
                       const std::function<void(const std::string&)>& say)
    : dir_(dir, say) {
  remove_leftovers(dir_.fd(), names);
}

output_set::~output_set() {
  if (committed_) return;
  for (const file& f : files_)
    if (!f.staged.empty()) ::unlinkat(dir_.fd(), f.staged.c_str(), 0);
}

void output_set::stage(const std::string& name, const std::vector<uint8_t>& bytes) {
  file f{name, {}, {}};
  int fd = -1;
  for (unsigned n = 0; fd < 0; ++n) {
    f.staged = hidden_name(name, "new", n);
    fd = ::openat(dir_.fd(), f.staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) {
      const int err = errno;
      throw image_error("cannot write in the output directory " + dir_.name() + ": " + std::strerror(err));
    }
  }
  files_.push_back(f);
  const std::string shown = shown_name(name);
  try {
    write_and_sync(fd, bytes, shown);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) {
    const int err = errno;
    throw image_error("cannot write " + shown + ": " + std::strerror(err));
  }
}

std::string output_set::shown_name(const std::string& name) const {
  return (std::filesystem::path(dir_.name()) / name).string();
}

// Puts f's new file under its name, the older one (if any) under a hidden name; says why not.
std::string output_set::place(file& f) {
  const int dir = dir_.fd();
  const std::string shown = shown_name(f.name);
  // rename() cannot put a file in a directory's place, so an older directory is left where
  // it is, for placing the new file to fail on.
  struct stat st;
  const bool older = ::fstatat(dir, f.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode);
  if (older && exchange_works_) {
    if (::renameat2(dir, f.staged.c_str(), dir, f.name.c_str(), RENAME_EXCHANGE) == 0) {
      f.kept = f.staged;
      f.staged.clear();
      f.placed = true;
      return "";
    }
    const int err = errno;
    if (err != EINVAL && err != ENOSYS) return "cannot write " + shown + ": " + std::strerror(err);
    exchange_works_ = false;
  }
  if (older) {
    const std::string aside = hidden_name(f.name, "old", 0);
    if (::renameat(dir, f.name.c_str(), dir, aside.c_str()) != 0) {
      const int err = errno;
      return "cannot move the older " + shown + " aside: " + std::strerror(err);
    }
    f.kept = aside;
  }
  if (::renameat(dir, f.staged.c_str(), dir, f.name.c_str()) != 0) {
    const int err = errno;
    return "cannot write " + shown + ": " + std::strerror(err);
  }
  f.staged.clear();
  f.placed = true;
  return "";
}

// Says what could not be put back, if anything.
std::string output_set::put_back() {
  const int dir = dir_.fd();
  std::string lost;
  for (auto f = files_.rbegin(); f != files_.rend(); ++f) {
    if (!f->kept.empty()) {
      if (::renameat(dir, f->kept.c_str(), dir, f->name.c_str()) == 0)
        f->kept.clear();
      else
        lost += "; the older " + f->name + " is kept as " + shown_name(f->kept);
    } else if (f->placed && ::unlinkat(dir, f->name.c_str(), 0) != 0) {
      lost += "; the new " + f->name + " could not be taken away again";
    }
    f->placed = false;
  }
  return lost;
}

void output_set::commit() {
  for (file& f : files_) {
    if (interruption_pending()) break;
    const std::string failed = place(f);
    if (failed.empty()) continue;
    const std::string lost = put_back();
    throw image_error(failed + (lost.empty() ? "; the output directory is as it was" : lost));
  }
  // Until the older files go, a signal still finds the set as it was.
  if (interruption_pending()) put_back();
  stop_if_interrupted();
  for (const file& f : files_)
    if (!f.kept.empty()) ::unlinkat(dir_.fd(), f.kept.c_str(), 0);
  committed_ = true;
  dir_.keep();
  ::fsync(dir_.fd());
}
