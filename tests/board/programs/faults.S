# One way to end a run per case; a0 picks the case, whose code starts at a0 x 0x100.
# In each faulting case the faulting instruction is the second one.
  .set noreorder
  .text
  .globl _start
_start:
  sll   $t0, $a0, 8
  lui   $t1, 0x8006
  addu  $t0, $t0, $t1
  jr    $t0
   nop

  .org 0x100            # load beyond the end of RAM
  lui   $t0, 0x9000
  lw    $t1, 0($t0)
  .org 0x200            # store beyond the end of a 32 MiB RAM, uncached
  lui   $t0, 0xa200
  sw    $t1, 0($t0)
  .org 0x300            # fetch beyond the end of RAM
  lui   $t0, 0x9000
  jr    $t0
   nop
  .org 0x400            # byte store to the THR
  lui   $t0, 0xb802
  sb    $t1, 0($t0)
  .org 0x500            # read of the receive register
  lui   $t0, 0xb802
  lw    $t1, 0($t0)
  .org 0x600            # store to the line control register
  lui   $t0, 0xb802
  sw    $t1, 0x0c($t0)
  .org 0x700            # LSR through the cached segment
  lui   $t0, 0x9802
  lw    $t1, 0x14($t0)
  .org 0x800            # a halt
1:
  b     1b
   nop
  .org 0x900            # into RAM that the firmware left as junk
  lui   $t0, 0x8010
  jr    $t0
   nop
  .org 0xa00            # a loop that never ends
1:
  addiu $t1, $t1, 1
  b     1b
   nop
