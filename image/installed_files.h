#pragma once
// An installed tervane-image carries its own copies of the board libraries and the link
// description, at a fixed place relative to its executable, so the installed tree works
// wherever it is put or moved.
#include "link_loader.h"

// Points the linker script and libraries at those copies (same file names) when the running
// program has them beside it; a program of the build tree keeps the build's own files.
void use_installed_copies(link_tools& tools);
