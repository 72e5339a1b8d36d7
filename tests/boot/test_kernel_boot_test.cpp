// Boots of the test kernel, which reports the registers it was entered with and checks
// its own bytes: the hand-off as the kernel sees it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "board/board.h"
#include "boot_images.h"
#include "kernel_filler.h"
#include "kernel_image.h"

namespace {

// Written with plain line feeds; the tests pass the whole expected text through on_wire before
// comparing it.
const std::string kDoneAndStart = "Decompressing kernel... done!\nStarting kernel at 80060000...\n\n";

// Builds the expected report from the same config that sets the registers, so the two cannot drift
// apart. The line takes 61 characters and a NUL, well within the buffer.
std::string kernel_lines(const board::config& c) {
  char line[96];
  std::snprintf(line, sizeof line, "Test kernel: a0=%08x a1=%08x a2=%08x a3=%08x\n", c.a0, c.a1, c.a2, c.a3);
  return std::string(line) + "Kernel image CRC-32 good\n";
}

std::vector<uint8_t> test_kernel(uint32_t bytes) {
  // Function-local statics, so both inputs are read once, on the first call, and reused for later
  // kernels.
  static const std::vector<uint8_t> code = board::read_file(TERVANE_TESTKERNEL_BIN);
  static const std::vector<uint8_t> libraries = testkernel::read_mips_libraries();
  return testkernel::make_kernel_image(code, bytes, libraries);
}

// Fields not set here keep the defaults of board::config.
board::config running_kernel(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
  board::config c;
  c.run_kernel = true;
  c.a0 = a0, c.a1 = a1, c.a2 = a2, c.a3 = a3;
  return c;
}

TEST(TestKernelBoot, SmallKernelGetsEveryPatternOfFirmwareArguments) {
  const test_image image = image_for_kernel(test_kernel(64 * 1024));
  // All zeros and all ones catch stuck bits but would hide swapped registers; the third pattern
  // has four different values, so a swap changes the printed line.
  const board::config patterns[] = {
      running_kernel(0, 0, 0, 0),
      running_kernel(0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff),
      running_kernel(0x00000001, 0x80000000, 0xdeadbeef, 0x0badf00d),
  };
  for (const board::config& cfg : patterns) {
    const board::result r = board::boot_elf(image.container, cfg);
    EXPECT_TRUE(r.kernel_entered) << board::to_string(r.reason) << ": " << r.message;
    EXPECT_EQ(r.wire_bytes(), on_wire(kBanner + kDoneAndStart + kernel_lines(cfg)));
  }
}

TEST(TestKernelBoot, ReferenceKernelBootsAndChecksItself) {
  const std::vector<uint8_t> kernel = board::read_file(TERVANE_REFERENCE_KERNEL);
  // Stops early if the file is not the expected reference kernel, before the boot is run on it.
  ASSERT_EQ(kernel.size(), 15710613u);
  const test_image image = image_for_kernel(kernel);
  const board::config cfg = running_kernel(0x12345678, 0x9abcdef0, 0x0f1e2d3c, 0x4b5a6978);
  const board::result r = board::boot_elf(image.container, cfg);
  EXPECT_TRUE(r.kernel_entered) << board::to_string(r.reason) << ": " << r.message;
  EXPECT_EQ(r.wire_bytes(), on_wire(kBanner + kDoneAndStart + kernel_lines(cfg)));
}

}  // namespace
