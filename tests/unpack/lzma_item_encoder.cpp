/*
 * Turns a list of LZMA items into range-coded data and works out alongside it the bytes they
 * decode to. encode_items passes the items one by one to item_encoder, which expresses each as
 * modelled bits; range_encoder makes bytes of these, and finish flushes them. Probabilities, state
 * and repeat distances carry over between items, so their order matters. find_items produces such
 * a list from plain data and tracks the repeat distances by the same rules.
 */
#include "lzma_item_encoder.h"

#include <algorithm>

namespace {

// Model layout: cell offsets of each block of the probability table.
constexpr uint32_t is_match = 0, is_rep = 192, is_rep_g0 = 204, is_rep_g1 = 216,
                   is_rep_g2 = 228, is_rep0_long = 240, pos_slot = 432, spec_pos = 688,
                   align = 802, len_coder = 818, rep_len_coder = 1332, literal = 1846;

// low_ keeps a possible carry in bit 32. cache_ is the last byte a carry can still change,
// followed by cache_size_ - 1 pending 0xFF bytes.
class range_encoder {
 public:
  std::vector<uint8_t> out;
  uint64_t shifts = 0;
  bool last_shifted = false;

  // p is the chance of a 0 in 2048ths. From 1024, a 0 moves it to 1056 and a 1 to 992. Starting
  // there it stays within 31 to 2017, so neither part of the range becomes empty.
  void bit(uint32_t& p, uint32_t b) {
    const uint32_t bound = (range_ >> 11) * p;
    if (b == 0) {
      range_ = bound;
      p += (2048 - p) >> 5;
    } else {
      low_ += bound;
      range_ -= bound;
      p -= p >> 5;
    }
    normalize();
  }
  // Unmodelled bits, highest first, each halving the range.
  void direct(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      range_ >>= 1;
      if ((value >> i) & 1) low_ += range_;
      normalize();
    }
  }
  // Five shifts push out the cached byte and the four bytes of low_. They bypass normalize, so
  // shifts does not count them.
  void flush() {
    for (int i = 0; i < 5; ++i) shift_low();
  }

 private:
  uint64_t low_ = 0;
  uint32_t range_ = 0xFFFFFFFF;
  uint8_t cache_ = 0;
  uint64_t cache_size_ = 1;

  void normalize() {
    // Cleared for each bit, so in the end it tells about the last bit alone.
    last_shifted = false;
    while (range_ < (1u << 24)) {
      range_ <<= 8;
      shift_low();
      ++shifts;
      last_shifted = true;
    }
  }
  void shift_low() {
    // A top byte of 0xFF without a carry is only counted, because a later carry would still ripple
    // through it. With cache_ 0x12, two pending 0xFF and a carry, the bytes 13 00 00 go out.
    if (static_cast<uint32_t>(low_) < 0xFF000000u || (low_ >> 32) != 0) {
      const uint8_t carry = static_cast<uint8_t>(low_ >> 32);
      uint8_t temp = cache_;
      do {
        out.push_back(static_cast<uint8_t>(temp + carry));
        temp = 0xFF;
      } while (--cache_size_ != 0);
      cache_ = static_cast<uint8_t>(low_ >> 24);
    }
    ++cache_size_;
    low_ = (low_ & 0x00FFFFFF) << 8;
  }
};

// Mirrors the decoder's model while encoding. States below 7 mean that the last item was a
// literal.
class item_encoder {
 public:
  explicit item_encoder(lzma_properties props)
      : props_(props), probs_(literal + (size_t(0x300) << (props.lc + props.lp)), 1024) {}

