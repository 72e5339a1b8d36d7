#pragma once
// The range decoder under lzma_decode. Every operation is expanded in place at its point of
// use, so the decoding loop keeps the record's fields in registers and calls nothing per bit.
#include "platform/types.h"

#define RC_INLINE inline __attribute__((always_inline))

// The one failure of the range decoder: a byte is needed and the input has none left.
// Operations return it in place of their value; no value they return can be equal to it,
// and the caller leaves the decoding at once when it sees it.
constexpr u32 rc_no_input = 0xFFFFFFFFu;
constexpr u32 rc_ok = 0;

constexpr u32 rc_top = 1u << 24;          // below this the next bit needs a fresh byte
constexpr u32 rc_probability_bits = 11;  // a cell holds p(bit is 0) in units of 1/2048
constexpr u32 rc_probability_one = 1u << rc_probability_bits;
constexpr u32 rc_adapt_shift = 5;

// Always true: in_pos <= in_end; every byte below in_pos has been read, once, in order, and
// none at or above it. Whenever a bit is about to be decoded: range >= rc_top (the
// normalisation before the bit sees to it) and range != 0. Every cell holds 31..2017, so
// (range >> 11) * cell fits in 32 bits.
struct range_decoder {
  u32 range;
  u32 code;
  const u8* in_pos;
  const u8* in_end;
};

// Reads the five start bytes. The first one is shifted out of code again: it is consumed
// but has no effect.
RC_INLINE u32 rc_init(range_decoder& rc, const u8* first, u32 count) {
  rc.in_pos = first;
  rc.in_end = first + count;
  rc.code = 0;
  for (u32 i = 0; i < 5; ++i) {
    if (rc.in_pos == rc.in_end) return rc_no_input;
    rc.code = (rc.code << 8) | *rc.in_pos++;
  }
  rc.range = 0xFFFFFFFFu;
  return rc_ok;
}

// One shift of 8 always suffices: a bit leaves range at least 8192 x 31 (adaptive) or
// 2^23 (direct), and 253,952 << 8 is above rc_top.
RC_INLINE u32 rc_normalize(range_decoder& rc) {
  if ((rc.range >> 24) == 0) {  // range < rc_top, without a register for the constant
    if (rc.in_pos == rc.in_end) return rc_no_input;
    rc.range <<= 8;
    rc.code = (rc.code << 8) | *rc.in_pos++;
  }
  return rc_ok;
}

// p + ((2048 - p) >> 5), written so that it needs no constant: (2048 - p) >> 5 rounds down,
// which is -((p - 2017) >> 5) with an arithmetic shift (2017 = 2048 - 31).
RC_INLINE u32 rc_cell_after_zero(u32 p) {
  return p - (static_cast<s32>(p - (rc_probability_one - 31)) >> rc_adapt_shift);
}
RC_INLINE u32 rc_cell_after_one(u32 p) { return p - (p >> rc_adapt_shift); }

RC_INLINE u32 rc_decode_bit(range_decoder& rc, u32& cell) {
  if (rc_normalize(rc) == rc_no_input) return rc_no_input;
  const u32 p = cell;
  const u32 bound = (rc.range >> rc_probability_bits) * p;
  if (rc.code < bound) {
    rc.range = bound;
    cell = rc_cell_after_zero(p);
    return 0;
  }
  rc.range -= bound;
  rc.code -= bound;
  cell = rc_cell_after_one(p);
  return 1;
}

// How tree walks decode their bits. On the board's short in-order pipeline a branch is
// cheap and every instruction counts, so each outcome takes its own path and updates the
// walk there (which also keeps the compiler from turning the bit into a value and adding it
// afterwards). The host's deep pipelines lose more to the mispredicted branches of these
// near-random bits than selects cost them. Reference-class kernel, when the forms were
// chosen: the host decoded at 1.45x liblzma's speed with selects and at most 1.09x with
// branches; on the board model branches took 5.3 fewer instructions a kernel byte.
#ifndef RC_TREE_BITS_WITH_SELECTS
#ifdef TERVANE_TARGET
#define RC_TREE_BITS_WITH_SELECTS 0
#else
#define RC_TREE_BITS_WITH_SELECTS 1
#endif
#endif

