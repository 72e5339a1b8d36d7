// The test kernel: shows the arguments it was entered with, checks that its whole image
// arrived intact, and halts.
#include "crc32.h"
#include "kernel_header.h"
#include "kernel_report.h"
#include "platform/platform.h"

// The entry code places it on a word boundary, so the header reads as whole words.
extern "C" const u8 test_kernel_image[] __attribute__((aligned(4)));

namespace {

u32 header_word(u32 offset) { return *reinterpret_cast<const volatile u32*>(test_kernel_image + offset); }

bool image_intact() {
  const u32 size = header_word(TEST_KERNEL_SIZE_OFFSET);
  // A damaged size must not send the check outside the kernel's region.
  if (header_word(TEST_KERNEL_MAGIC_OFFSET) != TEST_KERNEL_MAGIC || size < TEST_KERNEL_HEADER_END ||
      size > TEST_KERNEL_MAX_BYTES)
    return false;
  u32 table[256];
  crc32_make_table(table);
  return crc32_of_image(test_kernel_image, size, TEST_KERNEL_CRC_OFFSET, table) ==
         header_word(TEST_KERNEL_CRC_OFFSET);
}

}  // namespace

extern "C" [[noreturn]] void test_kernel_main(u32 a0, u32 a1, u32 a2, u32 a3) {
  report_arguments(a0, a1, a2, a3);
  report_crc_verdict(image_intact());
  halt_forever();
}
