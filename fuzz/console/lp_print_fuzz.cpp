// Feeds lp_Print arbitrary formats and arguments and checks what it hands to
// console_write: no piece over 256 bytes, the fatal message at most once and only last,
// and (through ASan) no access outside the field buffer or the caller's strings.
//
// Input: bytes 0x01 N expand to 128 copies of N, so limit-sized runs are easy to reach.
// The expanded bytes up to the first NUL are the format; the rest feeds the argument
// words in directive order: 4 bytes per number, a NUL-terminated string per "%s".
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "platform/platform.h"

namespace {

constexpr int kMaxArguments = 6;
constexpr int kExpandRepeat = 128;
const char kFatal[] = "fatal error in lp_Print!";

struct write_call {
  const char* run;
  s32 count;
  std::string text;
};
std::vector<write_call> calls;

// The fatal message is told apart by its address, not its text: the format or a "%s"
// string may well hold the same 24 characters.
const char* fatal_message = nullptr;

struct argument {
  bool is_string;
  u32 word;
  const char* text;
};

void print_via_va_list(const char* format, ...) {
  va_list args;
  va_start(args, format);
  lp_Print(format, args);
  va_end(args);
}

// Passes each argument with its own type, so every va_arg in lp_Print reads what was passed.
template <typename... Passed>
void call_with(const char* format, const argument* next, Passed... passed) {
  if constexpr (sizeof...(Passed) == kMaxArguments) {
    print_via_va_list(format, passed...);
  } else if (next->is_string) {
    call_with(format, next + 1, passed..., next->text);
  } else {
    call_with(format, next + 1, passed..., next->word);
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Finds which directives consume an argument and of which kind. The format is cut before
// the first directive that would need more than kMaxArguments.
void plan_arguments(std::string& format, std::vector<bool>& is_string) {
  for (size_t i = 0; i < format.size();) {
    if (format[i++] != '%') continue;
    size_t start = i - 1;
    if (i < format.size() && format[i] == 'l') i++;
    if (i < format.size() && format[i] == '-') i++;
    if (i < format.size() && format[i] == '0') i++;
    while (i < format.size() && is_digit(format[i])) i++;
    if (i < format.size() && format[i] == '.') {
      i++;
      while (i < format.size() && is_digit(format[i])) i++;
    }
    if (i == format.size()) break;
    char c = format[i++];
    if (!strchr("bcdDoOuUxXs", c)) continue;
    if (is_string.size() == kMaxArguments) {
      format.resize(start);
      return;
    }
    is_string.push_back(c == 's');
  }
}

}  // namespace

void console_write(u32, const char* run, s32 count) {
  // Copying every byte lets ASan check that the whole run is readable.
  calls.push_back({run, count, count > 0 ? std::string(run, count) : std::string()});
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  try {
    print_via_va_list("%257d", 0u);
  } catch (const host_halted&) {
    fatal_message = calls.back().run;
  }
  if (!fatal_message || calls.back().text != kFatal) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes;
  for (size_t i = 0; i < size; i++) {
    if (data[i] == 0x01 && i + 1 < size)
      bytes.append(kExpandRepeat, static_cast<char>(data[++i]));
    else
      bytes.push_back(static_cast<char>(data[i]));
  }
  size_t format_end = bytes.find('\0');
  if (format_end == std::string::npos) format_end = bytes.size();
  std::string format = bytes.substr(0, format_end);
  std::string rest = format_end < bytes.size() ? bytes.substr(format_end + 1) : "";

  std::vector<bool> is_string;
  plan_arguments(format, is_string);

  // Each string lives in its own exact-size heap block, so reading past its NUL is caught.
  std::vector<std::vector<char>> strings;
  argument arguments[kMaxArguments] = {};
  size_t at = 0;
  for (size_t k = 0; k < is_string.size(); k++) {
    if (is_string[k]) {
      size_t end = rest.find('\0', at);
      if (end == std::string::npos) end = rest.size();
      strings.emplace_back(rest.begin() + at, rest.begin() + end);
      strings.back().push_back('\0');
      at = end < rest.size() ? end + 1 : end;
      arguments[k].is_string = true;
    } else {
      u32 word = 0;
      for (int b = 0; b < 4 && at < rest.size(); b++) word = word << 8 | static_cast<u8>(rest[at++]);
      arguments[k].word = word;
    }
  }
  size_t next_string = 0;
  for (size_t k = 0; k < is_string.size(); k++)
    if (is_string[k]) arguments[k].text = strings[next_string++].data();

  calls.clear();
  bool halted = false;
  try {
    call_with(format.c_str(), arguments);
  } catch (const host_halted&) {
    halted = true;
  }

  for (size_t i = 0; i < calls.size(); i++) {
    const write_call& call = calls[i];
    if (call.count < 0 || call.count > 256) abort();
    bool fatal = call.run == fatal_message;
    if (fatal && (!halted || i + 1 != calls.size() || call.text != kFatal)) abort();
  }
  if (halted) {
    if (calls.empty() || calls.back().run != fatal_message) abort();
  } else {
    // A finished print ends with the closing call, a lone NUL.
    if (calls.empty() || calls.back().count != 1 || calls.back().text[0] != '\0') abort();
  }
  return 0;
}
