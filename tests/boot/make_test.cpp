// `make image`, `make install` and `make deps` as a user runs them: every name given to make is
// taken literally, by the recipes and by any make started under them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "boot_images.h"
#include "test_dir.h"
#include "tool_process.h"

namespace fs = std::filesystem;

namespace {

bool exited_with(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

// Run in the test's directory on the build these tests belong to, already built (-o build).
process_setup make_in(const test_dir& t, const std::string& build, std::vector<std::string> args) {
  process_setup make({"make", "-f", TERVANE_SOURCE_DIR "/Makefile", "-o", "build", "BUILD=" + build});
  make.argv.insert(make.argv.end(), args.begin(), args.end());
  make.cwd = t.dir.string();
  // Not the flags of a make that may have started this test.
  make.env = {"MAKEFLAGS", "MFLAGS", "MAKELEVEL"};
  return make;
}

TEST(MakeImage, TakesKernelAndOutputNamesLiterally) {
  test_dir t;
  const std::string odd = " \"dq\" 'sq' $HOME $(touch pwned) `touch pwned`; touch pwned #";
  const std::string kernel = "-kernel" + odd, out = "-out" + odd;
  t.file(kernel, sample_kernel(3000));
  const process_result r = run_process(make_in(t, TERVANE_BUILD_DIR, {"image", "KERNEL=" + kernel, "OUT=" + out}));
  EXPECT_TRUE(exited_with(r.status, 0)) << r.status << "\n" << r.err;
  EXPECT_TRUE(fs::exists(t.dir / out / "loader.elf")) << r.out;
  EXPECT_FALSE(fs::exists(t.dir / "pwned"));
}

// Each name holds a make function that would leave the file expanded-NAME behind if make
// expanded it: in a recipe, in the environment it gives a recipe, or in a make started by a
// recipe (as CMake's builds are: the fake scripts/install-deps starts one).
struct expansion_case {
  friend void PrintTo(const expansion_case& c, std::ostream* os) { *os << c.name; }
  const char* name;
  const char* target;
  const char* function;  // NAME stands for the variable's name
};

const expansion_case kExpansions[] = {
    {"image_shell", "image", "$(shell echo x >> expanded-NAME)"},
    {"image_file", "image", "$(file >expanded-NAME,x)"},
    {"install_shell", "install", "$(shell echo x >> expanded-NAME)"},
    {"install_file", "install", "$(file >expanded-NAME,x)"},
    {"deps_shell", "deps", "$(shell echo x >> expanded-NAME)"},
    {"deps_file", "deps", "$(file >expanded-NAME,x)"},
};

class MakeNames : public testing::TestWithParam<expansion_case> {};

TEST_P(MakeNames, AreNeverExpanded) {
  const expansion_case& c = GetParam();
  test_dir t;
  const std::vector<std::string> names = {"BUILD", "KERNEL", "OUT", "PREFIX"};
  auto holding_function = [&](const std::string& name) {
    std::string value = name + " 'sq' \"dq\" " + c.function;
    value.replace(value.find("NAME"), 4, name);
    return value;
  };
  const std::string build = holding_function("BUILD"), kernel = holding_function("KERNEL"),
                    out = holding_function("OUT"), prefix = holding_function("PREFIX");
  fs::create_directory_symlink(TERVANE_BUILD_DIR, t.dir / build);
  t.file(kernel, sample_kernel(3000));
  fs::create_directory(t.dir / "scripts");
  const fs::path deps = t.dir / "scripts" / "install-deps";
  std::ofstream(deps) << "#!/bin/sh\n: > deps-ran\nprintf 'all:\\n\\t@true\\n' | exec make -f -\n";
  fs::permissions(deps, fs::perms::owner_all);

  const process_result r =
      run_process(make_in(t, build, {c.target, "KERNEL=" + kernel, "OUT=" + out, "PREFIX=" + prefix}));
  EXPECT_TRUE(exited_with(r.status, 0)) << r.status << "\n" << r.out << r.err;
  for (const std::string& name : names)
    EXPECT_FALSE(fs::exists(t.dir / ("expanded-" + name))) << "make expanded " << name;
  const std::string target = c.target;
  if (target == "image") EXPECT_TRUE(fs::exists(t.dir / out / "loader.elf"));
  if (target == "install") EXPECT_TRUE(fs::exists(t.dir / prefix / "bin" / "tervane-image"));
  if (target == "deps") EXPECT_TRUE(fs::exists(t.dir / "deps-ran"));
}

INSTANTIATE_TEST_SUITE_P(Targets, MakeNames, testing::ValuesIn(kExpansions),
                         [](const auto& info) { return std::string(info.param.name); });

struct make_refusal_case {
  friend void PrintTo(const make_refusal_case& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::vector<std::string> args;  // after make's own
  const char* says;
};

const make_refusal_case kMakeRefusals[] = {
    {"no_kernel", {"image"}, "usage: make image KERNEL=path/to/kernel [OUT=dir]"},
    {"empty_kernel", {"image", "KERNEL="}, "usage: make image KERNEL=path/to/kernel [OUT=dir]"},
    {"empty_out", {"image", "KERNEL=kernel", "OUT="}, "make image: OUT= is empty"},
};

class MakeImageRefusal : public testing::TestWithParam<make_refusal_case> {};

TEST_P(MakeImageRefusal, NamesWhatToSet) {
  test_dir t;
  t.file("kernel", sample_kernel(3000));
  const process_result r = run_process(make_in(t, TERVANE_BUILD_DIR, GetParam().args));
  EXPECT_TRUE(exited_with(r.status, 2)) << r.status << "\n" << r.err;
  EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(t.dir / "out"));
}

INSTANTIATE_TEST_SUITE_P(Names, MakeImageRefusal, testing::ValuesIn(kMakeRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
