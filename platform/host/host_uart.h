#pragma once
// The host's model of the UART's two registers: it records every access in order and
// answers line-status reads from a script, so tests can check the polling.
#include <vector>

#include "platform/types.h"

struct uart_access {
  bool is_store;  // a THR store; otherwise an LSR read
  u32 offset;
  u32 value;      // the word stored, or the status returned
};

struct host_uart_model {
  std::vector<uart_access> log;
  std::vector<u32> lsr_script;  // status values the next LSR reads return, in order
  u32 lsr_idle = 0x60;          // returned once the script is used up: THR and line empty

  std::vector<u32> stored_words() const;
  void reset();
};

extern host_uart_model host_uart;
