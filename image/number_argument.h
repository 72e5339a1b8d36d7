#pragma once
// The one notation the host tools (tervane-image, board-run) take for a number on their
// command lines: decimal digits, or 0x (or 0X) and hex digits. Nothing else: no sign, no
// spaces, no octal; leading zeros are decimal ("010000" is ten thousand, "08" is eight).
#include <cstdint>

// Sets `value` and returns true when `text` is such a number and not above `max`.
bool parse_number_argument(const char* text, uint64_t max, uint64_t& value);

// How --help and the option messages name that notation.
constexpr const char kNumberNotation[] = "decimal, or hex after 0x";
