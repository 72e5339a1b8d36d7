// The test kernel on the board, loaded at 0x80060000 as the loader leaves it.
#include <gtest/gtest.h>

#include <functional>

#include "board.h"
#include "kernel_filler.h"
#include "kernel_header.h"
#include "kernel_image.h"

namespace {

using bytes = std::vector<uint8_t>;

// One way to damage a finished image and the verdict the kernel must then print about itself.
struct verdict_case {
  // googletest finds this by argument-dependent lookup and prints the case's name in place of the
  // object's raw bytes.
  friend void PrintTo(const verdict_case& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::function<void(bytes&)> damage;
  const char* verdict;
};

// The damage is done after the CRC was stored, so any changed bit must show. The last byte has its
// own case because a sum that stops short would miss it. The size case turns 0x00010000 into
// 0x40010000 by changing the field's top byte.
const verdict_case kVerdicts[] = {
    {"intact", [](bytes&) {}, "good"},
    {"flipped_filler_byte", [](bytes& b) { b[b.size() / 2] ^= 0x01; }, "BAD"},
    {"flipped_last_byte", [](bytes& b) { b.back() ^= 0x80; }, "BAD"},
    {"crc_field_changed", [](bytes& b) { b[TEST_KERNEL_CRC_OFFSET + 3] ^= 0x01; }, "BAD"},
    // A size beyond the kernel region must give a verdict, not a fault.
    {"size_field_too_large", [](bytes& b) { b[TEST_KERNEL_SIZE_OFFSET] = 0x40; }, "BAD"},
};

class TestKernelBoot : public testing::TestWithParam<verdict_case> {};

TEST_P(TestKernelBoot, PrintsItsArgumentsAndItsCrcVerdict) {
  // Built afresh for each case, since the damage is done in place.
  bytes image = testkernel::make_kernel_image(board::read_file(TESTKERNEL_BIN), 64 << 10,
                                              testkernel::read_mips_libraries());
  GetParam().damage(image);
  board::config cfg;
  // The values have leading zeros, all zeros and all ones, so the expected line also checks that
  // eight digits are printed for each.
  cfg.a0 = 0x0123abcd;
  cfg.a1 = 0;
  cfg.a2 = 0xffffffff;
  cfg.a3 = 0x80060000;
  // The UART starts busy and is busy again after each store, so a kernel that did not poll would
  // show up in the overrun count below.
  cfg.uart.busy_polls_at_start = 5;
  cfg.uart.busy_polls_after_store = 2;
  const board::result r = board::boot_flat(image, TEST_KERNEL_LOAD_ADDRESS, cfg);
  ASSERT_EQ(r.reason, board::end_reason::halt) << r.message;
  EXPECT_EQ(r.console, std::string("Test kernel: a0=0123abcd a1=00000000 a2=ffffffff a3=80060000\n") +
                           "Kernel image CRC-32 " + GetParam().verdict + "\n");
  EXPECT_EQ(r.overruns, 0u);
  const std::string wire = r.wire_bytes();
  EXPECT_EQ(wire.substr(wire.size() - 2), "\n\r");
  // The wire has a carriage return after the line feed where the console text has none. Up to the
  // first line feed the two are equal, so its offset must be the same in both.
  EXPECT_EQ(wire.find("\n\rKernel"), r.console.find('\n'));
}

INSTANTIATE_TEST_SUITE_P(TestKernel, TestKernelBoot, testing::ValuesIn(kVerdicts),
                         [](const testing::TestParamInfo<verdict_case>& i) { return std::string(i.param.name); });

}  // namespace
