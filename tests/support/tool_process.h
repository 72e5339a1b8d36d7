#pragma once
// Runs a program as a user would, for the tests of tervane-image, board-run and `make image`:
// its own arguments, environment, working directory and memory limit, no shell in between. Every wait
// is bounded, so that a program that never ends fails its test instead of hanging the suite.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct process_setup {
  explicit process_setup(std::vector<std::string> program_and_args) : argv(std::move(program_and_args)) {}
  std::vector<std::string> argv;
  std::vector<std::string> env;  // "NAME=value" set, "NAME" removed, over this process's own
  std::string cwd;               // empty: this process's
  uint64_t address_space_bytes = 0;  // RLIMIT_AS when not 0
  int stdout_fd = -1;            // where stdout goes; -1: captured (start_process: /dev/null)
  int stderr_fd = -1;            // where stderr goes; -1: captured
  int uid = -1;                  // runs as this user, with the group of the same number; -1: as this process
  // run_process kills the program's process group when it has not ended by then.
  std::chrono::milliseconds time_limit = std::chrono::minutes(2);
};

struct process_result {
  int status = 0;  // as waitpid gives it
  bool timed_out = false;  // killed at the time limit; status then tells nothing of the program
  std::chrono::milliseconds time_limit{0};
  std::string out, err;
  // How it ended, for a failure message: its exit status, its signal, or the time limit.
  std::string ending() const;
};

process_result run_process(const process_setup& setup);

// Starts it, in a process group of its own, with stdout and stderr on /dev/null (or
// stderr_fd); the caller waits for it with wait_for_exit.
pid_t start_process(const process_setup& setup);

// Reaps pid into `status`. When it has not ended within `limit`, kills its process group,
// reaps it and returns false.
bool wait_for_exit(pid_t pid, int& status, std::chrono::milliseconds limit);

// Checks `ready` every millisecond until it holds (true) or `limit` has passed (false).
bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds limit);
