/*
 * Collects the addresses and sizes the link chose, then tests them against the board's memory map.
 * layout_of checks that the link itself is consistent and needs no stream header. check_layout
 * comes after it, because the probability table's size depends on the header's lc and lp.
 */
#include "image_layout.h"

#include <cstdio>
#include <string>

#include "image_error.h"
#include "startup/memory_map.h"

namespace {

// Pads to eight digits, so 0x1000 prints as 0x00001000; a full 64-bit value needs 19 bytes with
// its NUL and fits.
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
  // Should the symbols be out of order, this wraps, but the check below then throws before the
  // value is returned.
  l.image_bytes = l.payload_end - l.image_link_base;
  // With 0x2000 bytes of code, 0x100 of messages and 0x5000 of stream, the payload must begin at
  // base + 0x2100 and end at base + 0x7100.
  if (l.image_link_base != kImageLinkBase ||
      l.payload_begin != l.image_link_base + l.code_bytes + l.message_bytes ||
      l.payload_end != l.payload_begin + l.stream_bytes)
    throw image_error("the link did not lay out code, messages and stream back to back from " +
                      hex(kImageLinkBase) + ": check the linker script");
  return l;
}

uint32_t prob_table_end(const image_layout& layout, const stream_header& header) {
  return layout.prob_table_base + prob_table_bytes(header.lc, header.lp);
}

void check_layout(const image_layout& layout, const stream_header& header, uint32_t ram_bytes) {
  // Measured to image_link_end and not to payload_end, so the tail behind the stream counts as
  // well.
  const uint32_t copy_bytes = layout.image_link_end - layout.image_link_base;
  // The sum is widened to 64 bits so that it cannot wrap. Ending exactly at kImageLinkBase is
  // allowed.
  if (uint64_t(kImageLoadAddr) + copy_bytes > kImageLinkBase)
    throw image_error("the image and its cache-line tail take " + std::to_string(copy_bytes) +
                      " bytes; loaded at " + hex(kImageLoadAddr) + " they would overlap their own copy at " +
                      hex(kImageLinkBase) + ", which allows at most " +
                      std::to_string(kImageLinkBase - kImageLoadAddr) + " bytes");
  // Computed again in 64 bits, since prob_table_end returns 32 bits and a table running past 4 GiB
  // would look small there.
  const uint64_t table_end = uint64_t(layout.prob_table_base) + prob_table_bytes(header.lc, header.lp);
  const uint64_t ram_end = ram_end_address(ram_bytes);
  if (table_end > ram_end)
    throw image_error("the decoder's probability table for lc " + std::to_string(header.lc) +
                      " + lp " + std::to_string(header.lp) + " ends at " + hex(table_end) +
                      ", past the end of RAM at " + hex(ram_end) + " (" +
                      std::to_string(ram_bytes) + " bytes)");
}
