#include "run_tool.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "image_error.h"
#include "interruption.h"

extern char** environ;

void run_tool(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid;
  int err = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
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
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  if (WIFEXITED(status))
    throw image_error(argv[0] + " failed with exit status " + std::to_string(WEXITSTATUS(status)));
  throw image_error(argv[0] + " was killed by signal " + std::to_string(WTERMSIG(status)));
}
