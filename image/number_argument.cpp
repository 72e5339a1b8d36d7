/*
 * Reads digits by hand in base 10, or 16 after 0x, checking each against max before adding it; on
 * failure value keeps what it held.
 */
#include "number_argument.h"

namespace {

int digit_value(char c, unsigned base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v >= 0 && unsigned(v) < base ? v : -1;
}

}  // namespace

bool parse_number_argument(const char* text, uint64_t max, uint64_t& value) {
  unsigned base = 10;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text += 2;
  }
  // Also refuses a bare "0x".
  if (*text == '\0') return false;
  uint64_t v = 0;
  for (; *text != '\0'; ++text) {
    // With max 255, "256" fails at its 6: v is 25, above (255 - 6) / 10 = 24.
    const int d = digit_value(*text, base);
    // v * base + d > max, asked without overflowing 64 bits.
    if (d < 0 || uint64_t(d) > max || v > (max - uint64_t(d)) / base) return false;
    v = v * base + uint64_t(d);
  }
  value = v;
  return true;
}
