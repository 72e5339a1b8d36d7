#include "installed_files.h"

#include <sys/auxv.h>

#include <filesystem>
#include <system_error>

#include "build_defaults.h"
#include "image_error.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void cannot_find_itself(const std::string& why) {
  throw image_error("cannot tell where this tervane-image lies (" + why +
                    "), so cannot find its link description and board libraries: give them with "
                    "--script and --lib");
}

// /proc/self/exe names the executable itself, even when it was started through a symlink or
// by a hard link's name. Where /proc is not mounted (a chroot), the name the kernel was given
// to start it (AT_EXECFN, relative to the working directory, which the builder never changes)
// resolves to the same.
fs::path own_executable() {
  std::error_code error;
  fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (!error) return program;
  const char* started_as = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (started_as == nullptr) cannot_find_itself("/proc/self/exe cannot be read and the kernel gives no program name");
  program = fs::canonical(started_as, error);
  if (error)
    cannot_find_itself("/proc/self/exe cannot be read, nor " + std::string(started_as) +
                       ", the name it was started by: " + error.message());
  return program;
}

bool is_build_program(const fs::path& program) {
  std::error_code error;
  const fs::path build_program = fs::weakly_canonical(TERVANE_BUILD_PROGRAM, error);
  return !error && program == build_program;
}

}  // namespace

void use_own_files(link_tools& tools, bool script_given, bool libraries_given) {
  if (script_given && libraries_given) return;
  const fs::path program = own_executable();
  if (is_build_program(program)) return;

  const fs::path dir = (program.parent_path() / TERVANE_INSTALLED_FILES_DIR).lexically_normal();
  auto missing = [&](const fs::path& what) {
    throw image_error("this installed tervane-image (" + program.string() + ") links with its files in " +
                      dir.string() + (what == dir ? ", which is missing" : ", and " + what.string() + " is missing") +
                      ": install it again (make install PREFIX=" + dir.parent_path().parent_path().string() + ")");
  };
  std::error_code error;
  if (!fs::is_directory(dir, error)) missing(dir);
  auto copy_of = [&](std::string& file) {
    const fs::path copy = dir / fs::path(file).filename();
    if (!fs::is_regular_file(copy, error)) missing(copy);
    file = copy.string();
  };
  if (!script_given) copy_of(tools.linker_script);
  if (!libraries_given)
    for (std::string& library : tools.libraries) copy_of(library);
}
