#pragma once
// An installed tervane-image carries its own copies of the board libraries and the link
// description in PREFIX/lib/tervane, PREFIX being the parent of its executable's directory,
// so the installed tree works wherever it is put or moved. Only the program the build wrote
// (known by that path) links with the build's own files: a copy or hard link of it anywhere
// else is an installed builder too, and never falls back on the build tree.
#include "link_loader.h"

// For an installed builder, points the linker script (unless script_given) and the libraries
// (unless libraries_given) at its own copies. Throws image_error naming where it looked when
// one of those is missing, or when this program cannot tell where it lies.
void use_own_files(link_tools& tools, bool script_given, bool libraries_given);
