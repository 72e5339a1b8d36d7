# Stores what the firmware handed over to the THR, one word each: a0-a3, Status,
# Config, sp and t0.
  .set noreorder
  .text
  .globl _start
_start:
  lui   $t9, 0xb802
  sw    $a0, 0($t9)
  sw    $a1, 0($t9)
  sw    $a2, 0($t9)
  sw    $a3, 0($t9)
  mfc0  $t8, $12
  sw    $t8, 0($t9)
  mfc0  $t8, $16
  sw    $t8, 0($t9)
  sw    $sp, 0($t9)
  sw    $t0, 0($t9)
1:
  b     1b
   nop
