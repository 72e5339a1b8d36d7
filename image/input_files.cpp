/*
 * Loads the kernel or the ready stream under a size limit and words the refusal when the input is
 * larger. The stream's header and contents are not looked at here.
 */
#include "input_files.h"

#include "file_io.h"
#include "image_error.h"
#include "stream_header.h"

std::vector<uint8_t> read_kernel(const std::string& path) {
  bounded_read in = read_input(path, "the kernel", kKernelSizeMax);
  if (in.over_limit) {
    // A nonzero file_bytes lets the refusal give the real size; with 0 the message below can only
    // say "more than".
    if (in.file_bytes != 0) check_kernel_size(in.file_bytes);
    throw image_error("the kernel is more than " + std::to_string(kKernelSizeMax) +
                      " bytes, the room between its load address 0x80060000 and the loader at "
                      "0x81800000");
  }
  // Within the limit, this still refuses an empty kernel.
  check_kernel_size(in.bytes.size());
  return std::move(in.bytes);
}

std::vector<uint8_t> read_stream(const std::string& path) {
  bounded_read in = read_input(path, "the stream", kStreamBytesMax);
  if (in.over_limit)
    throw image_error("the stream is " +
                      (in.file_bytes != 0 ? std::to_string(in.file_bytes) + " bytes, more than "
                                          : std::string("more than ")) +
                      std::to_string(kStreamBytesMax) +
                      " bytes: the whole image has to fit between 0x80060000, where it is loaded, "
                      "and its copy at 0x81800000");
  return std::move(in.bytes);
}
