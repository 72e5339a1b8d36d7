/* Test programs: loaded where the firmware loads the loader; a program that plays a
   loader puts its second part at the link address. */
ENTRY(_start)
SECTIONS
{
  . = 0x80060000;
  .text : { *(.text) }
  . = 0x81800000;
  .linked : { *(.linked) }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.gnu.attributes) *(.pdr) *(.note*) *(.data) *(.bss) }
}
