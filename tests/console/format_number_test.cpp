/*
 * Runs format_number over a table of values, bases, widths and flags, and checks the returned
 * length, the characters written and the bytes after them. Each case calls it on a fresh buffer
 * filled with a known byte, so a write past the field is caught, as is a terminating NUL.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/console.h"

namespace {

struct field_case {
  const char* name;
  // value is an unsigned magnitude, and negative only asks for a minus sign: 0x80000000 with the
  // flag set gives -2147483648, and 0 gives -0.
  u32 value, base, negative;
  // A minimum that includes the sign: 42 with the negative flag and width 5 gives two spaces and
  // -42. A longer number is not cut, and a negative width adds no padding.
  s32 width;
  // Nonzero puts the padding on the right, where it is made of spaces even if pad is '0', since
  // trailing zeros would change the number.
  u32 left_adjust;
  // Zeros go between sign and digits (-0042), spaces before the sign.
  char pad;
  u32 upper;
  std::string field;
};

// Keeps the case name, not a byte dump, in the names CTest shows.
void PrintTo(const field_case& c, std::ostream* os) { *os << c.name; }

class FormatNumber : public ::testing::TestWithParam<field_case> {};

TEST_P(FormatNumber, WritesExactlyTheField) {
  const field_case& c = GetParam();
  char buf[400];
  std::memset(buf, 0x5A, sizeof buf);  // canary: nothing past the field may change
  s32 length = format_number(buf, c.value, c.base, c.negative, c.width, c.left_adjust,
                             c.pad, c.upper);
  // Has to stop the test on a mismatch, since the length is used below to build a string and to
  // index the buffer.
  ASSERT_EQ(length, static_cast<s32>(c.field.size()));
  EXPECT_EQ(std::string(buf, length), c.field);
  for (size_t i = length; i < sizeof buf; i++) ASSERT_EQ(buf[i], 0x5A) << "byte " << i;
}

// The widest case, 300, still leaves 100 canary bytes in the 400-byte buffer; a wider case would
// need a larger one. The names become test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Fields, FormatNumber,
    ::testing::Values(
        field_case{"plain", 42, 10, 0, 0, 0, ' ', 0, "42"},
        field_case{"space_fill", 42, 10, 0, 5, 0, ' ', 0, "   42"},
        field_case{"space_fill_negative", 42, 10, 1, 5, 0, ' ', 0, "  -42"},
        field_case{"zero_fill", 42, 10, 0, 5, 0, '0', 0, "00042"},
        field_case{"zero_fill_negative", 42, 10, 1, 5, 0, '0', 0, "-0042"},
        field_case{"left_ignores_zero", 42, 10, 0, 5, 1, '0', 0, "42   "},
        field_case{"left_negative", 42, 10, 1, 5, 1, ' ', 0, "-42  "},
        field_case{"left_negative_zero_pad", 42, 10, 1, 5, 1, '0', 0, "-42  "},
        field_case{"left_exact", 42, 10, 0, 2, 1, ' ', 0, "42"},
        field_case{"width_too_small", 123456, 10, 0, 3, 0, ' ', 0, "123456"},
        field_case{"zero_fill_negative_exact", 123456, 10, 1, 7, 0, '0', 0, "-123456"},
        field_case{"zero_fill_negative_one", 123456, 10, 1, 8, 0, '0', 0, "-0123456"},
        field_case{"one_digit_negative_exact", 7, 10, 1, 2, 0, '0', 0, "-7"},
        field_case{"one_digit_negative_zero", 7, 10, 1, 3, 0, '0', 0, "-07"},
        field_case{"zero", 0, 10, 0, 0, 0, ' ', 0, "0"},
        field_case{"negative_zero", 0, 10, 1, 0, 0, ' ', 0, "-0"},
        field_case{"negative_zero_filled", 0, 10, 1, 4, 0, '0', 0, "-000"},
        field_case{"hex_zero_filled", 0, 16, 0, 4, 0, '0', 0, "0000"},
        field_case{"binary_all_ones", 0xFFFFFFFF, 2, 0, 0, 0, ' ', 0, std::string(32, '1')},
        field_case{"octal_all_ones", 0xFFFFFFFF, 8, 0, 0, 0, ' ', 0, "37777777777"},
        field_case{"decimal_all_ones", 0xFFFFFFFF, 10, 0, 0, 0, ' ', 0, "4294967295"},
        field_case{"most_negative", 0x80000000, 10, 1, 0, 0, ' ', 0, "-2147483648"},
        field_case{"binary_zero_filled", 5, 2, 0, 8, 0, '0', 0, "00000101"},
        field_case{"octal_ten", 8, 8, 0, 0, 0, ' ', 0, "10"},
        field_case{"hex_lower", 0xBEEF, 16, 0, 0, 0, ' ', 0, "beef"},
        field_case{"hex_upper", 0xBEEF, 16, 0, 0, 0, ' ', 1, "BEEF"},
        field_case{"hex_upper_filled", 0xABCDEF, 16, 0, 8, 0, '0', 1, "00ABCDEF"},
        field_case{"load_address", 0x80060000, 16, 0, 8, 0, '0', 0, "80060000"},
        field_case{"hex_upper_left", 0xFF, 16, 0, 6, 1, '0', 1, "FF    "},
        field_case{"negative_width", 42, 10, 0, -5, 0, ' ', 0, "42"},
        field_case{"most_negative_width", 42, 10, 0, INT32_MIN, 0, ' ', 0, "42"},
        field_case{"no_bound_of_its_own", 42, 10, 0, 300, 0, ' ', 0, std::string(298, ' ') + "42"},
        field_case{"nonzero_negative_flag", 42, 10, 5, 0, 0, ' ', 0, "-42"},
        field_case{"nonzero_left_flag", 42, 10, 0, 5, 2, ' ', 0, "42   "},
        field_case{"nonzero_upper_flag", 0xAB, 16, 0, 0, 0, ' ', 7, "AB"},
        field_case{"all_hex_digits", 0x01234567, 16, 0, 0, 0, ' ', 0, "1234567"},
        field_case{"all_hex_letters", 0x89ABCDEF, 16, 0, 0, 0, ' ', 0, "89abcdef"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