#if RC_TREE_BITS_WITH_SELECTS
// Both cell updates in one: p - ((p - target) >> 5), arithmetic, is rc_cell_after_zero with
// a target of 2017 and rc_cell_after_one with 0. Choosing the target instead of the result
// spares two instructions a bit (1.49x -> 1.59x liblzma's speed).
RC_INLINE u32 rc_cell_after_bit(u32 p, u32 zero) {
  const u32 target = zero ? rc_probability_one - 31 : 0;
  return p - (static_cast<s32>(p - target) >> rc_adapt_shift);
}

// Decodes one adaptive bit of the cell at `cell`, whose value p already holds, and leaves
// in p the value of *after_zero or *after_one, whichever the bit chooses. Both are loaded
// before the bit is known, so no load lies on the chain from one bit of a walk to the next
// (reference-class kernel: 1.27x -> 1.51x liblzma's speed with the plain literals alone).
// The last bit of a walk passes `cell` for both: there is nothing further to load.
RC_INLINE u32 rc_decode_bit_ahead(range_decoder& rc, u32* cell, u32& p, const u32* after_zero,
                                  const u32* after_one) {
  if (rc_normalize(rc) == rc_no_input) return rc_no_input;
  u32 p0 = *after_zero;
  u32 p1 = *after_one;
  asm("" : "+r"(p0), "+r"(p1));  // else clang loads from a chosen address after the bit
  const u32 bound = (rc.range >> rc_probability_bits) * p;
  const u32 zero = rc.code < bound;
  rc.range = zero ? bound : rc.range - bound;
  rc.code = zero ? rc.code : rc.code - bound;
  *cell = rc_cell_after_bit(p, zero);
  p = zero ? p0 : p1;
  return zero ^ 1;
}
#endif

// Decodes one adaptive bit with the cell at byte offset m from cells and appends it to
// m (m becomes 2m + 4 x bit). Keeping the walk's index scaled to bytes saves the shift
// that would turn it into an address at every bit.
RC_INLINE u32 rc_decode_bit_into(range_decoder& rc, u32* cells, u32& m) {
  if (rc_normalize(rc) == rc_no_input) return rc_no_input;
  u32* const cell = reinterpret_cast<u32*>(reinterpret_cast<u8*>(cells) + m);
  const u32 p = *cell;
  const u32 bound = (rc.range >> rc_probability_bits) * p;
#if RC_TREE_BITS_WITH_SELECTS
  const u32 zero = rc.code < bound;
  rc.range = zero ? bound : rc.range - bound;
  rc.code = zero ? rc.code : rc.code - bound;
  *cell = rc_cell_after_bit(p, zero);
  m = m + m + ((zero ^ 1) << 2);
#else
  if (rc.code < bound) {
    rc.range = bound;
    *cell = rc_cell_after_zero(p);
    m = m + m;
    return rc_ok;
  }
  rc.range -= bound;
  rc.code -= bound;
  *cell = rc_cell_after_one(p);
  m = m + m + 4;
#endif
  return rc_ok;
}

#if !RC_TREE_BITS_WITH_SELECTS
// The same bit for a walk that keeps the address of its current cell instead of an offset:
// the cell of index m is at base + m, so the next one is at cell + (cell - base) after a 0
// and at cell + (cell - base_less_4) after a 1, which spares the addition of the base at
// every bit. base_less_4 is base - 4, in a register of its own.
RC_INLINE u32 rc_decode_bit_walk(range_decoder& rc, u8*& cell, u8* base, u8* base_less_4) {
  if (rc_normalize(rc) == rc_no_input) return rc_no_input;
  u32* const p_cell = reinterpret_cast<u32*>(cell);
  const u32 p = *p_cell;
  const u32 bound = (rc.range >> rc_probability_bits) * p;
  if (rc.code < bound) {
    rc.range = bound;
    *p_cell = rc_cell_after_zero(p);
    cell += cell - base;
    return rc_ok;
  }
  rc.range -= bound;
  rc.code -= bound;
  *p_cell = rc_cell_after_one(p);
  cell += cell - base_less_4;
  return rc_ok;
}
#endif

