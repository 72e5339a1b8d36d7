#include "console/console.h"
#include "platform/platform.h"

// Longest literal run or field that one print may send in a piece; also the size of the
// field buffer, so every field that passes the check fits it.
constexpr s32 kMaxPiece = 256;

static bool is_digit(char c) { return static_cast<u32>(c - '0') < 10; }

// A piece too long to send ends the boot; nothing of it goes out.
static void require_fits(s32 length) {
  if (length > kMaxPiece) {
    console_write(0, "fatal error in lp_Print!", 24);
    halt_forever();
  }
}

void lp_Print(const char* format, va_list args) {
  char field[kMaxPiece];
  for (;;) {
    const char* run = format;
    while (*format != '%' && *format != '\0') format++;
    s32 run_length = static_cast<s32>(format - run);
    require_fits(run_length);
    console_write(0, run, run_length);
    if (*format == '\0') break;

    format++;
    if (*format == 'l') format++;  // every argument is one word either way
    u32 left_adjust = 0;
    if (*format == '-') {
      left_adjust = 1;
      format++;
    }
    char pad = ' ';
    if (*format == '0') {
      pad = '0';
      format++;
    }
    u32 width = 0;  // wraps modulo 2^32; read as signed by the field rules
    while (is_digit(*format)) width = width * 10 + static_cast<u32>(*format++ - '0');
    if (*format == '.') {  // the precision is read and ignored
      format++;
      while (is_digit(*format)) format++;
    }
    char conversion = *format;
    if (conversion == '\0') continue;  // the next run is empty and ends the print
    format++;

    u32 upper = conversion == 'X';
    if (conversion == 'D' || conversion == 'O' || conversion == 'U' || upper)
      conversion = static_cast<char>(conversion + ('a' - 'A'));

    s32 length;
    if (conversion == 'c' || conversion == 's') {
      char character;
      const char* text = &character;
      s32 text_length = 1;
      if (conversion == 'c') {
        character = static_cast<char>(va_arg(args, u32));
      } else {
        text = va_arg(args, const char*);
        text_length = 0;
        while (text[text_length] != '\0') text_length++;
      }
      // A width of 2^31 or more is negative here and so gives the text alone.
      length = static_cast<s32>(width) > text_length ? static_cast<s32>(width) : text_length;
      require_fits(length);
      s32 text_at = left_adjust ? 0 : length - text_length;
      for (s32 i = 0; i < length; i++) {
        u32 k = static_cast<u32>(i - text_at);
        field[i] = k < static_cast<u32>(text_length) ? text[k] : ' ';
      }
    } else {
      u32 base;
      if (conversion == 'b') base = 2;
      else if (conversion == 'o') base = 8;
      else if (conversion == 'd' || conversion == 'u') base = 10;
      else if (conversion == 'x') base = 16;
      else {
        console_write(0, format - 1, 1);
        continue;
      }
      u32 value = va_arg(args, u32);
      u32 negative = 0;
      if (conversion == 'd' && static_cast<s32>(value) < 0) {
        negative = 1;
        value = 0u - value;
      }
      // A number is at most 33 characters, so only a wider width can overflow the field.
      require_fits(static_cast<s32>(width));
      length = format_number(field, value, base, negative, static_cast<s32>(width),
                             left_adjust, pad, upper);
    }
    console_write(0, field, length);
  }
  console_write(0, "", 1);  // the closing call: a lone NUL, which sends nothing
}

void console_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  lp_Print(format, args);
  va_end(args);
}
