/*
 * Chooses in the signal handler between ending the process and leaving a note for the build, by
 * the number of live files_on_disk objects. The noted signal becomes an exception only in
 * stop_if_interrupted, outside the handler, so destructors can remove the files.
 */
#include "interruption.h"

#include <signal.h>
#include <unistd.h>

#include <initializer_list>

namespace {

volatile sig_atomic_t pending_signal = 0;
volatile sig_atomic_t holders_of_files = 0;
volatile sig_atomic_t running_tool = 0;

void on_signal(int signal) {
  if (holders_of_files == 0) end_by_signal(signal);
  pending_signal = signal;
  // The test matters: kill with pid 0 would signal the builder's whole process group.
  if (running_tool > 0) ::kill(pid_t(running_tool), SIGTERM);
}

}  // namespace

void catch_interruptions() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction now;
    if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // With all four blocked while the handler runs, a second one cannot cut into it.
    for (int blocked : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&action.sa_mask, blocked);
    sigaction(signal, &action, nullptr);
  }
}

void stop_if_interrupted() {
  if (pending_signal != 0) throw interrupted{pending_signal};
}

bool interruption_pending() { return pending_signal != 0; }

void end_by_signal(int signal) {
  ::signal(signal, SIG_DFL);
  ::raise(signal);
  // In the handler the signal is blocked, so the raise is only pending until here.
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  ::_exit(128 + signal);
}

files_on_disk::files_on_disk() { holders_of_files = holders_of_files + 1; }
files_on_disk::~files_on_disk() { holders_of_files = holders_of_files - 1; }

void set_running_tool(pid_t pid) { running_tool = pid; }
