/*
 * Runs a program in a process group of its own and collects its output and the way it ended.
 * run_process hands the write ends of two pipes to spawn, reads both until end of file or the
 * deadline, then reaps the child through wait_for_exit. start_process goes through the same spawn
 * without pipes and leaves the reaping to its caller. Kills are sent to the negative pid, which
 * reaches the whole group, so the group has to exist by the time spawn returns.
 */
#include "tool_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

// Changes apply in order to the result so far: "A=1" followed by "A" leaves A unset.
std::vector<std::string> environment_for(const process_setup& setup) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  for (const std::string& change : setup.env) {
    const std::string name = change.substr(0, change.find('='));
    // The '=' is part of the comparison, so a change to PATH leaves a variable such as PATH_EXTRA
    // alone.
    env.erase(std::remove_if(env.begin(), env.end(),
                             [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; }),
              env.end());
    if (change.find('=') != std::string::npos) env.push_back(change);
  }
  return env;
}

// Everything the child needs is made before fork: after it, only system calls.
pid_t spawn(const process_setup& setup, int out_fd, int err_fd) {
  // The pointer arrays below point into env and setup.argv, so neither may change before the exec.
  const std::vector<std::string> env = environment_for(setup);
  std::vector<char*> argv, envp;
  for (const std::string& a : setup.argv) argv.push_back(const_cast<char*>(a.c_str()));
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Its own group, so that a test can stop it with whatever it started.
    setpgid(0, 0);
    // _exit skips the exit handlers and stdio buffers copied from the parent. Status 126 means the
    // preparation failed, 127 that the exec did.
    if (!setup.cwd.empty() && chdir(setup.cwd.c_str()) != 0) _exit(126);
    // The user goes last: once it is given up, the process may no longer change its groups.
    if (setup.uid >= 0 && (setgroups(0, nullptr) != 0 || setgid(gid_t(setup.uid)) != 0 || setuid(uid_t(setup.uid)) != 0))
      _exit(126);
    if (setup.address_space_bytes) {
      const rlimit limit{setup.address_space_bytes, setup.address_space_bytes};
      setrlimit(RLIMIT_AS, &limit);
    }
    // Tests end programs by SIGQUIT too: no core file in the test's working directory.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    dup2(null_fd, 0);
    // dup2 clears close-on-exec on the copy, so 0, 1 and 2 survive the exec while null_fd and the
    // pipe ends do not.
    dup2(setup.stdout_fd >= 0 ? setup.stdout_fd : out_fd >= 0 ? out_fd : null_fd, 1);
    dup2(setup.stderr_fd >= 0 ? setup.stderr_fd : err_fd >= 0 ? err_fd : null_fd, 2);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  setpgid(pid, pid);  // also here: the group must exist before anyone signals it
  close(null_fd);
  return pid;
}

using steady = std::chrono::steady_clock;

}  // namespace

// The condition is tested before the clock, so even a zero limit gets one check.
bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  const steady::time_point deadline = steady::now() + limit;
  for (;;) {
    if (ready()) return true;
    if (steady::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool wait_for_exit(pid_t pid, int& status, std::chrono::milliseconds limit) {
  const bool ended = wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
  if (!ended) {
    // pid must be a child that nobody else has reaped, or the number could belong to another
    // process by now.
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  return ended;
}

std::string process_result::ending() const {
  if (timed_out)
    return "still running after its time limit of " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(time_limit).count()) + " s, killed";
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  return std::string("ended by signal SIG") + sigabbrev_np(WTERMSIG(status));
}

pid_t start_process(const process_setup& setup) { return spawn(setup, -1, -1); }

process_result run_process(const process_setup& setup) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = spawn(setup, out[1], err[1]);
  // While the parent held a write end open, read would never report end of file.
  close(out[1]);
  close(err[1]);
  process_result r{0, false, setup.time_limit, {}, {}};
  pollfd fds[] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[] = {&r.out, &r.err};
  steady::time_point deadline = steady::now() + setup.time_limit;
  for (int open_pipes = 2; open_pipes > 0;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now());
    if (left.count() <= 0) {
      if (r.timed_out) break;  // killed, and something it started still holds a pipe
      // The first expiry kills the group and allows five seconds more to drain what is left in the
      // pipes; the second one leaves the loop.
      kill(-pid, SIGKILL);
      r.timed_out = true;
      deadline = steady::now() + std::chrono::seconds(5);
      continue;
    }
    poll(fds, 2, int(left.count()));
    for (int i = 0; i < 2; ++i) {
      // When the last writer closes, POLLHUP can come without POLLIN; the read then returns 0 and
      // retires the pipe. poll ignores entries whose fd is -1.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, size_t(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  for (pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);
  // Closed pipes do not prove an exit: a program that closed its output and runs on is killed
  // after five seconds and counts as timed out.
  if (!wait_for_exit(pid, r.status, std::chrono::seconds(5))) r.timed_out = true;
  return r;
}
