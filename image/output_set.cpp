#include "output_set.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "file_io.h"
#include "image_error.h"

namespace fs = std::filesystem;

namespace {

// A name of our own beside `name` in dir: ".name.new-PID-N".
fs::path hidden_name(const fs::path& dir, const std::string& name, const char* role, unsigned n) {
  return dir / ("." + name + "." + role + "-" + std::to_string(getpid()) + "-" + std::to_string(n));
}

void refuse_unusable_dir(const std::string& dir_name, const fs::path& dir) {
  std::error_code ec;
  const fs::file_status link = fs::symlink_status(dir, ec);
  if (fs::is_symlink(link) && !fs::exists(dir, ec))
    throw image_error("the output directory " + dir_name + " is a symbolic link to " +
                      fs::read_symlink(dir, ec).string() + ", which does not exist");
  if (fs::exists(dir, ec) && !fs::is_directory(dir, ec))
    throw image_error("the output directory " + dir_name + " is a file, not a directory");
}

}  // namespace

output_set::output_set(const std::string& dir) : dir_name_(dir), dir_(dir) {
  refuse_unusable_dir(dir_name_, dir_);
  std::error_code ec;
  fs::path missing = fs::absolute(dir_, ec).lexically_normal();
  if (!missing.has_filename()) missing = missing.parent_path();  // "out/" names "out"
  for (; !missing.empty() && !fs::exists(fs::symlink_status(missing, ec)); missing = missing.parent_path())
    made_dirs_.push_back(missing);
  fs::create_directories(dir_, ec);
  if (ec) throw image_error("cannot make the output directory " + dir_name_ + ": " + ec.message());
}

output_set::~output_set() {
  for (const file& f : files_) {
    if (!committed_) ::unlink(f.staged.c_str());
    if (!f.kept.empty()) ::unlink(f.kept.c_str());
  }
  if (!committed_)
    for (const fs::path& d : made_dirs_) ::rmdir(d.c_str());
}

void output_set::stage(const std::string& name, const std::vector<uint8_t>& bytes) {
  file f{name, {}, {}};
  int fd = -1;
  for (unsigned n = 0; fd < 0; ++n) {
    f.staged = hidden_name(dir_, name, "new", n);
    fd = ::open(f.staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) {
      const int err = errno;
      throw image_error("cannot write in the output directory " + dir_name_ + ": " + std::strerror(err));
    }
  }
  files_.push_back(f);
  const std::string shown = (fs::path(dir_name_) / name).string();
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

void output_set::commit() {
  // rename() cannot put a file in a directory's place, so an older directory needs no
  // second name: placing the new file fails below and the set is put back.
  for (file& f : files_) {
    const fs::path place = dir_ / f.name;
    struct stat st;
    if (::lstat(place.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    for (unsigned n = 0; f.kept.empty(); ++n) {
      const fs::path kept = hidden_name(dir_, f.name, "old", n);
      if (::link(place.c_str(), kept.c_str()) == 0) {
        f.kept = kept;
      } else if (errno != EEXIST) {
        const int err = errno;
        throw image_error("cannot keep the older " + (fs::path(dir_name_) / f.name).string() +
                          " while the new one is placed: " + std::strerror(err) +
                          "; nothing was replaced");
      }
    }
  }

  for (size_t i = 0; i < files_.size(); ++i) {
    const fs::path place = dir_ / files_[i].name;
    if (::rename(files_[i].staged.c_str(), place.c_str()) == 0) continue;
    const int err = errno;
    std::string lost;
    for (size_t j = i; j-- > 0;) {
      file& f = files_[j];
      const fs::path back = dir_ / f.name;
      const bool had_older = !f.kept.empty();
      const bool back_as_it_was = had_older ? ::rename(f.kept.c_str(), back.c_str()) == 0
                                            : ::unlink(back.c_str()) == 0;
      if (!back_as_it_was)
        lost += had_older ? "; the older " + f.name + " is kept as " + f.kept.string()
                          : "; the new " + f.name + " could not be taken away again";
      f.kept.clear();  // back under its name, or left where the message says
    }
    throw image_error("cannot write " + (fs::path(dir_name_) / files_[i].name).string() + ": " +
                      std::strerror(err) + (lost.empty() ? "; the output directory is as it was" : lost));
  }
  committed_ = true;
  const int dir_fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
}
