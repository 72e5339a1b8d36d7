# Two THR stores with no poll between them.
  .set noreorder
  .text
  .globl _start
_start:
  lui   $t0, 0xb802
  li    $t1, 0x41
  sw    $t1, 0($t0)
  li    $t1, 0x42
  sw    $t1, 0($t0)
1:
  b     1b
   nop
