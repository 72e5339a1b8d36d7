// The LZMA decoding loop: the model on top of the range decoder, writing straight into the
// kernel region, which is also the dictionary. "N fewer" in a comment is what its shape
// saves in instructions per kernel byte on the board model booting the reference-class
// kernel, as measured when the shape was chosen.
#include "lzma_decode.h"

#include "range_decoder.h"

namespace {

constexpr u32 pos_states_max = 16;  // stride of the per-position blocks, whatever pb is

// What the last items were; a literal decoded in states 7..11 starts in matched mode. A state
// is kept as the start of its row in the per-position blocks, which saves the scaling at
// every item; the per-state cells take it back down (0.3 fewer, 16 bytes less code).
constexpr u32 state_row = pos_states_max;
enum lzma_state : u32 {
  state_lit_lit = 0 * state_row,
  state_match_lit_lit = 1 * state_row,
  state_rep_lit_lit = 2 * state_row,
  state_short_rep_lit_lit = 3 * state_row,
  state_match_lit = 4 * state_row,
  state_rep_lit = 5 * state_row,
  state_short_rep_lit = 6 * state_row,
  state_lit_match = 7 * state_row,
  state_lit_long_rep = 8 * state_row,
  state_lit_short_rep = 9 * state_row,
  state_nonlit_match = 10 * state_row,
  state_nonlit_rep = 11 * state_row,
};
constexpr u32 state_count = 12;
constexpr u32 literal_state_count = 7;  // states below this follow a literal

RC_INLINE bool state_is_literal(lzma_state s) { return s < literal_state_count * state_row; }

// The state after a literal, told apart by the literal's mode: each branch of the literal
// then updates it on its own path (0.2 fewer).
RC_INLINE lzma_state state_after_plain_literal(lzma_state s) {
  // States 0..3 become 0 and 4..6 go down by 3. A state that follows a literal divided by
  // state_match_lit is 0 or 1, and one multiply by it costs fewer instructions than the
  // compare and select the compiler makes of that test (0.3 fewer, 12 bytes less code).
  return static_cast<lzma_state>((s / state_match_lit) * (s - 3 * state_row));
}
RC_INLINE lzma_state state_after_matched_literal(lzma_state s) {
  return static_cast<lzma_state>(s - (s <= state_lit_short_rep ? 3 : 6) * state_row);
}
RC_INLINE lzma_state state_after_match(lzma_state s) {
  return state_is_literal(s) ? state_lit_match : state_nonlit_match;
}
RC_INLINE lzma_state state_after_long_rep(lzma_state s) {
  return state_is_literal(s) ? state_lit_long_rep : state_nonlit_rep;
}
RC_INLINE lzma_state state_after_short_rep(lzma_state s) {
  return state_is_literal(s) ? state_lit_short_rep : state_nonlit_rep;
}

// Blocks of the probability table, as cell offsets.
constexpr u32 is_match = 0;
constexpr u32 is_rep = is_match + state_count * pos_states_max;
constexpr u32 is_rep_g0 = is_rep + state_count;
constexpr u32 is_rep_g1 = is_rep_g0 + state_count;
constexpr u32 is_rep_g2 = is_rep_g1 + state_count;
constexpr u32 is_rep0_long = is_rep_g2 + state_count;
constexpr u32 pos_slot = is_rep0_long + state_count * pos_states_max;
constexpr u32 spec_pos = pos_slot + 4 * 64;
constexpr u32 align = spec_pos + 114;
constexpr u32 len_coder = align + 16;
constexpr u32 rep_len_coder = len_coder + 514;
constexpr u32 literal = rep_len_coder + 514;
static_assert(literal == 1846, "model blocks before the literal coders");

// Cells of a length coder.
constexpr u32 len_choice = 0;
constexpr u32 len_choice2 = 1;
constexpr u32 len_low = 2;
constexpr u32 len_mid = len_low + pos_states_max * 8;
constexpr u32 len_high = len_mid + pos_states_max * 8;

constexpr u32 literal_coder_cells = 0x300;
constexpr u32 end_marker = 0xFFFFFFFFu;

// Length before the 2 is added, 0..271, or rc_no_input. One tree walk serves all three
// ranges, which keeps the code small.
RC_INLINE u32 decode_length(range_decoder& rc, u32* coder, u32 pos_state) {
  u32 bit = rc_decode_bit(rc, coder[len_choice]);
  if (bit == rc_no_input) return rc_no_input;
  u32* tree = coder + len_low + pos_state * 8;
  u32 bits = 3;
  u32 first = 0;
  if (bit != 0) {
    bit = rc_decode_bit(rc, coder[len_choice2]);
    if (bit == rc_no_input) return rc_no_input;
    tree = coder + len_mid + pos_state * 8;
    first = 8;
    if (bit != 0) {
      tree = coder + len_high;
      bits = 8;
      first = 16;
    }
  }
  const u32 len = rc_decode_bit_tree(rc, tree, bits);
  if (len == rc_no_input) return rc_no_input;
  return first + len;
}

}  // namespace

