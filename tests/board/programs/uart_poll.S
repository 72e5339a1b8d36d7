# Sends "A", 0x80, 0xff and a line feed the way the loader's console does: each byte
# loaded sign-extended, LSR polled before and after each store, CR after LF.
# s0: UART base, s1: next byte, t0: byte, t1: status
  .set noreorder
  .text
  .globl _start
_start:
  lui   $s0, 0xb802
  lui   $s1, %hi(text)
  addiu $s1, $s1, %lo(text)
next:
  lb    $t0, 0($s1)
  beqz  $t0, done
   addiu $s1, $s1, 1
  bal   put
   nop
  li    $t2, 10
  bne   $t0, $t2, next
   nop
  li    $t0, 13
  bal   put
   nop
  b     next
   nop
done:
  b     done
   nop

put:
1: lw    $t1, 0x14($s0)
  andi  $t1, $t1, 0x20
  beqz  $t1, 1b
   nop
  sw    $t0, 0($s0)
2: lw    $t1, 0x14($s0)
  andi  $t1, $t1, 0x20
  beqz  $t1, 2b
   nop
  jr    $ra
   nop

text:
  .byte 0x41, 0x80, 0xff, 0x0a, 0
