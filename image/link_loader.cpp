/*
 * Passes the stream through files in work_dir: written out, wrapped as an object, linked with the
 * libraries, then flattened. run_tool and the file functions throw on failure, so a later step
 * does not run on what a failed one left behind. The flat image carries no symbols, so the layout
 * is read from the linked ELF.
 */
#include "link_loader.h"

#include "build_defaults.h"
#include "file_io.h"
#include "image_error.h"
#include "run_tool.h"

link_tools default_link_tools() {
  link_tools t;
  // The prefix joins the tool name by literal concatenation, so the macro must expand to a string
  // literal.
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
  run_tool({tools.objcopy, "-I", "binary", "-O", "elf32-tradbigmips", "-B", "mips", "--strip-all",
            "--rename-section", ".data=.payload,alloc,load,readonly,data,contents", stream_file,
            payload_object});

  // The payload object stands outside the group and is linked even though no library has to ask
  // for it. The linker searches the group repeatedly, so the libraries may refer to one another in
  // any order.
  std::vector<std::string> ld = {tools.ld, "-T", tools.linker_script, "-nostdlib", "-static",
                                 "--build-id=none", "-z", "max-page-size=0x1000",
                                 "-z", "noexecstack", "--no-warn-rwx-segments",
                                 "-o", linked_file, payload_object, "--start-group"};
  ld.insert(ld.end(), tools.libraries.begin(), tools.libraries.end());
  ld.push_back("--end-group");
  run_tool(ld);

  run_tool({tools.objcopy, "-O", "binary", linked_file, flat_file});

  linked_loader out;
  out.linked_elf = read_file(linked_file);
  out.flat_image = read_file(flat_file);
  out.layout = layout_of(read_elf_contents(out.linked_elf));
  // A difference means that something loadable lies outside the span from image_link_base to
  // payload_end, or that part of the span was not written.
  if (out.flat_image.size() != out.layout.image_bytes)
    throw image_error("objcopy wrote " + std::to_string(out.flat_image.size()) +
                      " bytes of flat image where the link placed " +
                      std::to_string(out.layout.image_bytes));
  return out;
}
