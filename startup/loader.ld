/*
 * The flat image: startup, the rest of the code, the messages, then the compressed
 * kernel. Everything above the stream (global words, stack, probability table) follows
 * from the image's size and is built into the code as absolute symbols.
 */
OUTPUT_FORMAT("elf32-tradbigmips")
OUTPUT_ARCH(mips)
ENTRY(startup)
EXTERN(startup)

SECTIONS
{
  . = 0x81800000;
  image_link_base = .;

  /* Objects are packed at word alignment: their sections come 16-aligned from gas. */
  .text . : SUBALIGN(4) {
    KEEP(*(.text.startup_entry))
    *(.text .text.*)
    . = ALIGN(4);
  }

  /* The message area. Each string is word-aligned in its object; the last one of an
     object gets its fill from the next object's alignment or the ALIGN below. */
  .rodata . : SUBALIGN(4) {
    *(.rodata .rodata.*)
    . = ALIGN(4);
  }

  .payload : {
    payload_begin = .;
    KEEP(*(.payload))
    payload_end = .;
  }

  /* The loader keeps no variable in the image: the eight global words lie above it. */
  .writable_data (NOLOAD) : { *(.data .data.* .sdata .sdata.* .bss .bss.* .sbss .sbss.* COMMON) }
  ASSERT(SIZEOF(.writable_data) == 0, "the loader must not have initialised or zeroed data")

  image_link_end = ALIGN(payload_end, 32);
  zero_area_start = image_link_end;
  zero_area_end = zero_area_start + 32;
  boot_stack_top = zero_area_end + 8192;
  prob_table_base = boot_stack_top;

  /DISCARD/ : {
    *(.note*) *(.comment) *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.gnu.attributes)
    *(.mdebug*) *(.eh_frame*) *(.gcc_except_table*) *(.MIPS.options)
  }
}
