/*
 * Turns a kernel, or a ready stream, into a boot image and a text report on it. The stream is
 * checked first, then linked into the loader, and the flat image that comes out is wrapped in a
 * container. Outputs gather in a scratch directory and are moved out last, so a failed link or
 * layout check comes before the output directory is touched.
 */
#include "build_image.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "container.h"
#include "file_io.h"
#include "scratch_dir.h"
#include "image_error.h"
#include "startup/memory_map.h"

namespace fs = std::filesystem;

namespace {


// Each file lands under its final name in one rename; across file systems it is copied
// next to its place first.
void move_into(const fs::path& from, const fs::path& dir, const std::string& name) {
  std::error_code ec;
  // The error code keeps a failed rename from throwing, so the copy below can still be tried.
  fs::rename(from, dir / name, ec);
  if (!ec) return;
  // The partial copy sits in the target directory, so the second rename stays within one file
  // system; "loader" goes through ".loader.partial".
  const fs::path partial = dir / ("." + name + ".partial");
  fs::copy_file(from, partial, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(partial, dir / name, ec);
  if (ec) {
    fs::remove(partial, ec);
    throw image_error("cannot write " + (dir / name).string() + ": " + ec.message());
  }
}

}  // namespace

build_result build_image(const build_request& request) {
  // Equal emptiness means both paths or neither were given; exactly one is accepted.
  if (request.kernel_path.empty() == request.stream_path.empty())
    throw image_error("give either a kernel or a ready stream");
  if (request.out_dir.empty()) throw image_error("no output directory given");

  std::vector<uint8_t> stream = request.stream_path.empty()
                                    ? compress_kernel(read_file(request.kernel_path), request.encoder)
                                    : read_file(request.stream_path);
  build_result result;
  result.header = check_stream(stream);

  scratch_dir scratch("tervane-image");
  linked_loader linked = link_loader(stream, request.tools, scratch.path.string());
  result.layout = linked.layout;
  // The board libraries refuse the same table at boot: both use the build's RAM size.
  check_layout(result.layout, result.header, TERVANE_RAM_BYTES);

  const std::vector<uint8_t> container = make_container(linked.flat_image, kImageLoadAddr);
  result.container_bytes = uint32_t(container.size());
  write_file((scratch.path / "loader.elf").string(), container);

  std::error_code ec;
  // An existing directory is no error here, so only the error code is tested, not the return
  // value.
  fs::create_directories(request.out_dir, ec);
  if (ec) throw image_error("cannot make " + request.out_dir + ": " + ec.message());
  // Only loader.elf is written above; link_loader has to leave the other two in the scratch
  // directory under these names.
  for (const char* name : {"loader", "loader.elf", "loader.linked.elf"})
    move_into(scratch.path / name, request.out_dir, name);
  return result;
}

std::string describe_build(const build_result& r) {
  const image_layout& l = r.layout;
  const stream_header& h = r.header;
  char text[1536];
  // Arguments must keep the order of the conversions. A 2,000,000-byte stream from an
  // 8,000,000-byte kernel shows as 25.00%.
  std::snprintf(
      text, sizeof text,
      "code              %10u bytes\n"
      "messages          %10u bytes   (code + messages %u, goal <= 5644)\n"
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
