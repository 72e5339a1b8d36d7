#pragma once
// Runs a program as a user would, for the tests of tervane-image and `make image`: its own
// arguments, environment, working directory and memory limit, no shell in between.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct process_setup {
  explicit process_setup(std::vector<std::string> program_and_args) : argv(std::move(program_and_args)) {}
  std::vector<std::string> argv;
  std::vector<std::string> env;  // "NAME=value" set, "NAME" removed, over this process's own
  std::string cwd;               // empty: this process's
  uint64_t address_space_bytes = 0;  // RLIMIT_AS when not 0
  int stderr_fd = -1;            // where stderr goes; -1: captured
};

struct process_result {
  int status;  // as waitpid gives it
  std::string out, err;
};

process_result run_process(const process_setup& setup);

// Starts it with stdout and stderr on /dev/null (or stderr_fd); the caller waits for it.
pid_t start_process(const process_setup& setup);
