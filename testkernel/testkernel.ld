/* The test kernel runs where the loader unpacks a kernel, entered at its first byte.
   Everything lives in one loaded section: the host tool appends filler right after the
   image, so there must be no zero-initialised data behind it. */
ENTRY(test_kernel_image)
SECTIONS
{
  . = 0x80060000;
  .text : {
    KEEP(*(.text.entry))
    *(.text .text.*)
    *(.rodata .rodata.* .data .data.* .sdata .sdata.*)
  }
  .bss : { *(.bss .bss.* .sbss .sbss.* COMMON) }
  ASSERT(SIZEOF(.bss) == 0, "the test kernel must not have zero-initialised data")
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.gnu.attributes) *(.comment) *(.pdr) *(.note*) *(.mdebug*) *(.eh_frame*) }
}
