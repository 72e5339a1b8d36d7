#include "installed_files.h"

#include <filesystem>
#include <system_error>

#include "build_defaults.h"

namespace fs = std::filesystem;

void use_installed_copies(link_tools& tools) {
  // /proc/self/exe names the executable itself, even when it was started through a symlink.
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return;
  const fs::path dir = (program.parent_path() / TERVANE_INSTALLED_FILES_DIR).lexically_normal();
  if (!fs::is_directory(dir, error)) return;
  auto copy_of = [&](const std::string& file) { return (dir / fs::path(file).filename()).string(); };
  tools.linker_script = copy_of(tools.linker_script);
  for (std::string& library : tools.libraries) library = copy_of(library);
}
