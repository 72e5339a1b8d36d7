// tervane-image as a user runs it: refusals of what it cannot take,
// inputs it must not read whole, an interrupted build and a terminal.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "boot_images.h"
#include "file_io.h"
#include "test_dir.h"
#include "tool_process.h"

namespace fs = std::filesystem;

namespace {

bool exited_with(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

// Each input is given by path; DIR/ in an argument stands for the test's directory.
struct refusal_case {
  friend void PrintTo(const refusal_case& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::vector<std::string> args;  // after the tool's path
  std::vector<std::string> env;
  int exit_status;
  const char* says;
  const char* tool = TERVANE_IMAGE_TOOL;
};

const refusal_case kRefusals[] = {
    {"kernel_is_a_directory", {"DIR/", "-o", "DIR/out"}, {}, 1, "the kernel DIR/ is a directory, not a file"},
    {"stream_is_a_directory", {"--stream", "DIR/", "-o", "DIR/out"}, {}, 1, "the stream DIR/ is a directory, not a file"},
    {"kernel_missing", {"DIR/none", "-o", "DIR/out"}, {}, 1, "cannot read the kernel DIR/none: No such file or directory"},
    {"dictionary_too_large", {"DIR/kernel", "--dict", "2147483648", "-o", "DIR/out"}, {}, 1,
     "--dict is 2147483648 bytes; liblzma's encoder takes 4096 to 1610612736"},
    {"dictionary_too_small", {"DIR/kernel", "--dict", "4095", "-o", "DIR/out"}, {}, 1, "liblzma's encoder takes 4096 to"},
    {"out_is_a_dangling_symlink", {"DIR/kernel", "-o", "DIR/dangling"}, {}, 1,
     "the output directory DIR/dangling is a symbolic link to DIR/gone, which does not exist"},
    {"out_is_a_file", {"DIR/kernel", "-o", "DIR/kernel"}, {}, 1, "the output directory DIR/kernel is a file"},
    {"tmpdir_missing", {"DIR/kernel", "-o", "DIR/out"}, {"TMPDIR=DIR/gone"}, 1,
     "the temporary directory DIR/gone (TMPDIR) is not a directory"},
    {"encoder_options_with_stream", {"--stream", "DIR/stream", "--lc", "9", "--preset", "77", "-o", "DIR/out"}, {}, 2,
     "--lc, --preset set how a kernel is compressed; a --stream is taken as it is"},
    {"board_run_image_is_a_directory", {"DIR/"}, {}, 64, "DIR/ is a directory, not an image file", BOARD_RUN_TOOL},
};

class ToolRefusal : public testing::TestWithParam<refusal_case> {};

TEST_P(ToolRefusal, SaysWhatIsWrongWithWhichInput) {
  const refusal_case& c = GetParam();
  test_dir t;
  t.file("kernel", sample_kernel(3000));
  t.file("stream", compress_kernel(sample_kernel(3000), {}));
  fs::create_symlink(t.dir / "gone", t.dir / "dangling");
  process_setup setup({c.tool});
  for (const std::string& a : c.args) setup.argv.push_back(t.in_dir(a));
  for (const std::string& e : c.env) setup.env.push_back(t.in_dir(e));
  const process_result r = run_process(setup);
  EXPECT_TRUE(exited_with(r.status, c.exit_status)) << r.ending() << "\n" << r.err;
  EXPECT_NE(r.err.find(t.in_dir(c.says)), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(t.dir / "out"));
}

INSTANTIATE_TEST_SUITE_P(Inputs, ToolRefusal, testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// Under a memory limit far below what reading them whole would take.
struct oversized_case {
  friend void PrintTo(const oversized_case& c, std::ostream* os) { *os << c.name; }
  const char* name;
  bool is_stream;
  const char* path;  // SPARSE: a 2 GiB regular file without data
  const char* says;
};

const oversized_case kOversized[] = {
    {"kernel_endless_device", false, "/dev/zero", "the kernel is more than 24772608 bytes"},
    {"kernel_random_device", false, "/dev/urandom", "the kernel is more than 24772608 bytes"},
    {"kernel_sparse_2_gib", false, "SPARSE", "the kernel is 2147483648 bytes, more than the 24772608 bytes"},
    {"stream_endless_device", true, "/dev/zero", "the stream is more than 24772608 bytes"},
    {"stream_sparse_2_gib", true, "SPARSE", "the stream is 2147483648 bytes, more than 24772608 bytes"},
};

class OversizedInput : public testing::TestWithParam<oversized_case> {};

TEST_P(OversizedInput, IsRefusedWithoutBeingReadWhole) {
  const oversized_case& c = GetParam();
  test_dir t;
  const std::string input =
      std::string(c.path) == "SPARSE" ? t.sparse_file("input", uint64_t(2) << 30) : c.path;
  process_setup setup({TERVANE_IMAGE_TOOL});
  if (c.is_stream) setup.argv.push_back("--stream");
  setup.argv.insert(setup.argv.end(), {input, "-o", (t.dir / "out").string()});
  setup.address_space_bytes = uint64_t(256) << 20;
  const process_result r = run_process(setup);
  EXPECT_TRUE(exited_with(r.status, 1)) << r.ending() << "\n" << r.err;
  EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Inputs, OversizedInput, testing::ValuesIn(kOversized),
                         [](const auto& info) { return std::string(info.param.name); });

// A linker that says it has started (in the file $LD_STARTED) and then waits to be stopped.
std::string waiting_linker(const test_dir& t) {
  const std::string script = (t.dir / "slow-ld").string();
  std::ofstream(script) << "#!/bin/sh\n: > \"$LD_STARTED\"\nexec sleep 60\n";
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

class InterruptedLink : public testing::TestWithParam<int> {};

TEST_P(InterruptedLink, LeavesNoScratchFilesAndEndsByTheSignal) {
  test_dir t;
  fs::create_directory(t.dir / "tmp");
  process_setup setup({TERVANE_IMAGE_TOOL, "--stream", t.file("stream", compress_kernel(sample_kernel(3000), {})),
                       "--ld", waiting_linker(t), "-o", (t.dir / "out").string()});
  setup.env = {"TMPDIR=" + (t.dir / "tmp").string(), "LD_STARTED=" + (t.dir / "ld-started").string()};
  const pid_t pid = start_process(setup);
  const bool started = wait_until([&] { return fs::exists(t.dir / "ld-started"); }, std::chrono::seconds(30));
  const bool scratch_made = started && !fs::is_empty(t.dir / "tmp");
  if (started) kill(pid, GetParam());
  int status = 0;
  // Not started: nothing is left to wait for, so the builder is stopped at once.
  const bool ended = wait_for_exit(pid, status, std::chrono::seconds(started ? 30 : 0));
  ASSERT_TRUE(started) << "the builder never started the linker given with --ld";
  ASSERT_TRUE(ended) << "the builder did not end within 30 s of the signal";
  EXPECT_TRUE(scratch_made);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << status;
  EXPECT_TRUE(fs::is_empty(t.dir / "tmp"));
  EXPECT_FALSE(fs::exists(t.dir / "out"));
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedLink, testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// On a terminal one line says what the long step is; a script's output is the summary alone.
TEST(ImageTool, TellsATerminalWhatItCompresses) {
  test_dir t;
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  const int terminal_side = open(ptsname(terminal), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal_side, 0);
  const std::vector<std::string> args = {TERVANE_IMAGE_TOOL, t.file("kernel", sample_kernel(3000)), "--lc", "3",
                                         "--lp", "0", "-o", (t.dir / "out").string()};

  process_setup on_terminal(args);
  on_terminal.stderr_fd = terminal_side;
  const process_result shown = run_process(on_terminal);
  close(terminal_side);
  std::string seen(4096, '\0');
  seen.resize(size_t(std::max<ssize_t>(0, read(terminal, seen.data(), seen.size()))));
  close(terminal);
  EXPECT_TRUE(exited_with(shown.status, 0)) << shown.ending();
  EXPECT_NE(seen.find("tervane-image: compressing the kernel (3000 bytes) with lc 3 lp 0 pb 2, "
                      "dictionary 8388608 bytes, preset 9 extreme..."),
            std::string::npos)
      << seen;

  const process_result scripted = run_process(process_setup(args));
  EXPECT_TRUE(exited_with(scripted.status, 0)) << scripted.ending();
  EXPECT_EQ(scripted.err, "");
  EXPECT_EQ(scripted.out, shown.out);
}

}  // namespace
