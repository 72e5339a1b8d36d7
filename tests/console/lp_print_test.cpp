/*
 * Pins down what console_printf puts on the serial line, byte for byte, by running it on the host
 * against host_uart. Both suites reset that shared UART, print once and compare wire_text() with
 * the expected bytes. Directives covers how a format is parsed and laid out, including its
 * departures from the C library's printf. Limits covers the longest piece that may be sent; there
 * a halt arrives as a host_halted exception, so the test can still read what was sent before it.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "platform/platform.h"
#include "wire.h"

namespace {

const std::string kFatal = "fatal error in lp_Print!";

struct print_case {
  const char* name;
  // A plain function pointer, so each lambda captures nothing and makes its own variadic call with
  // the argument types its format needs.
  void (*print)();
  std::string wire;  // exact bytes on the line, carriage returns included
};

// Keeps the case name, not a byte dump, in the names CTest shows.
void PrintTo(const print_case& c, std::ostream* os) { *os << c.name; }

class Directives : public ::testing::TestWithParam<print_case> {};

TEST_P(Directives, SendsExactBytes) {
  host_uart.reset();
  GetParam().print();
  EXPECT_EQ(wire_text(), GetParam().wire);
}

// A NUL inside a C string literal would end the std::string made from it, so it is added as a
// counted character. nul_between(" ", "|") gives three bytes: space, NUL, bar.
std::string nul_between(const char* before, const char* after) {
  return std::string(before) + std::string(1, '\0') + after;
}

// The elements of a directive have one order: l, minus, 0, width, dot and precision. One out of
// place is taken as the conversion: in "%0-5d" the minus is printed, then "5d" as plain text.
// Unknown conversions print their own letter and use no argument. A directive cut off by the end
// of the format prints nothing. Widths wrap at 32 bits: 4294967297 becomes 1, and 2147483648 turns
// negative and pads nothing. A NUL from "%c" is sent only in a field wider than one. Each line
// feed is followed by a carriage return.
INSTANTIATE_TEST_SUITE_P(
    Formats, Directives,
    ::testing::Values(
        print_case{"signed_flags",
                   [] { console_printf("[%d][%5d][%-5d][%05d][%-05d]", -42, 42, 42, -42, 42); },
                   "[-42][   42][42   ][-0042][42   ]"},
        print_case{"negative_widths",
                   [] { console_printf("[%-6d][%06d][%6d]", -42, -42, -42); },
                   "[-42   ][-00042][   -42]"},
        print_case{"bases",
                   [] {
                     console_printf("[%x][%X][%08x][%b][%o][%u]", 0xbeef, 0xbeef, 0x80060000,
                                    5, 8, 0xffffffff);
                   },
                   "[beef][BEEF][80060000][101][10][4294967295]"},
        print_case{"base_widths", [] { console_printf("[%4x][%-4X][%04o][%4b]", 10, 10, 9, 3); },
                   "[   a][A   ][0011][  11]"},
        print_case{"upper_case_aliases", [] { console_printf("%D %O %U", -3, 8, 7); }, "-3 10 7"},
        print_case{"extremes",
                   [] {
                     // The same bits 0x80000000 go through %d and %u. The negative one has no
                     // positive counterpart in 32 bits, so its digits must still come out as
                     // 2147483648. Zero must give one digit, not an empty field.
                     console_printf("%d %u %d %b %o %x", 0x80000000, 0x80000000, 0xffffffff,
                                    0xffffffff, 0xffffffff, 0);
                   },
                   "-2147483648 2147483648 -1 " + std::string(32, '1') + " 37777777777 0"},
        print_case{"zero_fill_sign",
                   [] { console_printf("%03d|%3d|%010d", -3, -12345, -5); },
                   "-03|-12345|-000000005"},
        print_case{"chars",
                   [] { console_printf("[%c][%3c][%-3c][%03c]", 0x61, 0x62, 0x63, 0x64); },
                   "[a][  b][c  ][  d]"},
        print_case{"char_low_byte", [] { console_printf("%c%c", 0x141, 0x1E9); }, "A\xE9"},
        print_case{"char_nul_alone", [] { console_printf("[%c]", 0); }, "[]"},
        print_case{"char_nul_wide", [] { console_printf("%2c|%-2c", 0, 0); },
                   nul_between(" ", "|") + std::string(1, '\0') + " "},
        print_case{"char_line_feed", [] { console_printf("%3c", 0x0A); }, "  \n\r"},
        print_case{"char_width_one",
                   [] { console_printf("%c%-c%1c%-1c", 'w', 'x', 'y', 'z'); }, "wxyz"},
        print_case{"strings",
                   [] {
                     // A precision is read but cuts nothing, so "%.2s" sends all of "hello". The 0
                     // flag pads strings with spaces, and a width below the length does not
                     // shorten them.
                     console_printf("[%s][%6s][%-6s][%06s][%.2s][%2s]", "hi", "hi", "hi", "hi",
                                    "hello", "hello");
                   },
                   "[hi][    hi][hi    ][    hi][hello][hello]"},
        print_case{"string_precision", [] { console_printf("%8.3s", "hello"); }, "   hello"},
        print_case{"string_empty", [] { console_printf("%s|%3s|%-3s|", "", "", ""); },
                   "|   |   |"},
        print_case{"string_verbatim", [] { console_printf("%s %s", "100%", "a\nb"); },
                   "100% a\n\rb"},
        print_case{"long_flag", [] { console_printf("%ld %l5d", 42, 42); }, "42    42"},
        print_case{"elements_out_of_order",
                   [] { console_printf("%lld|%-ld|%ll|%0-5d|%5-d|%..d", 1, 2, 3); },
                   "ld|ld|l|-5d|-d|.d"},
        print_case{"zero_then_width",
                   [] { console_printf("%00d|%005d|%-005d|", 5, 5, 5); }, "5|00005|5    |"},
        print_case{"other_conversions",
                   [] { console_printf("%%%5%%-05%%q%+d%*d%hd%i%B"); }, "%%%q+d*dhdiB"},
        print_case{"other_consumes_nothing", [] { console_printf("%q%d|%l%d", 5, 3); },
                   "q5|%d"},
        print_case{"cut_short", [] { console_printf("end%"); }, "end"},
        print_case{"cut_short_minus", [] { console_printf("end%-"); }, "end"},
        print_case{"cut_short_width", [] { console_printf("end%5"); }, "end"},
        print_case{"cut_short_dot", [] { console_printf("end%."); }, "end"},
        print_case{"cut_short_long", [] { console_printf("end%l"); }, "end"},
        print_case{"high_bytes_literal", [] { console_printf("\x80\xff%d", 1); }, "\x80\xff" "1"},
        print_case{"width_wraps_to_one", [] { console_printf("%4294967297d", 42); }, "42"},
        print_case{"width_wraps_negative", [] { console_printf("x%2147483648dy", 42); }, "x42y"},
        print_case{"string_width_negative", [] { console_printf("%2147483648s", "hi"); }, "hi"},
        print_case{"char_width_negative",
                   [] { console_printf("[%2147483648c][%-4294967295c]", 'a', 'b'); }, "[a][b]"},
        print_case{"start_message",
                   [] { console_printf("Starting kernel at %08x...\n\n", 0x80060000); },
                   "Starting kernel at 80060000...\n\r\n\r"}),
    [](const auto& info) { return std::string(info.param.name); });

// Limits: a piece of 256 characters passes, 257 halts after exactly the fatal message.
struct limit_case {
  const char* name;
  std::string format;
  const char* string_arg;  // for "%s"; the number cases pass 7 or -7 instead
  // Also the character for the "%c" cases, 0x41. Formats with no directive that takes an argument
  // are passed it too and leave it unread.
  s32 number_arg;
  std::string wire;  // what reaches the line; a halting case ends with the fatal message
  bool halts;
};

// Keeps the case name, not a byte dump, in the names CTest shows.
void PrintTo(const limit_case& c, std::ostream* os) { *os << c.name; }

// limit_case keeps bare c_str() pointers into some of these strings, so they must stay unchanged
// and live as long as the tests do.
const std::string s256(256, 's');
const std::string s257(257, 's');
const std::string a200(200, 'a');
const std::string lf256(256, '\n');

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; i++) out += text;
  return out;
}

class Limits : public ::testing::TestWithParam<limit_case> {};

TEST_P(Limits, PassOrHalt) {
  const limit_case& c = GetParam();
  host_uart.reset();
  bool halted = false;
  try {
    // A null string_arg selects the number; the argument's type has to fit the directive in the
    // format.
    if (c.string_arg)
      console_printf(c.format.c_str(), c.string_arg);
    else
      console_printf(c.format.c_str(), c.number_arg);
  } catch (const host_halted&) {
    halted = true;
  }
  EXPECT_EQ(halted, c.halts);
  // Compared after a halt too: pieces sent before the one that is too long stay on the line, and
  // nothing may follow the fatal message.
  EXPECT_EQ(wire_text(), c.wire);
}

// The limit counts one piece, a run of literal text or one padded field, not the whole output: 256
// + 1 + 256 characters pass. A piece that is too long is not sent even in part, so "[%257d" leaves
// "[" and the message. Padding and sign count: "%0256d" of -7 is a minus, 254 zeros and the 7.
// Carriage returns do not: 256 line feeds pass as 512 bytes. "%300q" passes because an unknown
// conversion ignores its width.
INSTANTIATE_TEST_SUITE_P(
    Pieces, Limits,
    ::testing::Values(
        limit_case{"literal_256", s256, nullptr, 0, s256, false},
        limit_case{"literal_257", s257, nullptr, 0, kFatal, true},
        limit_case{"field_then_literal_257", "%d" + s257, nullptr, 7, "7" + kFatal, true},
        limit_case{"literal_256_twice", s256 + "%d" + s256, nullptr, 7, s256 + "7" + s256, false},
        limit_case{"limit_is_per_run", a200 + "%%" + a200, nullptr, 0, a200 + "%" + a200, false},
        limit_case{"literal_after_output", "ok%%" + s257, nullptr, 0, "ok%" + kFatal, true},
        limit_case{"number_256", "%256d", nullptr, 7, std::string(255, ' ') + "7", false},
        limit_case{"number_zero_256", "%0256d", nullptr, -7,
                   "-" + std::string(254, '0') + "7", false},
        limit_case{"number_257", "[%257d", nullptr, 7, "[" + kFatal, true},
        limit_case{"number_left_257", "%-257d", nullptr, 7, kFatal, true},
        limit_case{"hex_300", "%300x", nullptr, 7, kFatal, true},
        limit_case{"char_256", "%256c", nullptr, 0x41, std::string(255, ' ') + "A", false},
        limit_case{"char_257", "%257c", nullptr, 0x41, kFatal, true},
        limit_case{"char_left_257", "%-257c", nullptr, 0x41, kFatal, true},
        limit_case{"string_256", "%s", s256.c_str(), 0, s256, false},
        limit_case{"string_257", "%s", s257.c_str(), 0, kFatal, true},
        limit_case{"string_width_257", "%257s", "ab", 0, kFatal, true},
        limit_case{"string_left_256", "%-256s|", "ab", 0, "ab" + std::string(254, ' ') + "|",
                   false},
        limit_case{"line_feeds_count_once", "%s", lf256.c_str(), 0, repeat("\n\r", 256), false},
        limit_case{"other_conversion_wide", "%300q", nullptr, 0, "q", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
