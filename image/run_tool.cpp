#include "run_tool.h"

#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "image_error.h"
#include "interruption.h"

extern char** environ;

namespace {

// A tool that floods its standard error is shown only so far.
constexpr size_t kMessagesShownMax = 16 << 10;

struct captured_stderr {
  int fd = memfd_create("tool-stderr", MFD_CLOEXEC);
  ~captured_stderr() {
    if (fd >= 0) ::close(fd);
  }
  std::string text() const {
    std::string t(kMessagesShownMax, '\0');
    ssize_t n = fd < 0 ? 0 : ::pread(fd, t.data(), t.size(), 0);
    t.resize(n > 0 ? size_t(n) : 0);
    return t;
  }
};

}  // namespace

std::string run_tool(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // Into a file of its own rather than a pipe, which a talkative tool could fill while
  // nobody reads it.
  const captured_stderr messages;
  if (messages.fd < 0) {
    const int why = errno;
    throw image_error("cannot run " + argv[0] + ": " + std::strerror(why));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, messages.fd, STDERR_FILENO);
  pid_t pid;
  int err = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0)
    throw image_error("cannot start " + argv[0] + ": " + std::strerror(err));

  // A signal before the tool was set has to stop it here.
  set_running_tool(pid);
  if (interruption_pending()) kill(pid, SIGTERM);
  siginfo_t ended;
  while (waitid(P_PID, id_t(pid), &ended, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) {
      err = errno;
      set_running_tool(0);
      throw image_error("lost track of " + argv[0] + ": " + std::strerror(err));
    }
  }
  set_running_tool(0);
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  stop_if_interrupted();
  std::string said = messages.text();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return said;
  while (!said.empty() && said.back() == '\n') said.pop_back();
  const std::string words = said.empty() ? "" : ":\n" + said;
  if (WIFEXITED(status))
    throw image_error(argv[0] + " failed with exit status " + std::to_string(WEXITSTATUS(status)) + words);
  throw image_error(argv[0] + " was killed by signal " + std::to_string(WTERMSIG(status)) + words);
}
