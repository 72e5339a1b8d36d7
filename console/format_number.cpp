#include "console/console.h"

// The digits come out least significant first, so the field is built backwards and
// reversed in place: no scratch buffer.
s32 format_number(char* buf, u32 value, u32 base, u32 negative, s32 width,
                  u32 left_adjust, char pad, u32 upper) {
  s32 n = 0;
  for (;;) {
    u32 quotient = value / base;
    u32 digit = value % base;  // shares the division above
    char c = static_cast<char>('0' + digit);
    if (digit >= 10) c = static_cast<char>(c + (upper ? 'A' - '9' - 1 : 'a' - '9' - 1));
    buf[n++] = c;
    if (value < base) break;
    value = quotient;
  }
  if (negative) buf[n++] = '-';

  s32 len = width > n ? width : n;
  s32 fill_from = n;
  s32 fill_to = len;
  s32 last = len - 1;  // last position of the reversal
  if (left_adjust) {
    pad = ' ';
    last = n - 1;  // the spaces stay behind the number
  } else if (negative && pad == '0') {
    // The zeros go over the sign, which then moves to the far end: "-0042" once reversed.
    fill_from = n - 1;
    fill_to = len - 1;
    buf[fill_to] = '-';
  }
  for (s32 i = fill_from; i < fill_to; i++) buf[i] = pad;
  for (s32 i = 0; i < last - i; i++) {
    char t = buf[i];
    buf[i] = buf[last - i];
    buf[last - i] = t;
  }
  return len;
}
