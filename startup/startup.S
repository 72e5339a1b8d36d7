/*
 * The loader's entry, the first word of the image. The firmware jumps here, wherever it
 * loaded the image, with the arguments for the kernel in a0-a3. Until the final jump
 * everything is relative to the PC; link addresses are only data and the jump target.
 *
 * Registers:
 *   t0  coprocessor-0 values, then the address of boot_main
 *   t1  mask for a coprocessor-0 value, then the link address of the return point,
 *       then the delta (run-time minus link address)
 *   t2  copy destination, then the cache line, then the global word being zeroed
 *   t3  copy source
 *   t4  end of the copy and of its cache maintenance, then end of the global words
 *   t5  word being copied
 *   t6  "destination still below the end"
 * a0-a3, s0-s7, fp and gp are the firmware's and are never written.
 */
#define CP0_WATCHLO  $18
#define CP0_WATCHHI  $19
#define CP0_CAUSE    $13
#define CP0_STATUS   $12
#define CP0_CONFIG   $16
#define CP0_COUNT    $9
#define CP0_COMPARE  $11

#define STATUS_SET    0x1000001f  /* CU0, plus the bits the XOR then clears: */
#define STATUS_CLEAR  0x1f        /* KSU, ERL, EXL, IE: kernel mode, interrupts off */
#define CONFIG_K0_MASK (~7)
#define CONFIG_K0_WRITEBACK 3     /* kseg0 cacheable, non-coherent, write-back */

#define HIT_WRITEBACK_INV_D 0x15
#define HIT_INVALIDATE_I    0x10
#define CACHE_LINE 32

	.set	noreorder
	.set	noat

	.section .text.startup_entry, "ax", @progbits
	.p2align 2
	.globl	startup
	.type	startup, @function
	.ent	startup
startup:
	mtc0	$zero, CP0_WATCHLO
	mtc0	$zero, CP0_WATCHHI
	mtc0	$zero, CP0_CAUSE

	mfc0	$t0, CP0_STATUS
	li	$t1, STATUS_SET
	or	$t0, $t0, $t1
	xori	$t0, $t0, STATUS_CLEAR
	mtc0	$t0, CP0_STATUS
	ehb

	mfc0	$t0, CP0_CONFIG
	li	$t1, CONFIG_K0_MASK
	and	$t0, $t0, $t1
	ori	$t0, $t0, CONFIG_K0_WRITEBACK
	mtc0	$t0, CP0_CONFIG
	nop

	mtc0	$zero, CP0_COUNT
	mtc0	$zero, CP0_COMPARE
	ehb

	/* Where are we? ra gets the run-time address of 1. */
	la	$t1, 1f
	bal	1f
	 nop
1:	subu	$t1, $ra, $t1
	beqz	$t1, 4f
	 nop

	/* Ascending word copy to the link range; the placement rule keeps it from
	   overwriting a source word before it is read. */
	la	$t2, image_link_base
	la	$t4, image_link_end
	addu	$t3, $t2, $t1
2:	lw	$t5, 0($t3)
	sw	$t5, 0($t2)
	addiu	$t2, $t2, 4
	slt	$t6, $t2, $t4
	bnez	$t6, 2b
	 addiu	$t3, $t3, 4

	/* The copy sits in the write-back data cache and the instruction cache may hold
	   stale lines of the link range: per line, Hit_Writeback_Inv_D then
	   Hit_Invalidate_I, from image_link_base up to, not including, image_link_end
	   (both multiples of a line); one sync orders it all before the jump. */
	la	$t2, image_link_base
	b	3f
	 nop
5:	cache	HIT_WRITEBACK_INV_D, 0($t2)
	cache	HIT_INVALIDATE_I, 0($t2)
	addiu	$t2, $t2, CACHE_LINE
3:	bne	$t2, $t4, 5b
	 nop
	sync

4:	la	$t2, zero_area_start
	la	$t4, zero_area_end
6:	sw	$zero, 0($t2)
	addiu	$t2, $t2, 4
	bne	$t2, $t4, 6b
	 nop

	la	$sp, boot_stack_top
	addiu	$sp, $sp, -16         /* the o32 argument area of boot_main's caller */
	la	$t0, boot_main
	jr	$t0
	 nop
	.end	startup
	.size	startup, . - startup
