#pragma once
// Links the loader around one stream: the stream becomes the .payload section behind the
// code and messages, and the link fixes every address above it.
#include <cstdint>
#include <string>
#include <vector>

#include "image_layout.h"

struct link_tools {
  std::string ld;
  std::string objcopy;
  std::string linker_script;
  std::vector<std::string> libraries;  // the loader's target libraries, in any order
};

// The cross tools (from PATH), linker script and libraries of the build this program came
// from; an installed tervane-image swaps in its own copies (installed_files.h).
link_tools default_link_tools();

struct linked_loader {
  std::vector<uint8_t> flat_image;  // the bytes from image_link_base to payload_end
  std::vector<uint8_t> linked_elf;  // with symbols, for debuggers
  image_layout layout;
  std::string tool_messages;  // what ld and objcopy wrote to their standard error
};

// Checks nothing in the stream, so tests can link streams the loader must refuse. Refuses a
// link that gives no loader: no `startup` at kImageLinkBase, or a symbol of the layout
// missing, as with libraries lacking the start-up code (the linker only warns then).
// Leaves its intermediate files in work_dir, which must exist.
linked_loader link_loader(const std::vector<uint8_t>& stream, const link_tools& tools,
                          const std::string& work_dir);
