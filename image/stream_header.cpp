/*
 * Packs, unpacks and checks the 13-byte header: one properties byte, a 32-bit dictionary size and
 * a 64-bit kernel size, both little-endian. read_stream_header checks the length alone, and
 * check_stream adds the limits on the values. A change to the field order must be made in both the
 * reader and the writer.
 */
#include "stream_header.h"

#include <string>

#include "byte_order.h"
#include "image_error.h"
#include "startup/memory_map.h"

stream_header read_stream_header(const std::vector<uint8_t>& stream) {
  if (stream.size() < kStreamHeaderBytes)
    throw image_error("the stream is " + std::to_string(stream.size()) +
                      " bytes long, shorter than its " + std::to_string(kStreamHeaderBytes) +
                      "-byte LZMA-alone header");
  stream_header h;
  h.properties = stream[0];
  h.dictionary_bytes = load_le32(&stream[1]);
  h.kernel_bytes = uint64_t(load_le32(&stream[5])) | uint64_t(load_le32(&stream[9])) << 32;
  // Undoes the packing: 109 gives pb 2, a remainder of 19 with lp 2, and lc 1.
  h.pb = h.properties / 45;
  h.lp = h.properties % 45 / 9;
  h.lc = h.properties % 9;
  return h;
}

std::vector<uint8_t> make_stream_header(uint32_t lc, uint32_t lp, uint32_t pb,
                                        uint32_t dictionary_bytes, uint64_t kernel_bytes) {
  // With lc up to 8 and lp and pb up to 4 the largest value is 224, which fits the byte. Larger
  // settings would be cut off, so callers check the ranges first.
  std::vector<uint8_t> header{uint8_t((pb * 5 + lp) * 9 + lc)};
  append_le32(header, dictionary_bytes);
  append_le32(header, uint32_t(kernel_bytes));
  append_le32(header, uint32_t(kernel_bytes >> 32));
  return header;
}

void check_kernel_size(uint64_t kernel_bytes, const char* whose) {
  if (kernel_bytes == 0) throw image_error(std::string(whose) + " is 0 bytes: a kernel needs at least 1 byte");
  // A kernel of exactly kKernelSizeMax bytes is accepted.
  if (kernel_bytes > kKernelSizeMax)
    throw image_error(std::string(whose) + " is " + std::to_string(kernel_bytes) + " bytes, more than the " +
                      std::to_string(kKernelSizeMax) +
                      " bytes between its load address 0x80060000 and the loader at 0x81800000");
}

stream_header check_stream(const std::vector<uint8_t>& stream) {
  const stream_header h = read_stream_header(stream);
  if (h.properties >= kPropertiesLimit)
    throw image_error("the stream's properties byte is " + std::to_string(h.properties) +
                      "; the LZMA format allows 0 to " + std::to_string(kPropertiesLimit - 1));
  // Tested ahead of the size limits, which would otherwise report the all-ones mark as a huge
  // kernel.
  if (h.kernel_bytes == ~uint64_t(0))
    throw image_error("the stream's header gives no size (all ones); the loader needs the real "
                      "uncompressed size in it");
  check_kernel_size(h.kernel_bytes, "the kernel size in the stream's header");
  return h;
}
