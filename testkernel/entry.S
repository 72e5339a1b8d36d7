# The test kernel's first bytes: it is entered at its first byte with the firmware's
# a0-a3, which pass straight on as the arguments of test_kernel_main.
# sp: below the image, which owns everything from its load address up.
#include "kernel_header.h"

  .set noreorder
  .section .text.entry, "ax"
  .globl test_kernel_image
test_kernel_image:
  b     1f
   nop
  .word TEST_KERNEL_MAGIC
  .word 0                       # image size in bytes, patched by the host tool
  .word 0                       # CRC-32 of the image without this word, patched too
1:
  lui   $sp, %hi(test_kernel_image - 16)
  addiu $sp, $sp, %lo(test_kernel_image - 16)
  jal   test_kernel_main
   nop
2:
  b     2b
   nop
