#pragma once
// What the host UART model saw, as the text that went out on the line.
#include <string>

#include "platform/host/host_uart.h"

inline std::string wire_text() {
  std::string text;
  for (u32 word : host_uart.stored_words()) text += static_cast<char>(word & 0xFF);
  return text;
}
