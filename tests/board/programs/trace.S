# A few of the instructions that the traces record.
  .set noreorder
  .text
  .globl _start
_start:
  li    $t0, 0x1234
  mtc0  $t0, $18
  mtc0  $zero, $19
  mtc0  $t0, $16, 2
  lui   $t1, 0x8007
  cache 0x15, 32($t1)
  cache 0x10, -32($t1)
  sync
1:
  b     1b
   nop
