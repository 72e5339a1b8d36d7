/*
 * Turns the linked loader's section sizes and symbols into addresses and decides whether they fit
 * the board's memory. layout_of runs first and proves that the image is contiguous; check_layout
 * relies on that when it compares the copy region and the probability table with their limits. On
 * a refusal it also works out the largest image, or the largest lc + lp, that would have fitted.
 */
#include "image_layout.h"

#include <cstdio>
#include <string>

#include "image_error.h"
#include "startup/memory_map.h"

namespace {

std::string hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%08llx", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace

image_layout layout_of(const elf_contents& linked) {
  image_layout l;
  l.code_bytes = linked.section(".text");
  l.message_bytes = linked.section(".rodata");
  l.stream_bytes = linked.section(".payload");
  l.image_link_base = linked.symbol("image_link_base");
  l.payload_begin = linked.symbol("payload_begin");
  l.payload_end = linked.symbol("payload_end");
  l.image_link_end = linked.symbol("image_link_end");
  l.zero_area_start = linked.symbol("zero_area_start");
  l.zero_area_end = linked.symbol("zero_area_end");
  l.boot_stack_top = linked.symbol("boot_stack_top");
  l.prob_table_base = linked.symbol("prob_table_base");
  // Unsigned, so a misplaced symbol can only wrap here; once the test below passes, this equals
  // the sum of the three section sizes.
  l.image_bytes = l.payload_end - l.image_link_base;
  // For example, 0x3000 bytes of code and 0x400 of messages need payload_begin at 0x81803400;
  // padding between the sections would break the equality.
  if (l.image_link_base != kImageLinkBase ||
      l.payload_begin != l.image_link_base + l.code_bytes + l.message_bytes ||
      l.payload_end != l.payload_begin + l.stream_bytes)
    throw image_error("the link did not lay out code, messages and stream back to back from " +
                      hex(kImageLinkBase) + ": check the linker script");
  return l;
}

uint32_t prob_table_end(const image_layout& layout, const stream_header& header) {
  // A 32-bit sum; check_layout computes the same end in 64 bits, so that a wrap cannot hide a
  // table running past RAM.
  return layout.prob_table_base + prob_table_bytes(header.lc, header.lp);
}

void check_layout(const image_layout& layout, const stream_header& header, uint32_t ram_bytes) {
  // Measured to image_link_end, not payload_end, because the tail up to the cache line is part of
  // the copied region.
  const uint32_t copy_bytes = layout.image_link_end - layout.image_link_base;
  // The gap from 0x80060000 to 0x81800000 is 24772608 bytes; a copy of exactly that size still
  // passes, as its end only touches the base.
  if (uint64_t(kImageLoadAddr) + copy_bytes > kImageLinkBase)
    throw image_error("the image and its cache-line tail take " + std::to_string(copy_bytes) +
                      " bytes; loaded at " + hex(kImageLoadAddr) + " they would overlap their own copy at " +
                      hex(kImageLinkBase) + ", which allows at most " +
                      std::to_string(kImageLinkBase - kImageLoadAddr) + " bytes");
  const uint32_t table_bytes = prob_table_bytes(header.lc, header.lp);
  const uint64_t table_end = uint64_t(layout.prob_table_base) + table_bytes;
  const uint64_t ram_end = ram_end_address(ram_bytes);
  if (table_end <= ram_end) return;

  const std::string past_ram = "past the end of RAM at " + hex(ram_end) + " (" + std::to_string(ram_bytes) + " bytes)";
  const std::string table = "the decoder's probability table for lc " + std::to_string(header.lc) + " + lp " +
                            std::to_string(header.lp) + " (" + std::to_string(table_bytes) + " bytes)";
  // Above the image's end, rounded up to a cache line as the linker script does, come the
  // global words, the stack and the table: the largest image ends on the last line that
  // leaves room for them.
  const uint64_t above_image = uint64_t(layout.prob_table_base - layout.image_link_end) + table_bytes;
  // With ram_end 0x82000000, 0x7010 bytes above the image and 32-byte lines, 0x81ff8ff0 rounds
  // down to 0x81ff8fe0. If those bytes alone exceed ram_end the result is 0, as the subtraction
  // would wrap.
  const uint64_t largest_end = ram_end > above_image ? (ram_end - above_image) & ~uint64_t(kCacheLineBytes - 1) : 0;
  const uint32_t code_and_messages = layout.code_bytes + layout.message_bytes;
  // The smallest image is code, messages and a bare stream header. If that much fits, the stream
  // is what is too big; otherwise the table is.
  if (largest_end >= uint64_t(kImageLinkBase) + code_and_messages + kStreamHeaderBytes) {
    const uint64_t largest_image = largest_end - kImageLinkBase;
    throw image_error("the image is " + std::to_string(layout.image_bytes) + " bytes (a stream of " +
                      std::to_string(layout.stream_bytes) + "): copied to " + hex(kImageLinkBase) + " with " +
                      table + " above it, it would end at " + hex(table_end) + ", " + past_ram +
                      "; the image can be at most " + std::to_string(largest_image) + " bytes, a stream of at most " +
                      std::to_string(largest_image - code_and_messages));
  }
  // Not even the smallest stream leaves room for this table: lc + lp is too large.
  std::string fitting = "; no lc + lp fits in this RAM";
  // Testing before decrementing starts the search one below the refused sum and still tries 0: a
  // sum of 6 tries 5 down to 0. Passing the sum as lc works because the table's size depends on lc
  // + lp alone.
  for (uint32_t lc_lp = header.lc + header.lp; lc_lp-- > 0;)
    if (uint64_t(layout.prob_table_base) + prob_table_bytes(lc_lp, 0) <= ram_end) {
      fitting = "; with this image lc + lp can be at most " + std::to_string(lc_lp);
      break;
    }
  throw image_error(table + " does not fit: above the smallest image it would still end " + past_ram +
                    ", and above this one it ends at " + hex(table_end) + fitting);
}
