# Five instructions, then a halt; position independent, for flat loads anywhere.
  .set noreorder
  .text
  .globl _start
_start:
  nop
  nop
  nop
1:
  b     1b
   nop
