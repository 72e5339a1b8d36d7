# Plays a loader: moves to the link address, prints, writes a two-word kernel (a halt)
# at the kernel entry, "decodes" for a while, prints again and jumps to the kernel.
# The comments count instructions by block, as the model counts them.
  .set noreorder
  .text
  .globl _start
_start:                        # phase 0: 3
  lui   $t0, %hi(linked)
  jr    $t0
   nop

  .section .linked, "ax"
linked:                        # phase 1: 9
  lui   $t1, 0xb802
  li    $t2, 0x41
  sw    $t2, 0($t1)            # the UART, before decoding: no change of phase
  lui   $t3, 0x8006
  lui   $t4, 0x1000
  ori   $t4, $t4, 0xffff
  sw    $t4, 0($t3)            # first store at the kernel entry: decoding begins
  b     1f
   sw   $zero, 4($t3)
1:                             # phase 2: 4, then 9 x 3, then 3
  li    $t5, 10
2:
  addiu $t5, $t5, -1
  bnez  $t5, 2b
   nop
  sw    $t2, 0($t1)            # the UART again: decoding is over
  b     3f
   nop
3:                             # phase 3: 3
  lui   $t6, 0x8006
  jr    $t6
   nop