  void encode(const lzma_item& item) {
    // The low pb bits of the position: with pb 2, position 5 gives 1.
    const uint32_t pos_state = pos() & ((1u << props_.pb) - 1);
    uint32_t* const p = probs_.data();
    switch (item.kind) {
      case lzma_item::literal:
        rc_.bit(p[is_match + state_ * 16 + pos_state], 0);
        // Must run before state_ changes and the byte is emitted, since it picks its cells by the
        // old state, position and previous byte.
        encode_literal(static_cast<uint8_t>(item.value));
        state_ = state_ < 4 ? 0 : state_ < 10 ? state_ - 3 : state_ - 6;
        emit(static_cast<uint8_t>(item.value));
        break;
      case lzma_item::match:
      case lzma_item::end_marker: {
        const bool end = item.kind == lzma_item::end_marker;
        // The end marker is coded as a match of the shortest length with the largest distance;
        // adding 1 to that wraps to 0.
        const uint32_t len = end ? 2 : item.len;
        const uint32_t distance = end ? 0xFFFFFFFFu : item.value;
        rc_.bit(p[is_match + state_ * 16 + pos_state], 1);
        rc_.bit(p[is_rep + state_], 0);
        // Lengths are coded less 2 and must lie within 2 to 273. Lengths 2, 3 and 4 have distance
        // slot trees of their own, and longer ones share the fourth.
        encode_length(len_coder, len - 2, pos_state);
        encode_distance(distance, std::min<uint32_t>(len - 2, 3));
        reps_[3] = reps_[2];
        reps_[2] = reps_[1];
        reps_[1] = reps_[0];
        reps_[0] = distance + 1;
        state_ = state_ < 7 ? 7 : 10;
        if (end) valid_ = false;  // decoding ends here; rep0 is 0, which reads no byte
        else copy(len);
        break;
      }
      case lzma_item::long_rep: {
        rc_.bit(p[is_match + state_ * 16 + pos_state], 1);
        rc_.bit(p[is_rep + state_], 1);
        const uint32_t index = item.value;
        if (index == 0) {
          rc_.bit(p[is_rep_g0 + state_], 0);
          // This bit separates a long repeat at index 0 from a short repeat, which has the same
          // bits up to here.
          rc_.bit(p[is_rep0_long + state_ * 16 + pos_state], 1);
        } else {
          rc_.bit(p[is_rep_g0 + state_], 1);
          if (index == 1) {
            rc_.bit(p[is_rep_g1 + state_], 0);
          } else {
            rc_.bit(p[is_rep_g1 + state_], 1);
            rc_.bit(p[is_rep_g2 + state_], index == 2 ? 0 : 1);
          }
          const uint32_t chosen = reps_[index];
          // Moves the chosen distance to the front: index 2 turns a, b, c, d into c, a, b, d.
          for (uint32_t i = index; i > 0; --i) reps_[i] = reps_[i - 1];
          reps_[0] = chosen;
        }
        encode_length(rep_len_coder, item.len - 2, pos_state);
        state_ = state_ < 7 ? 8 : 11;
        copy(item.len);
        break;
      }
      case lzma_item::short_rep:
        rc_.bit(p[is_match + state_ * 16 + pos_state], 1);
        rc_.bit(p[is_rep + state_], 1);
        rc_.bit(p[is_rep_g0 + state_], 0);
        rc_.bit(p[is_rep0_long + state_ * 16 + pos_state], 0);
        state_ = state_ < 7 ? 9 : 11;
        copy(1);
        break;
    }
  }

  // Call it once, after the last item: it moves the buffers out. The 5 stands for the bytes that
  // start a range decoder, and each shift takes one more.
  encoded_items finish() {
    encoded_items r;
    r.bytes_needed = 5 + rc_.shifts;
    r.last_bit_needs_byte = rc_.last_shifted;
    rc_.flush();
    r.data = std::move(rc_.out);
    r.output = std::move(out_);
    return r;
  }

 private:
  lzma_properties props_;
  std::vector<uint32_t> probs_;
  range_encoder rc_;
  uint32_t state_ = 0;
  uint32_t reps_[4] = {1, 1, 1, 1};
  std::vector<uint8_t> out_;
  size_t pos_ = 0;     // counts every byte the items produce, valid or not
  bool valid_ = true;  // no end marker so far, and no copy reached before the first byte

