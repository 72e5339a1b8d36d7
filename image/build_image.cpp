#include "build_image.h"

#include <cstdio>

#include "container.h"
#include "image_error.h"
#include "input_files.h"
#include "interruption.h"
#include "output_set.h"
#include "scratch_dir.h"
#include "startup/memory_map.h"
#include "trial_unpack.h"

namespace {

std::string describe_compression(size_t kernel_bytes, const encoder_settings& s) {
  return "compressing the kernel (" + std::to_string(kernel_bytes) + " bytes) with lc " +
         std::to_string(s.lc) + " lp " + std::to_string(s.lp) + " pb " + std::to_string(s.pb) +
         ", dictionary " + std::to_string(s.dictionary_bytes) + " bytes, preset " +
         std::to_string(s.preset) + (s.extreme ? " extreme" : "") +
         (s.end_marker ? ", end marker" : "");
}

// Every image written has been unpacked once by the loader's decoder: to the kernel, when
// the builder compressed it.
uint32_t check_unpacking(const std::vector<uint8_t>& stream, const stream_header& h,
                         const std::vector<uint8_t>* kernel) {
  const trial_unpack t = unpack_like_the_loader(stream);
  if (t.data_error)
    throw image_error("the stream does not unpack: data error after " +
                      std::to_string(t.bytes_unpacked) + " of " + std::to_string(h.kernel_bytes) +
                      " kernel bytes (the loader would halt with \"data error!\")");
  if (kernel && (t.bytes_unpacked != kernel->size() || t.region != *kernel))
    throw image_error("the stream liblzma made does not unpack to the kernel with the loader's "
                      "decoder; try other encoder settings");
  return t.bytes_unpacked;
}

}  // namespace

build_result build_image(const build_request& request) {
  if (request.kernel_path.empty() == request.stream_path.empty())
    throw image_error("give either a kernel or a ready stream");
  if (request.out_dir.empty()) throw image_error("no output directory given");

  std::vector<uint8_t> kernel, stream;
  if (!request.kernel_path.empty()) {
    check_encoder_settings(request.encoder);
    kernel = read_kernel(request.kernel_path);
    if (request.say) request.say(describe_compression(kernel.size(), request.encoder));
    stream = compress_kernel(kernel, request.encoder);
  } else {
    stream = read_stream(request.stream_path);
  }
  build_result result;
  result.header = check_stream(stream);

  scratch_dir scratch("tervane-image");
  linked_loader linked = link_loader(stream, request.tools, scratch.path.string());
  result.layout = linked.layout;
  // The board libraries refuse the same table at boot: both use the build's RAM size.
  check_layout(result.layout, result.header, TERVANE_RAM_BYTES);
  stop_if_interrupted();
  result.unpacked_bytes = check_unpacking(stream, result.header, kernel.empty() ? nullptr : &kernel);

  const std::vector<uint8_t> container = make_container(linked.flat_image, kImageLoadAddr);
  result.container_bytes = uint32_t(container.size());
  stop_if_interrupted();
  output_set out(request.out_dir, {"loader", "loader.elf", "loader.linked.elf"}, request.say);
  out.stage("loader", linked.flat_image);
  out.stage("loader.elf", container);
  out.stage("loader.linked.elf", linked.linked_elf);
  stop_if_interrupted();
  out.commit();
  return result;
}

std::string describe_build(const build_result& r) {
  const image_layout& l = r.layout;
  const stream_header& h = r.header;
  char text[1536];
  int n = std::snprintf(
      text, sizeof text,
      "code              %10u bytes\n"
      "messages          %10u bytes   (code + messages %u)\n"
      "stream            %10u bytes   lc %u lp %u pb %u, dictionary %u bytes\n"
      "kernel            %10llu bytes   stream is %.2f%% of it\n"
      "image (loader)    %10u bytes\n"
      "container         %10u bytes   (loader.elf)\n"
      "payload_begin     0x%08x   payload_end     0x%08x\n"
      "image_link_end    0x%08x   zero area       0x%08x-0x%08x\n"
      "boot_stack_top    0x%08x   prob_table_base 0x%08x   table end 0x%08x\n",
      l.code_bytes, l.message_bytes, l.code_bytes + l.message_bytes, l.stream_bytes, h.lc, h.lp,
      h.pb, h.dictionary_bytes, static_cast<unsigned long long>(h.kernel_bytes),
      100.0 * l.stream_bytes / double(h.kernel_bytes), l.image_bytes, r.container_bytes,
      l.payload_begin, l.payload_end, l.image_link_end, l.zero_area_start, l.zero_area_end,
      l.boot_stack_top, l.prob_table_base, prob_table_end(l, h));
  if (r.unpacked_bytes < h.kernel_bytes)
    std::snprintf(text + n, sizeof text - size_t(n),
                  "warning: the stream's end marker comes after %u of the %llu kernel bytes its "
                  "header gives; the loader unpacks only those %u and starts the kernel\n",
                  r.unpacked_bytes, static_cast<unsigned long long>(h.kernel_bytes), r.unpacked_bytes);
  return text;
}
