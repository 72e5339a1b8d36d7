#pragma once
// The whole build of one boot image: stream, checks, link, the stream unpacked by the
// loader's decoder and by liblzma's, flat image and container; the output directory gets all
// three files or keeps what it had.
#include <cstdint>
#include <functional>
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
  std::function<void(const std::string&)> say;  // told what takes long, when set
};

struct build_result {
  stream_header header;
  image_layout layout;
  uint32_t container_bytes;
  std::string tool_messages;  // what the cross tools said, for the user's eyes
};

// Writes out_dir/loader (flat image), out_dir/loader.elf (container) and
// out_dir/loader.linked.elf. Throws image_error, leaving out_dir as it was (a failed
// allocation included, named by its step), or `interrupted` (see interruption.h).
build_result build_image(const build_request& request);

std::string describe_build(const build_result& result);
