# RAM through both views: a word stored through one is read back through the other,
# then a word of RAM that nothing loaded. Each result goes to the THR.
  .set noreorder
  .text
  .globl _start
_start:
  lui   $t9, 0xb802
  lui   $t0, 0x8007          # cached view
  lui   $t1, 0xa007          # uncached view of the same
  li    $t2, 0x12345678
  sw    $t2, 0($t0)
  lw    $t3, 0($t1)
  sw    $t3, 0($t9)
  li    $t2, 0x9abcdef0
  sw    $t2, 4($t1)
  lw    $t3, 4($t0)
  sw    $t3, 0($t9)
  lui   $t0, 0x8008
  lw    $t3, 0($t0)
  sw    $t3, 0($t9)
1:
  b     1b
   nop
