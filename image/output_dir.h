#pragma once
// The output directory of one build: made, with the ones above it, when missing, and locked
// so that only one build at a time places files in it.
#include <functional>
#include <string>
#include <vector>

class output_dir {
 public:
  // Waits while another build holds the directory, telling `say` once (when set); a signal
  // ends the wait with `interrupted`.
  output_dir(const std::string& name, const std::function<void(const std::string&)>& say);
  output_dir(const output_dir&) = delete;
  output_dir& operator=(const output_dir&) = delete;

  int fd() const { return fd_.fd; }
  const std::string& name() const { return name_; }
  void keep() { made_.keep = true; }

 private:
  struct open_dir {
    int fd = -1;
    ~open_dir();
  };
  // Only what this build made goes again, deepest first; rmdir leaves any that is not empty.
  struct made_dirs {
    std::vector<std::string> paths;
    bool keep = false;
    ~made_dirs();
  };
  void make();
  std::string name_;
  open_dir fd_;     // holds the lock; closed after
  made_dirs made_;  // these are removed, so that a build waiting for the lock sees them gone
};