  uint32_t pos() const { return static_cast<uint32_t>(pos_); }

  // The position runs on after the output has become invalid, so the contexts of later items still
  // follow it.
  void emit(uint8_t b) {
    if (valid_) out_.push_back(b);
    ++pos_;
  }
  // Gives 0 for a distance before the start. The valid_ test also covers the zero distance after
  // an end marker, which would index past the end.
  uint8_t byte_back(uint32_t distance_plus_one) const {
    return valid_ && distance_plus_one <= out_.size() ? out_[out_.size() - distance_plus_one] : 0;
  }
  void copy(uint32_t len) {
    if (reps_[0] > pos_) valid_ = false;
    // Going byte by byte lets a copy overlap its own output: distance 1 and length 4 repeat the
    // last byte four times.
    for (uint32_t i = 0; i < len; ++i) emit(byte_back(reps_[0]));
  }

  void encode_literal(uint8_t byte) {
    const uint32_t prev = pos_ > 0 ? byte_back(1) : 0;
    // With lc 3 and lp 0, a previous byte of 0x61 selects context 3.
    const uint32_t context = ((pos() & ((1u << props_.lp) - 1)) << props_.lc) + (prev >> (8 - props_.lc));
    uint32_t* const coder = probs_.data() + literal + 0x300 * context;
    bool matched = state_ >= 7;
    const uint32_t match_byte = matched ? byte_back(reps_[0]) : 0;
    uint32_t symbol = 1;
    for (int i = 7; i >= 0; --i) {
      const uint32_t b = (byte >> i) & 1;
      if (matched) {
        const uint32_t match_bit = (match_byte >> i) & 1;
        // After a match, the byte at the latest distance helps choose the cell: from 0x100 on
        // where its bit is 0, from 0x200 on where it is 1. At the first differing bit the coding
        // falls back to the plain cells.
        rc_.bit(coder[0x100 + (match_bit << 8) + symbol], b);
        matched = b == match_bit;
      } else {
        rc_.bit(coder[symbol], b);
      }
      symbol = symbol * 2 + b;
    }
  }

  // m starts at 1 and gathers the bits already coded, so each prefix has its own cell: value 5 in
  // 3 bits uses cells 1, 3 and 6.
  void encode_tree(uint32_t* tree, uint32_t value, int bits) {
    uint32_t m = 1;
    for (int i = bits - 1; i >= 0; --i) {
      const uint32_t b = (value >> i) & 1;
      rc_.bit(tree[m], b);
      m = m * 2 + b;
    }
  }
  // The same walk with the lowest bit first.
  void encode_reverse_tree(uint32_t* tree, uint32_t value, int bits) {
    uint32_t m = 1;
    for (int i = 0; i < bits; ++i) {
      const uint32_t b = (value >> i) & 1;
      rc_.bit(tree[m], b);
      m = m * 2 + b;
    }
  }

  // Two choice bits select a range: 0 to 7 and 8 to 15 have a 3-bit tree for each pos_state, while
  // 16 to 271 share one 8-bit tree.
  void encode_length(uint32_t coder_at, uint32_t len, uint32_t pos_state) {
    uint32_t* const c = probs_.data() + coder_at;
    if (len < 8) {
      rc_.bit(c[0], 0);
      encode_tree(c + 2 + 8 * pos_state, len, 3);
    } else if (len < 16) {
      rc_.bit(c[0], 1);
      rc_.bit(c[1], 0);
      encode_tree(c + 130 + 8 * pos_state, len - 8, 3);
    } else {
      rc_.bit(c[0], 1);
      rc_.bit(c[1], 1);
      encode_tree(c + 258, len - 16, 8);
    }
  }

