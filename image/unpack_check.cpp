#include "unpack_check.h"

#include <algorithm>
#include <string>

#include "image_error.h"
#include "liblzma_unpack.h"
#include "startup/memory_map.h"
#include "stream_header.h"
#include "trial_unpack.h"

namespace {

// liblzma's decoder takes what its encoder can make; the loader takes more.
constexpr uint32_t kLiblzmaLcLpMax = 4;

// How many kernel bytes the stream's data holds when that is more than its header gives, or
// 0. Told no size, liblzma finds an end marker further on, or reaches the data's end, where a
// header giving that size must then be taken. At the data's end it can give one byte more
// from the range decoder's last bits (one stream in 15 measured, never two bytes): hence
// two sizes tried.
uint64_t data_past_the_size(const std::vector<uint8_t>& stream, uint64_t header_size) {
  const liblzma_unpack open = unpack_with_liblzma(stream, kNoSize, {}, kKernelSizeMax);
  if (open.bytes_out <= header_size || open.bytes_out > kKernelSizeMax) return 0;
  if (open.end == LZMA_STREAM_END) return open.bytes_out;
  if (open.end != LZMA_BUF_ERROR) return 0;
  for (const uint64_t size : {open.bytes_out, open.bytes_out - 1})
    if (size > header_size && unpack_with_liblzma(stream, size, {}, size).end == LZMA_STREAM_END) return size;
  return 0;
}

}  // namespace

std::vector<uint8_t> check_unpacking(const std::vector<uint8_t>& stream) {
  const stream_header h = read_stream_header(stream);
  const std::string size = std::to_string(h.kernel_bytes);
  trial_unpack t = unpack_like_the_loader(stream);
  const std::string unpacked = std::to_string(t.bytes_unpacked);
  if (t.data_error)
    throw image_error("the stream does not unpack: data error after " + unpacked + " of " + size +
                      " kernel bytes (the loader would halt with \"data error!\")");
  if (t.bytes_unpacked < h.kernel_bytes)
    throw image_error("the stream's end marker comes after " + unpacked + " of the " + size +
                      " kernel bytes its header gives: the loader would start the kernel with only those "
                      "unpacked; give the header the size of the data");
  if (h.lc + h.lp > kLiblzmaLcLpMax)
    throw image_error("the stream's lc " + std::to_string(h.lc) + " + lp " + std::to_string(h.lp) +
                      " is more than 4: liblzma's decoder, which checks every stream, takes lc + lp up "
                      "to 4");

  const liblzma_unpack second = unpack_with_liblzma(stream, h.kernel_bytes, t.region, h.kernel_bytes);
  if (second.end != LZMA_STREAM_END) {
    // The loader's dictionary is the whole kernel region, so it also takes a match that
    // reaches further back than the header's dictionary size, which liblzma does not.
    if (second.bytes_out < h.kernel_bytes &&
        unpack_with_liblzma(stream, h.kernel_bytes, {}, h.kernel_bytes, true).end == LZMA_STREAM_END)
      throw image_error("the stream's data reaches further back than the " + std::to_string(h.dictionary_bytes) +
                        "-byte dictionary its header gives, from kernel byte " + std::to_string(second.bytes_out) +
                        " on: give the header the dictionary size the stream was made with");
    if (second.bytes_out < h.kernel_bytes)
      throw image_error("the stream is damaged: liblzma's decoder finds it corrupt after " +
                        std::to_string(second.bytes_out) + " of the " + size +
                        " kernel bytes its header gives, where the loader's decoder would go on without noticing");
    if (const uint64_t data_size = data_past_the_size(stream, h.kernel_bytes))
      throw image_error("the stream holds more data than its header's size: it unpacks to " +
                        std::to_string(data_size) + " kernel bytes, its header gives " + size);
    throw image_error("the stream is damaged: its data does not end at the " + size +
                      " kernel bytes its header gives (liblzma's decoder finds it corrupt there), "
                      "though the loader's decoder would unpack that many");
  }
  if (second.same_bytes < h.kernel_bytes)
    throw image_error("the loader's decoder and liblzma's unpack the stream to different bytes from byte " +
                      std::to_string(second.same_bytes) + " of " + size);
  return std::move(t.region);
}

void check_unpacks_to(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& kernel) {
  const std::vector<uint8_t> unpacked = check_unpacking(stream);
  if (unpacked == kernel) return;
  const size_t common = std::min(unpacked.size(), kernel.size());
  const size_t same = size_t(std::mismatch(unpacked.begin(), unpacked.begin() + common, kernel.begin()).first -
                             unpacked.begin());
  throw image_error("the stream made from the kernel does not unpack to it: they differ from byte " +
                    std::to_string(same) + " (the stream unpacks to " + std::to_string(unpacked.size()) +
                    " bytes, the kernel has " + std::to_string(kernel.size()) + "); try other encoder settings");
}
