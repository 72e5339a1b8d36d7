#pragma once
// Where one linked image puts everything, as the link placed it.
#include <cstdint>

#include "elf_symbols.h"
#include "stream_header.h"

struct image_layout {
  uint32_t code_bytes;
  uint32_t message_bytes;
  uint32_t stream_bytes;
  uint32_t image_bytes;  // the flat image: code, messages, stream
  uint32_t image_link_base;
  uint32_t payload_begin, payload_end;
  uint32_t image_link_end;
  uint32_t zero_area_start, zero_area_end;
  uint32_t boot_stack_top;
  uint32_t prob_table_base;
};

image_layout layout_of(const elf_contents& linked);

uint32_t prob_table_end(const image_layout& layout, const stream_header& header);

// Refuses a layout the board cannot boot: a copy region that would overlap the image as
// the firmware loads it, or a probability table that runs past RAM.
void check_layout(const image_layout& layout, const stream_header& header, uint32_t ram_bytes);
