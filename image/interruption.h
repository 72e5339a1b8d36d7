#pragma once
// SIGINT, SIGTERM, SIGHUP (a closed terminal or ssh session) and SIGQUIT. While the builder
// has files of its own on disk (a scratch directory, staged output), a signal stops the
// running tool and marks the build as interrupted; the build throws `interrupted` at its next
// step, its files go as the stack unwinds, and main then ends the process by the same signal.
// With nothing on disk the signal ends it at once.
#include <sys/types.h>

// Installs the handlers; a signal the builder was started with ignored stays ignored.
void catch_interruptions();

struct interrupted {
  int signal;
};

// Throws `interrupted` when a signal came.
void stop_if_interrupted();
bool interruption_pending();

// Ends the process as the signal's default action would.
[[noreturn]] void end_by_signal(int signal);

// Held by whatever keeps files on disk, for as long as it does.
struct files_on_disk {
  files_on_disk();
  ~files_on_disk();
  files_on_disk(const files_on_disk&) = delete;
  files_on_disk& operator=(const files_on_disk&) = delete;
};

// The tool being waited for, which the handler stops (SIGTERM) rather than wait for it.
void set_running_tool(pid_t pid);  // 0 when none; a tool is unset before it is reaped