  void encode_distance(uint32_t distance, uint32_t len_class) {
    uint32_t slot;
    if (distance < 4) {
      slot = distance;
    } else {
      int top = 31;
      while (!((distance >> top) & 1)) --top;
      // The slot holds the position of the top bit and the bit below it. Distance 20 (binary
      // 10100) gives slot 8, then base 16 and a remainder of 4 in 3 bits.
      slot = 2 * top + ((distance >> (top - 1)) & 1);
    }
    encode_tree(probs_.data() + pos_slot + 64 * len_class, slot, 6);
    if (slot < 4) return;
    const int bits = static_cast<int>(slot >> 1) - 1;
    const uint32_t base = (2 | (slot & 1)) << bits;
    const uint32_t reduced = distance - base;
    if (slot < 14) {
      // The - 1 makes up for tree indices starting at 1, so slot 4 begins exactly at spec_pos.
      encode_reverse_tree(probs_.data() + spec_pos + base - slot - 1, reduced, bits);
    } else {
      // For far distances only the lowest four bits are modelled; those above go out directly.
      rc_.direct(reduced >> 4, bits - 4);
      encode_reverse_tree(probs_.data() + align, reduced & 15, 4);
    }
  }
};

// The caller keeps back <= pos and pos + limit <= d.size(). The two runs may overlap.
size_t common_length(const std::vector<uint8_t>& d, size_t pos, size_t back, size_t limit) {
  size_t n = 0;
  while (n < limit && d[pos + n] == d[pos + n - back]) ++n;
  return n;
}

}  // namespace

encoded_items encode_items(lzma_properties props, const std::vector<lzma_item>& items) {
  item_encoder e(props);
  for (const lzma_item& item : items) e.encode(item);
  return e.finish();
}

// Greedy search that tries every distance up to window at each position, so its cost grows with
// both. Empty data gives no items.
std::vector<lzma_item> find_items(const std::vector<uint8_t>& data, size_t window) {
  std::vector<lzma_item> items;
  uint32_t reps[4] = {1, 1, 1, 1};  // distance + 1, as the decoder keeps them
  size_t pos = 0;
  while (pos < data.size()) {
    const size_t limit = std::min<size_t>(273, data.size() - pos);
    size_t rep_len = 0, rep_index = 0;
    for (size_t i = 0; i < 4; ++i) {
      if (reps[i] > pos) continue;
      const size_t n = common_length(data, pos, reps[i], limit);
      // The strict comparison keeps the lowest index on a tie, as the search below keeps the
      // nearest distance.
      if (n > rep_len) rep_len = n, rep_index = i;
    }
    size_t match_len = 0, match_back = 0;
    for (size_t back = 1; back <= std::min(pos, window); ++back) {
      const size_t n = common_length(data, pos, back, limit);
      if (n > match_len) match_len = n, match_back = back;
    }
    // A repeat needs no coded distance, so it wins even when one byte shorter: 4 against 5 takes
    // the repeat, 4 against 6 the match.
    if (rep_len >= 2 && rep_len + 1 >= match_len) {
      items.push_back(rep(static_cast<uint32_t>(rep_index), static_cast<uint32_t>(rep_len)));
      const uint32_t chosen = reps[rep_index];
      for (size_t i = rep_index; i > 0; --i) reps[i] = reps[i - 1];
      reps[0] = chosen;
      pos += rep_len;
    } else if (match_len >= 3) {
      // Items carry the distance less 1, while reps holds it in full.
      items.push_back(match(static_cast<uint32_t>(match_back - 1), static_cast<uint32_t>(match_len)));
      // Has to shift just as item_encoder does, or later repeat indices would name other
      // distances.
      reps[3] = reps[2];
      reps[2] = reps[1];
      reps[1] = reps[0];
      reps[0] = static_cast<uint32_t>(match_back);
      pos += match_len;
    } else if (reps[0] <= pos && data[pos] == data[pos - reps[0]]) {
      items.push_back(short_rep());
      pos += 1;
    } else {
      items.push_back(lit(data[pos]));
      pos += 1;
    }
  }
  return items;
}