decode_outcome lzma_decode() {
  const u32 lc = loader_words.lzma_params.lc;
  const u32 lp = loader_words.lzma_params.lp;
  const u32 pb = loader_words.lzma_params.pb;
  const u8* const in = loader_words.payload_cursor;
  const u32 in_count = loader_words.payload_left;
  const u32 size = loader_words.kernel_size;
  u8* const out = loader_words.kernel_load_addr;

  u32* const probs = prob_table_base;
  loader_words.lzma_params.probs = probs;
  const u32 cells = literal + (literal_coder_cells << (lc + lp));
  for (u32 i = 0; i < cells; ++i) probs[i] = rc_probability_one / 2;

  range_decoder rc;
  if (rc_init(rc, in, in_count) == rc_no_input) return decode_data_error;

  const u32 pb_mask = (1u << pb) - 1;
  // Literal context ((pos & lp_mask) << lc) + (prev_byte >> (8 - lc)): the lc + lp bits
  // from bit 8 - lc up of (pos << 8 | prev_byte). The mask is kept in a register; the
  // compiler would otherwise build it anew at each literal (0.8 fewer).
  const u32 literal_shift = 8 - lc;
  u32 literal_mask = (1u << (lc + lp)) - 1;
  asm("" : "+r"(literal_mask));
  // One multiply and one add make a literal coder's address; with the constant and the
  // base in sight the compiler builds it from shifts and adds instead (0.75 fewer).
  u8* literal_coders = reinterpret_cast<u8*>(probs + literal);
  u32 literal_coder_bytes = literal_coder_cells * sizeof(u32);
  asm("" : "+r"(literal_coders), "+r"(literal_coder_bytes));
  lzma_state state = state_lit_lit;
  u32 rep0 = 1, rep1 = 1, rep2 = 1, rep3 = 1;  // distance + 1
  u32 prev_byte = 0;
  u32 pos = 0;

  while (pos < size) {
    const u32 pos_state = pos & pb_mask;
    u32 bit = rc_decode_bit(rc, probs[is_match + state + pos_state]);
    if (bit == rc_no_input) goto data_error;

    if (bit == 0) {
      const u32 context = (((pos << 8) | prev_byte) >> literal_shift) & literal_mask;
      u32* const coder =
          reinterpret_cast<u32*>(literal_coders + context * literal_coder_bytes);
      if (state_is_literal(state)) {
#if RC_TREE_BITS_WITH_SELECTS
        // The common tree walk, which on the host loads each next cell ahead of its bit.
        prev_byte = rc_decode_bit_tree(rc, coder, 8);
        if (prev_byte == rc_no_input) goto data_error;
#else
        // A plain literal: two bits unrolled, so their cells are fixed, then two bits a
        // turn to halve the loop's own cost (the two unrolled bits: 1.1 fewer for 160 bytes
        // of code). The walk keeps its cell's address rather than the index, which spares
        // an addition at every bit (0.3 fewer); the index reaches 0x400 with the eighth bit.
        u8* const base = reinterpret_cast<u8*>(coder);
        u8* base_less_4 = base - sizeof(u32);
        asm("" : "+r"(base_less_4));  // else the compiler turns it back into base and an add
        u8* const end = base + 0x400;
        u8* cell = base + sizeof(u32);
#pragma GCC unroll 2
        for (u32 i = 0; i < 2; ++i)
          if (rc_decode_bit_walk(rc, cell, base, base_less_4) == rc_no_input) goto data_error;
        do {
          if (rc_decode_bit_walk(rc, cell, base, base_less_4) == rc_no_input) goto data_error;
          if (rc_decode_bit_walk(rc, cell, base, base_less_4) == rc_no_input) goto data_error;
        } while (cell < end);
        prev_byte = static_cast<u32>(cell - end) >> 2;
#endif
        state = state_after_plain_literal(state);
      } else {
        // A matched literal in one loop: offset is 0x400 (the matched cells, in bytes) while
        // the bits agree with the match byte and 0 from the first that differs, so the rest
        // of the walk reads the plain cells without leaving the loop. As the bit that
        // differs is the one just decoded, offset & match_byte or offset & ~match_byte is
        // match_bit or offset ^ match_bit. Leaving the loop at the first difference instead
        // saves 0.5 but costs 144 bytes of code, which the size budget does not have.
        u32 symbol = sizeof(u32);  // the walk's index, scaled to bytes
        u32 match_byte = u32(out[pos - rep0]) << 2;  // scaled like the index
        u32 offset = 0x400;
        do {
          match_byte <<= 1;
          const u32 match_bit = match_byte & offset;
          u32* const cells =
              reinterpret_cast<u32*>(reinterpret_cast<u8*>(coder) + offset + match_bit);
          if (rc_decode_bit_into(rc, cells, symbol) == rc_no_input) goto data_error;
          offset = (symbol & 4) ? match_bit : offset ^ match_bit;
        } while (symbol < 0x400);
        state = state_after_matched_literal(state);
        prev_byte = (symbol >> 2) & 0xFF;
      }
      out[pos++] = static_cast<u8>(prev_byte);
      continue;
    }

    bit = rc_decode_bit(rc, probs[is_rep + state / state_row]);
    if (bit == rc_no_input) goto data_error;
    // One length decoder for both kinds of copy keeps the code small; a simple match
    // decodes its distance after the length.
    const bool simple_match = bit == 0;
    u32* length_coder = probs + len_coder;
    if (simple_match) {
      rep3 = rep2;
      rep2 = rep1;
      rep1 = rep0;
    } else {
      bit = rc_decode_bit(rc, probs[is_rep_g0 + state / state_row]);
      if (bit == rc_no_input) goto data_error;
      if (bit == 0) {
        bit = rc_decode_bit(rc, probs[is_rep0_long + state + pos_state]);
        if (bit == rc_no_input) goto data_error;
        if (bit == 0) {
          if (pos == 0) goto data_error;
          state = state_after_short_rep(state);
          prev_byte = out[pos - rep0];
          out[pos++] = static_cast<u8>(prev_byte);
          continue;
        }
      } else {
        u32 distance;
        bit = rc_decode_bit(rc, probs[is_rep_g1 + state / state_row]);
        if (bit == rc_no_input) goto data_error;
        if (bit == 0) {
          distance = rep1;
        } else {
          bit = rc_decode_bit(rc, probs[is_rep_g2 + state / state_row]);
          if (bit == rc_no_input) goto data_error;
          if (bit == 0) {
            distance = rep2;
          } else {
            distance = rep3;
            rep3 = rep2;
          }
          rep2 = rep1;
        }
        rep1 = rep0;
        rep0 = distance;
      }
      state = state_after_long_rep(state);
      length_coder = probs + rep_len_coder;
    }

    const u32 len = decode_length(rc, length_coder, pos_state);
    if (len == rc_no_input) goto data_error;
    if (simple_match) {
      // The distance spans all 32 bits, end marker included, so it has no room for
      // rc_no_input: each part is tested on its own.
      const u32 len_class = len < 4 ? len : 3;
      u32 distance = rc_decode_bit_tree(rc, probs + pos_slot + len_class * 64, 6);
      if (distance == rc_no_input) goto data_error;
      if (distance >= 4) {
        const u32 slot = distance;
        u32 bits = (slot >> 1) - 1;
        distance = (2 | (slot & 1)) << bits;
        u32* low_tree;
        if (slot < 14) {
          low_tree = probs + spec_pos + distance - slot - 1;
        } else {
          const u32 middle = rc_decode_direct_bits(rc, bits - 4);
          if (middle == rc_no_input) goto data_error;
          distance += middle << 4;
          low_tree = probs + align;
          bits = 4;
        }
        // One reverse walk for both kinds of low bits keeps the code small.
        const u32 low = rc_decode_reverse_bit_tree(rc, low_tree, bits);
        if (low == rc_no_input) goto data_error;
        distance += low;
        if (distance == end_marker) break;
      }
      rep0 = distance + 1;
      state = state_after_match(state);
    }

    // rep0 <= pos keeps the source inside what has been written.
    if (rep0 > pos) goto data_error;
    {
      u32 count = len + 2;
      if (count > size - pos) count = size - pos;
      u8* dst = out + pos;
      const u8* src = dst - rep0;
      pos += count;
      u8* const end = dst + count;
      // The copy must act as a byte-by-byte ascending one, reading bytes it has just written
      // when rep0 <= count. From rep0 = 4 up, four bytes at a time never read what the same
      // step writes; the board does them with unaligned word loads and stores (0.6 fewer
      // than two bytes a turn).
      if (rep0 >= 4) {
        u8* const words_end = dst + (count & ~3u);
        while (dst != words_end) {
          __builtin_memcpy(dst, src, 4);
          dst += 4;
          src += 4;
        }
      }
      while (dst != end) *dst++ = *src++;
      prev_byte = dst[-1];
    }
  }

  if (rc_final_check(rc) == rc_no_input) goto data_error;
  return decode_done;

data_error:
  return decode_data_error;
}
