// Which link description and board libraries a builder links with: the build's own program
// the build's files; an installed one (or any copy of it) only its own copies in
// PREFIX/lib/tervane, refusing, and naming where it looked, when they are missing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "boot_images.h"
#include "build_defaults.h"
#include "test_dir.h"
#include "tool_process.h"

namespace fs = std::filesystem;

namespace {

bool exited_with(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

struct install_area {
  test_dir t;
  // The builder finds itself by its real path: names in messages and in the link are under it.
  fs::path dir = fs::canonical(t.dir);
  fs::path prefix = dir / "installed";
  fs::path tool = prefix / "bin" / "tervane-image";
  fs::path files = prefix / "lib" / "tervane";

  install_area() {
    const process_result r =
        run_process(process_setup({CMAKE_PROGRAM, "--install", TERVANE_BUILD_DIR, "--prefix", prefix.string()}));
    EXPECT_TRUE(exited_with(r.status, 0)) << r.out << r.err;
    t.file("kernel", sample_kernel(3000));
    // A linker that writes its arguments, one a line, to $LD_ARGS and then links.
    std::ofstream(dir / "recording-ld") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$LD_ARGS\"\nexec \"$REAL_LD\" \"$@\"\n";
    fs::permissions(dir / "recording-ld", fs::perms::owner_all);
  }

  // The builder as a process, through `launcher` (a program and its arguments) when given.
  process_result build(const fs::path& builder, std::vector<std::string> launcher = {}) const {
    process_setup setup(launcher);
    setup.argv.insert(setup.argv.end(), {builder.string(), (dir / "kernel").string(), "--ld",
                                         (dir / "recording-ld").string(), "-o", (dir / "out").string()});
    setup.env = {"LD_ARGS=" + (dir / "ld-args").string(), "REAL_LD=" TERVANE_CROSS_PREFIX "ld"};
    return run_process(setup);
  }

  std::vector<std::string> linked_with() const {
    std::vector<std::string> args;
    std::ifstream in(dir / "ld-args");
    for (std::string line; std::getline(in, line);) args.push_back(line);
    return args;
  }
};

bool has(const std::vector<std::string>& args, const std::string& arg) {
  for (const std::string& a : args)
    if (a == arg) return true;
  return false;
}

std::string script_of(const std::vector<std::string>& ld_args) {
  for (size_t i = 0; i + 1 < ld_args.size(); ++i)
    if (ld_args[i] == "-T") return ld_args[i + 1];
  return "";
}

void expect_build_files(const std::vector<std::string>& ld_args) {
  EXPECT_EQ(script_of(ld_args), TERVANE_LINKER_SCRIPT);
  for (const char* library : {TERVANE_TARGET_LIBRARIES}) EXPECT_TRUE(has(ld_args, library)) << library;
}

void expect_installed_files(const std::vector<std::string>& ld_args, const fs::path& files) {
  EXPECT_EQ(script_of(ld_args), (files / "loader.ld").string());
  for (const char* name : {"libboot_target.a", "libunpack_target.a", "libconsole_target.a"})
    EXPECT_TRUE(has(ld_args, (files / name).string())) << name;
}

TEST(OwnFiles, TheBuildsProgramLinksWithTheBuildsFiles) {
  install_area a;
  const process_result r = a.build(TERVANE_IMAGE_TOOL);
  ASSERT_TRUE(exited_with(r.status, 0)) << r.err;
  expect_build_files(a.linked_with());
}

TEST(OwnFiles, AnInstalledBuilderLinksWithItsCopies) {
  install_area a;
  const process_result r = a.build(a.tool);
  ASSERT_TRUE(exited_with(r.status, 0)) << r.err;
  expect_installed_files(a.linked_with(), a.files);
}

// A copy of the builder where no lib/tervane lies beside its bin: elsewhere/lib/tervane.
TEST(OwnFiles, ACopyWithoutItsFilesIsRefusedNamingWhereItLooked) {
  install_area a;
  fs::create_directories(a.dir / "elsewhere" / "bin");
  fs::copy_file(a.tool, a.dir / "elsewhere" / "bin" / "tervane-image");
  const process_result r = a.build(a.dir / "elsewhere" / "bin" / "tervane-image");
  EXPECT_TRUE(exited_with(r.status, 1)) << r.status << "\n" << r.err;
  EXPECT_NE(r.err.find("links with its files in " + (a.dir / "elsewhere" / "lib" / "tervane").string() +
                       ", which is missing: install it again (make install PREFIX=" + (a.dir / "elsewhere").string() + ")"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(a.dir / "ld-args"));
  EXPECT_FALSE(fs::exists(a.dir / "out"));
}

TEST(OwnFiles, AnInstalledBuilderWhoseFilesWereDeletedIsRefused) {
  install_area a;
  fs::remove_all(a.files);
  const process_result r = a.build(a.tool);
  EXPECT_TRUE(exited_with(r.status, 1)) << r.status << "\n" << r.err;
  EXPECT_NE(r.err.find(a.files.string() + ", which is missing: install it again (make install PREFIX=" +
                       a.prefix.string() + ")"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(a.dir / "out"));
}

TEST(OwnFiles, AnInstalledBuilderMissingOneFileNamesIt) {
  install_area a;
  fs::remove(a.files / "libunpack_target.a");
  const process_result r = a.build(a.tool);
  EXPECT_TRUE(exited_with(r.status, 1)) << r.status << "\n" << r.err;
  EXPECT_NE(r.err.find((a.files / "libunpack_target.a").string() + " is missing"), std::string::npos) << r.err;
}

// As in a chroot without /proc: a mount namespace of its own with an empty /proc. The
// program and its arguments reach the shell as its own arguments, never in its text.
const std::vector<std::string> kWithoutProc = {
    "unshare", "--user", "--map-root-user", "--mount", "--", "sh", "-c",
    "mount -t tmpfs none /proc && ! test -e /proc/self/exe && exec \"$@\"", "sh"};

bool can_hide_proc() {
  process_setup probe(kWithoutProc);
  probe.argv.push_back("true");
  return exited_with(run_process(probe).status, 0);
}

TEST(OwnFiles, WithoutProcEachBuilderStillFindsItsOwnFiles) {
  if (!can_hide_proc()) GTEST_SKIP() << "no user and mount namespaces here (unshare failed)";
  install_area a;
  process_result r = a.build(a.tool, kWithoutProc);
  ASSERT_TRUE(exited_with(r.status, 0)) << r.err;
  expect_installed_files(a.linked_with(), a.files);

  fs::remove_all(a.dir / "out");
  r = a.build(TERVANE_IMAGE_TOOL, kWithoutProc);
  ASSERT_TRUE(exited_with(r.status, 0)) << r.err;
  expect_build_files(a.linked_with());
}

}  // namespace
