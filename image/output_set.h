#pragma once
// Files placed in one directory together or not at all. Each is written in full and flushed
// under a hidden name in that directory first, so that a full disk stops the build before
// anything is replaced. Each older file is then exchanged with its new one, or renamed aside
// where the file system has no exchanging rename, and all are put back if one cannot be
// placed or a signal comes before the last is placed.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "interruption.h"
#include "output_dir.h"

class output_set {
 public:
  // Makes and locks the directory (see output_dir), then removes the hidden files of `names`
  // that builders no longer running left there.
  output_set(const std::string& dir, const std::vector<std::string>& names,
             const std::function<void(const std::string&)>& say);
  // Removes what was staged or made and not committed.
  ~output_set();
  output_set(const output_set&) = delete;
  output_set& operator=(const output_set&) = delete;

  void stage(const std::string& name, const std::vector<uint8_t>& bytes);
  // Throws image_error or `interrupted`, with every older file back under its name.
  void commit();

 private:
  struct file {
    std::string name;
    std::string staged;  // the new file's hidden name until it is placed
    std::string kept;    // the older file's hidden name while the set is placed, empty when none
    bool placed = false;
  };
  std::string shown_name(const std::string& name) const;  // as the user named the directory
  std::string place(file& f);
  std::string put_back();
  files_on_disk held_;
  output_dir dir_;
  std::vector<file> files_;
  bool exchange_works_ = true;
  bool committed_ = false;
};
