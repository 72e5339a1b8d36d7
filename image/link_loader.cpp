/*
 * Builds the loader around a stream with the cross objcopy and ld, then verifies what they made.
 * The stream is written to work_dir, wrapped as an object, linked with the libraries and
 * flattened; the linked file and the flat image are read back and must agree. The intermediate
 * files stay in work_dir, and the tools' output is gathered along the way for messages.
 */
#include "link_loader.h"

#include "build_defaults.h"
#include "file_io.h"
#include "image_error.h"
#include "run_tool.h"
#include "startup/memory_map.h"

namespace {

// Where the loader starts: at the first byte of its copy, where startup jumps after moving it.
void check_entry(const elf_contents& linked) {
  // Looked up with find, not symbol(), so that a missing routine is reported as a library problem.
  const auto startup = linked.symbols.find("startup");
  if (startup == linked.symbols.end())
    throw image_error("the linked loader has no start-up routine `startup`: the libraries linked "
                      "lack the start-up code (libboot_target.a)");
  if (startup->second != kImageLinkBase)
    throw image_error("the linked loader's start-up routine `startup` is not at its first byte 0x81800000: "
                      "check the linker script");
}

}  // namespace

link_tools default_link_tools() {
  link_tools t;
  // Joined as adjacent string literals, so the prefix macro has to expand to a literal.
  t.ld = TERVANE_CROSS_PREFIX "ld";
  t.objcopy = TERVANE_CROSS_PREFIX "objcopy";
  t.linker_script = TERVANE_LINKER_SCRIPT;
  t.libraries = {TERVANE_TARGET_LIBRARIES};
  return t;
}

linked_loader link_loader(const std::vector<uint8_t>& stream, const link_tools& tools,
                          const std::string& work_dir) {
  const std::string stream_file = work_dir + "/stream.lzma";
  const std::string payload_object = work_dir + "/payload.o";
  const std::string linked_file = work_dir + "/loader.linked.elf";
  const std::string flat_file = work_dir + "/loader";
  write_file(stream_file, stream);

  // The stream as an object of its own, whose one section the linker script places.
  std::string said = run_tool({tools.objcopy, "-I", "binary", "-O", "elf32-tradbigmips", "-B", "mips",
                               "--strip-all", "--rename-section",
                               ".data=.payload,alloc,load,readonly,data,contents", stream_file,
                               payload_object});

  // The group makes ld search the libraries repeatedly until nothing new resolves, so they may
  // refer to each other in any order. The payload, an object file and not an archive, is linked in
  // without being referred to.
  std::vector<std::string> ld = {tools.ld, "-T", tools.linker_script, "-nostdlib", "-static",
                                 "--build-id=none", "-z", "max-page-size=0x1000",
                                 "-z", "noexecstack", "--no-warn-rwx-segments",
                                 "-o", linked_file, payload_object, "--start-group"};
  ld.insert(ld.end(), tools.libraries.begin(), tools.libraries.end());
  ld.push_back("--end-group");
  said += run_tool(ld);
  said += run_tool({tools.objcopy, "-O", "binary", linked_file, flat_file});

  linked_loader out;
  out.linked_elf = read_file(linked_file);
  out.flat_image = read_file(flat_file);
  // ld can succeed with warnings and still give an unusable layout, so errors from these three
  // steps are thrown again with the tools' output attached.
  try {
    const elf_contents linked = read_elf_contents(out.linked_elf);
    // Comes before layout_of, so libraries without start-up code are named as the cause and not
    // some missing section or symbol.
    check_entry(linked);
    out.layout = layout_of(linked);
  } catch (const image_error& e) {
    // The linker's warnings tell why.
    while (!said.empty() && said.back() == '\n') said.pop_back();
    throw image_error(std::string(e.what()) + (said.empty() ? "" : "; the linker said:\n" + said));
  }
  out.tool_messages = std::move(said);
  // A binary objcopy spans everything from the lowest to the highest loaded byte, so a stray
  // loadable section outside the three expected ones would show up as a different size.
  if (out.flat_image.size() != out.layout.image_bytes)
    throw image_error("objcopy wrote " + std::to_string(out.flat_image.size()) +
                      " bytes of flat image where the link placed " +
                      std::to_string(out.layout.image_bytes));
  return out;
}
