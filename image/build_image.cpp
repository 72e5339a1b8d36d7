/*
 * Turns a kernel, or a stream compressed beforehand, into the loader's output files and a
 * printable summary. Control runs straight down build_image: obtain the stream, parse its header,
 * link the loader with it, check the layout, unpack the stream as a test, wrap the flat image in a
 * container, write. Problems leave as exceptions, and output_set is created after the checks, so
 * an exception before then has staged nothing. describe_build formats the returned result.
 */
#include "build_image.h"

#include <cstdio>
#include <new>

#include "container.h"
#include "image_error.h"
#include "input_files.h"
#include "interruption.h"
#include "output_set.h"
#include "scratch_dir.h"
#include "startup/memory_map.h"
#include "unpack_check.h"

namespace {

std::string describe_compression(size_t kernel_bytes, const encoder_settings& s) {
  return "compressing the kernel (" + std::to_string(kernel_bytes) + " bytes) with lc " +
         std::to_string(s.lc) + " lp " + std::to_string(s.lp) + " pb " + std::to_string(s.pb) +
         ", dictionary " + std::to_string(s.dictionary_bytes) + " bytes, preset " +
         std::to_string(s.preset) + (s.extreme ? " extreme" : "") +
         (s.end_marker ? ", end marker" : "");
}

// A failed allocation is told as the step that needed the memory.
template <class Step>
auto with_memory_to(const char* what, Step&& step) -> decltype(step()) {
  // Only bad_alloc is translated; other exceptions pass through unchanged. The step's own return
  // type is kept, void included, which the unpacking check in build_image relies on.
  try {
    return step();
  } catch (const std::bad_alloc&) {
    throw image_error(std::string("not enough memory to ") + what);
  }
}

}  // namespace

build_result build_image(const build_request& request) {
  // Equal emptiness means both paths were given or neither was; past this test exactly one is set.
  if (request.kernel_path.empty() == request.stream_path.empty())
    throw image_error("give either a kernel or a ready stream");
  if (request.out_dir.empty()) throw image_error("no output directory given");

  std::vector<uint8_t> kernel, stream;
  if (!request.kernel_path.empty()) {
    check_encoder_settings(request.encoder);
    kernel = with_memory_to("read the kernel", [&] { return read_kernel(request.kernel_path); });
    if (request.say) request.say(describe_compression(kernel.size(), request.encoder));
    stream = with_memory_to("compress the kernel", [&] { return compress_kernel(kernel, request.encoder); });
  } else {
    stream = with_memory_to("read the stream", [&] { return read_stream(request.stream_path); });
  }
  build_result result;
  result.header = check_stream(stream);

  scratch_dir scratch("tervane-image");
  linked_loader linked =
      with_memory_to("link the loader", [&] { return link_loader(stream, request.tools, scratch.path.string()); });
  result.layout = linked.layout;
  result.tool_messages = linked.tool_messages;
  // The board libraries refuse the same table at boot: both use the build's RAM size.
  check_layout(result.layout, result.header, TERVANE_RAM_BYTES);
  stop_if_interrupted();
  with_memory_to("unpack the stream", [&] {
    // kernel stays empty when a ready stream came in, so there are no source bytes to compare the
    // unpacked output with.
    if (kernel.empty())
      check_unpacking(stream);
    else
      check_unpacks_to(stream, kernel);
  });

  const std::vector<uint8_t> container =
      with_memory_to("make the container", [&] { return make_container(linked.flat_image, kImageLoadAddr); });
  result.container_bytes = uint32_t(container.size());
  stop_if_interrupted();
  output_set out(request.out_dir, {"loader", "loader.elf", "loader.linked.elf"}, request.say);
  out.stage("loader", linked.flat_image);
  out.stage("loader.elf", container);
  out.stage("loader.linked.elf", linked.linked_elf);
  // The last point at which build_image looks for an interruption: the three files are staged, but
  // commit has not run.
  stop_if_interrupted();
  out.commit();
  return result;
}

std::string describe_build(const build_result& r) {
  const image_layout& l = r.layout;
  const stream_header& h = r.header;
  char text[1024];
  // Arguments must follow the format's order and types, hence the cast of kernel_bytes for %llu.
  // The 100.0 makes the ratio floating-point: a stream of 2000000 bytes for a kernel of 8000000
  // prints 25.00%. Text beyond 1023 characters would be cut.
  std::snprintf(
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
  return text;
}
