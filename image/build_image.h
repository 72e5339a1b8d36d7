#pragma once
// The whole build of one boot image: stream, checks, link, flat image and container, all
// written to a scratch directory first and moved into place only when every step worked.
#include <cstdint>
#include <string>

#include "build_defaults.h"
#include "kernel_stream.h"
#include "link_loader.h"

struct build_request {
  std::string kernel_path;  // compressed with `encoder`, or
  std::string stream_path;  // a ready LZMA-alone stream, taken as it is
  std::string out_dir;
  encoder_settings encoder;
  link_tools tools = default_link_tools();
};

struct build_result {
  stream_header header;
  image_layout layout;
  uint32_t container_bytes;
};

// Writes out_dir/loader (flat image), out_dir/loader.elf (container) and
// out_dir/loader.linked.elf. Throws image_error, leaving out_dir untouched.
build_result build_image(const build_request& request);

std::string describe_build(const build_result& result);