// count is 1..26; the first bit decoded is the most significant. A direct bit halves the
// range, so right after a normalisation the next 8 - clz(range) bits (1 to 8) find it at
// 2^24 or more: their normalisations would do nothing and are left out, and the one before
// each run is the one that may read.
RC_INLINE u32 rc_decode_direct_bits(range_decoder& rc, u32 count) {
  u32 value = 0;
  do {
    if (rc_normalize(rc) == rc_no_input) return rc_no_input;
    u32 run = 8 - static_cast<u32>(__builtin_clz(rc.range));
    if (run > count) run = count;
    count -= run;
    do {
      rc.range >>= 1;
      value <<= 1;
      if (rc.code >= rc.range) {
        rc.code -= rc.range;
        value |= 1;
      }
    } while (--run != 0);
  } while (count != 0);
  // No change, as count is at most 26; it shows the compiler that the result is never
  // rc_no_input, which spares a test on the way out.
  return value & ((1u << 26) - 1);
}

// Walks cells 1 .. 2^bits - 1 below tree, bits >= 1; the first bit decoded is the most
// significant.
RC_INLINE u32 rc_decode_bit_tree(range_decoder& rc, u32* tree, u32 bits) {
#if RC_TREE_BITS_WITH_SELECTS
  const u32 last = 1u << (bits - 1);  // the first cell of the last bit's row
  u32 m = 1;
  u32 p = tree[1];
  while (m < last) {
    const u32 bit = rc_decode_bit_ahead(rc, tree + m, p, tree + 2 * m, tree + 2 * m + 1);
    if (bit == rc_no_input) return rc_no_input;
    m = m + m + bit;
  }
  const u32 bit = rc_decode_bit_ahead(rc, tree + m, p, tree + m, tree + m);
  if (bit == rc_no_input) return rc_no_input;
  return (m - last) * 2 + bit;
#else
  // The walk ends on the index, not on a count of bits, which spares the counter and the
  // mask (board model, reference-class kernel: 0.1 fewer instructions a kernel byte).
  u32 m = sizeof(u32);
  const u32 end = sizeof(u32) << bits;
  do {
    if (rc_decode_bit_into(rc, tree, m) == rc_no_input) return rc_no_input;
  } while (m < end);
  // m is end plus the value scaled to bytes; the shift also lets the compiler see that the
  // result is never rc_no_input and drop the caller's test on this path.
  return (m - end) >> 2;
#endif
}

// The same cells as the forward walk; the first bit decoded is the least significant.
RC_INLINE u32 rc_decode_reverse_bit_tree(range_decoder& rc, u32* tree, u32 bits) {
#if RC_TREE_BITS_WITH_SELECTS
  u32 m = 1;
  u32 p = tree[1];
  u32 value = 0;
  for (u32 i = 0; i + 1 < bits; ++i) {
    const u32 bit = rc_decode_bit_ahead(rc, tree + m, p, tree + 2 * m, tree + 2 * m + 1);
    if (bit == rc_no_input) return rc_no_input;
    m = m + m + bit;
    value |= bit << i;
  }
  const u32 bit = rc_decode_bit_ahead(rc, tree + m, p, tree + m, tree + m);
  if (bit == rc_no_input) return rc_no_input;
  return value | bit << (bits - 1);
#else
  u32 m = sizeof(u32);
  u32 value = 0;
  for (u32 i = 0; i < bits; ++i) {
    if (rc_decode_bit_into(rc, tree, m) == rc_no_input) return rc_no_input;
    value |= ((m >> 2) & 1) << i;
  }
  return value & ((1u << bits) - 1);  // no change, but shows the result is never rc_no_input
#endif
}

// The test of the next normalisation, without its read: the input must still hold the byte
// that normalisation would take.
RC_INLINE u32 rc_final_check(const range_decoder& rc) {
  return rc.range < rc_top && rc.in_pos == rc.in_end ? rc_no_input : rc_ok;
}
