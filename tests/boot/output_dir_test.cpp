// tervane-image's output directory: one build at a time places files in it, a signal while
// they are placed leaves the older set, another user may replace what root built, leftovers
// of killed builds go, and a directory it cannot use is named for what it is.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "boot_images.h"
#include "file_io.h"
#include "link_loader.h"
#include "test_dir.h"
#include "tool_process.h"

namespace fs = std::filesystem;

namespace {

bool exited_with(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
bool ended_by(int status, int signal) { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }

std::vector<uint8_t> text(const std::string& t) { return {t.begin(), t.end()}; }

const char* const kOutputs[] = {"loader", "loader.elf", "loader.linked.elf"};

// Every name under dir, with a short file's bytes, a longer one's size, "/" for a directory
// and "-> where" for a link.
void list_into(std::map<std::string, std::string>& names, const fs::path& dir, const fs::path& top) {
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().lexically_relative(top).string();
    const fs::file_status st = fs::symlink_status(e.path());
    if (fs::is_symlink(st)) {
      names[name] = "-> " + fs::read_symlink(e.path()).string();
    } else if (fs::is_directory(st)) {
      names[name] = "/";
      list_into(names, e.path(), top);
    } else {
      const std::vector<uint8_t> bytes = read_file(e.path().string());
      names[name] = bytes.size() <= 64 ? std::string(bytes.begin(), bytes.end()) : std::to_string(bytes.size()) + " bytes";
    }
  }
}

std::map<std::string, std::string> tree(const fs::path& dir) {
  std::map<std::string, std::string> names;
  list_into(names, dir, dir);
  return names;
}

// OUT holding an older set of three files, each saying which it is.
std::map<std::string, std::string> older_set_in(const test_dir& t, const std::string& out) {
  fs::create_directories(t.dir / out);
  for (const char* name : kOutputs) t.file(out + "/" + name, text(std::string("older ") + name));
  return tree(t.dir / out);
}

void expect_new_set(const fs::path& out) {
  const std::map<std::string, std::string> now = tree(out);
  ASSERT_EQ(now.size(), 3u) << "more than the three files in " << out;
  for (const char* name : kOutputs) {
    ASSERT_EQ(now.count(name), 1u) << name;
    EXPECT_NE(now.at(name), std::string("older ") + name);
  }
}

// Each input is given by path; DIR/ in an argument stands for the test's directory.
struct refusal_case {
  friend void PrintTo(const refusal_case& c, std::ostream* os) { *os << c.name; }
  const char* name;
  const char* out;
  const char* says;
};

const refusal_case kRefusals[] = {
    {"out_is_a_symlink_to_a_file", "DIR/to-kernel",
     "the output directory DIR/to-kernel is a symbolic link to DIR/kernel, which is a file, not a directory"},
    {"out_is_a_symlink_loop", "DIR/loop",
     "the output directory DIR/loop is a symbolic link to DIR/loop, which leads into a loop of symbolic links"},
    {"out_under_a_symlink_loop", "DIR/loop/out",
     "cannot make the output directory DIR/loop/out: DIR/loop is a symbolic link to DIR/loop, which leads into a loop"},
    {"out_under_a_dangling_symlink", "DIR/dangling/out",
     "cannot make the output directory DIR/dangling/out: DIR/dangling is a symbolic link to DIR/gone, which does not exist"},
    {"out_under_a_file", "DIR/kernel/out",
     "cannot make the output directory DIR/kernel/out: DIR/kernel is a file, not a directory"},
    // x is made to reach x/.., and goes again; the empty directory that was there stays.
    {"out_through_a_made_directory", "DIR/empty/x/../../kernel/out",
     "cannot make the output directory DIR/empty/x/../../kernel/out: DIR/empty/x/../../kernel is a file, not a directory"},
};

class OutputDirRefusal : public testing::TestWithParam<refusal_case> {};

TEST_P(OutputDirRefusal, NamesWhatTheDirectoryIsAndLeavesNothing) {
  const refusal_case& c = GetParam();
  test_dir t;
  t.file("kernel", sample_kernel(3000));
  fs::create_directory(t.dir / "empty");
  fs::create_symlink(t.dir / "kernel", t.dir / "to-kernel");
  fs::create_symlink(t.dir / "loop", t.dir / "loop");
  fs::create_symlink(t.dir / "gone", t.dir / "dangling");
  const std::map<std::string, std::string> before = tree(t.dir);
  const process_result r =
      run_process(process_setup({TERVANE_IMAGE_TOOL, (t.dir / "kernel").string(), "-o", t.in_dir(c.out)}));
  EXPECT_TRUE(exited_with(r.status, 1)) << r.status << "\n" << r.err;
  EXPECT_NE(r.err.find(t.in_dir(c.says)), std::string::npos) << r.err;
  EXPECT_EQ(tree(t.dir), before);
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputDirRefusal, testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// The far side of a pseudo-terminal, read as the builder writes to it.
struct terminal {
  int far = -1, near = -1;
  std::string seen;
  terminal() {
    far = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (far < 0 || grantpt(far) != 0 || unlockpt(far) != 0) return;
    near = open(ptsname(far), O_RDWR | O_NOCTTY);
  }
  ~terminal() {
    if (near >= 0) close(near);
    if (far >= 0) close(far);
  }
  const std::string& read_all() {
    char buffer[4096];
    for (ssize_t n; (n = read(far, buffer, sizeof buffer)) > 0;) seen.append(buffer, size_t(n));
    return seen;
  }
};

// The test holds OUT's lock, as another build would, and starts a build into OUT on a terminal.
class OutputLock : public testing::Test {
 protected:
  void SetUp() override {
    older = older_set_in(t, "out");
    fs::create_directory(t.dir / "tmp");
    held = open((t.dir / "out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    ASSERT_GE(term.near, 0);
    process_setup setup({TERVANE_IMAGE_TOOL, t.file("kernel", sample_kernel(3000)), "-o", (t.dir / "out").string()});
    setup.stderr_fd = term.near;
    setup.env = {"TMPDIR=" + (t.dir / "tmp").string()};
    pid = start_process(setup);
  }
  void TearDown() override {
    if (held >= 0) close(held);
    if (pid > 0 && !reaped) wait_for_exit(pid, status, std::chrono::seconds(5));
  }
  // Until the build says that it waits, or ends; then, for a build that does not wait, some
  // time to place its files.
  bool says_it_waits() {
    const bool said = wait_until([&] { return term.read_all().find(waiting) != std::string::npos ||
                                              (ended = reaped = waitpid(pid, &status, WNOHANG) == pid); },
                                 std::chrono::seconds(30)) && !ended;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return said;
  }
  bool ends() {
    if (!reaped) ended = wait_for_exit(pid, status, std::chrono::seconds(30));
    reaped = true;
    return ended;
  }
  test_dir t;
  std::map<std::string, std::string> older;
  int held = -1;
  terminal term;
  pid_t pid = -1;
  int status = 0;
  bool ended = false;   // by itself
  bool reaped = false;  // by itself or killed at a time limit
  const std::string waiting = "tervane-image: waiting for another build into " + (t.dir / "out").string() + " to finish...";
};

// While the lock is held, nothing is staged or placed; then the build goes on.
TEST_F(OutputLock, ABuildWaitsForTheLockSayingSoOnATerminal) {
  EXPECT_TRUE(says_it_waits()) << term.seen;
  EXPECT_EQ(tree(t.dir / "out"), older);
  close(held);
  held = -1;
  ASSERT_TRUE(ends()) << "the build did not end within 30 s of the lock's release";
  EXPECT_TRUE(exited_with(status, 0)) << status << "\n" << term.read_all();
  expect_new_set(t.dir / "out");
  EXPECT_EQ(std::count(term.seen.begin(), term.seen.end(), '\n'), 2) << "said more than once that it waits: " << term.seen;
}

TEST_F(OutputLock, ASignalEndsTheWait) {
  ASSERT_TRUE(says_it_waits()) << term.seen;
  kill(pid, SIGTERM);
  ASSERT_TRUE(ends()) << "the build did not end within 30 s of the signal";
  EXPECT_TRUE(ended_by(status, SIGTERM)) << status << "\n" << term.read_all();
  EXPECT_EQ(tree(t.dir / "out"), older);
  EXPECT_TRUE(fs::is_empty(t.dir / "tmp"));
}

// As when the build holding the lock had made OUT and failed: OUT is made again.
TEST_F(OutputLock, ADirectoryRemovedDuringTheWaitIsMadeAgain) {
  ASSERT_TRUE(says_it_waits()) << term.seen;
  fs::remove_all(t.dir / "out");
  close(held);
  held = -1;
  ASSERT_TRUE(ends()) << "the build did not end within 30 s of the lock's release";
  EXPECT_TRUE(exited_with(status, 0)) << status << "\n" << term.read_all();
  expect_new_set(t.dir / "out");
}

// The builder under strace, which acts at its system calls `calls` ("?" where a machine may
// not have it): counted for each call apart, `when` the how-manyth.
process_setup traced(const std::string& calls, const std::string& action, const std::vector<std::string>& builder_args) {
  process_setup setup({"strace", "-qq", "-o", "/dev/null", "-e", "inject=" + calls + ":" + action});
  setup.argv.insert(setup.argv.end(), builder_args.begin(), builder_args.end());
  return setup;
}

process_result run_traced(const process_setup& setup) {
  const process_result r = run_process(setup);
  if (exited_with(r.status, 127)) ADD_FAILURE() << "cannot start strace: scripts/install-deps installs it";
  return r;
}

struct placing_signal {
  friend void PrintTo(const placing_signal& c, std::ostream* os) { *os << c.name; }
  const char* name;
  int signal;
  const char* at_calls;
  unsigned when;
  bool older_set;  // else OUT is x/../out, made by the build
  bool placed;     // the signal comes once all are placed
};

const char kRenames[] = "?rename,?renameat,renameat2";

const placing_signal kPlacingSignals[] = {
    {"INT_at_first_rename", SIGINT, kRenames, 1, true, false},
    {"TERM_at_second_rename", SIGTERM, kRenames, 2, true, false},
    {"HUP_at_third_rename", SIGHUP, kRenames, 3, true, false},
    {"QUIT_at_second_rename", SIGQUIT, kRenames, 2, true, false},
    {"TERM_into_a_new_directory", SIGTERM, kRenames, 2, false, false},
    // At the builder's first unlinkat, which removes the first older file once all new ones
    // are placed: the new set stays, and yet there is no summary and no status 0.
    {"TERM_after_the_last_rename", SIGTERM, "unlinkat", 1, true, true},
};

class SignalWhilePlacing : public testing::TestWithParam<placing_signal> {};

TEST_P(SignalWhilePlacing, LeavesOneWholeSetAndEndsByTheSignal) {
  const placing_signal& c = GetParam();
  test_dir t;
  fs::create_directory(t.dir / "tmp");
  const std::map<std::string, std::string> older = c.older_set ? older_set_in(t, "out") : std::map<std::string, std::string>{};
  const std::string out = c.older_set ? (t.dir / "out").string() : (t.dir / "x" / ".." / "out").string();
  process_setup setup = traced(c.at_calls, "signal=" + std::to_string(c.signal) + ":when=" + std::to_string(c.when),
                               {TERVANE_IMAGE_TOOL, t.file("kernel", sample_kernel(3000)), "-o", out});
  setup.env = {"TMPDIR=" + (t.dir / "tmp").string()};
  setup.time_limit = std::chrono::seconds(60);
  const process_result r = run_traced(setup);
  EXPECT_TRUE(ended_by(r.status, c.signal)) << r.status << "\n" << r.err;
  EXPECT_EQ(r.out, "") << "a summary after the signal";
  EXPECT_TRUE(fs::is_empty(t.dir / "tmp"));
  if (c.placed) {
    expect_new_set(t.dir / "out");
  } else if (c.older_set) {
    EXPECT_EQ(tree(t.dir / "out"), older);
  } else {
    EXPECT_FALSE(fs::exists(t.dir / "out"));
    EXPECT_FALSE(fs::exists(t.dir / "x"));
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWhilePlacing, testing::ValuesIn(kPlacingSignals),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the file system has no exchanging rename (its first one fails as there), the older
// files are renamed aside: put back when one new file cannot be placed, gone when all are.
TEST(OlderSet, IsRenamedAsideWhereTheFileSystemCannotExchange) {
  test_dir t;
  older_set_in(t, "out");
  fs::remove(t.dir / "out" / "loader.linked.elf");
  fs::create_directory(t.dir / "out" / "loader.linked.elf");
  const std::map<std::string, std::string> in_the_way = tree(t.dir / "out");
  const std::vector<std::string> build = {TERVANE_IMAGE_TOOL, t.file("kernel", sample_kernel(3000)), "-o",
                                          (t.dir / "out").string()};
  const process_result refused = run_traced(traced("renameat2", "error=EINVAL:when=1", build));
  EXPECT_TRUE(exited_with(refused.status, 1)) << refused.status << "\n" << refused.err;
  EXPECT_NE(refused.err.find("loader.linked.elf: Is a directory; the output directory is as it was"), std::string::npos)
      << refused.err;
  EXPECT_EQ(tree(t.dir / "out"), in_the_way);

  fs::remove(t.dir / "out" / "loader.linked.elf");
  const process_result built = run_traced(traced("renameat2", "error=EINVAL:when=1", build));
  EXPECT_TRUE(exited_with(built.status, 0)) << built.status << "\n" << built.err;
  expect_new_set(t.dir / "out");
}

// `test` run as another user: whether that user may use the path so.
bool usable_by(int uid, const char* how, const std::string& path) {
  process_setup probe({"test", how, path});
  probe.uid = uid;
  return exited_with(run_process(probe).status, 0);
}

// After one build as root, another user who may write in OUT replaces root's files, whatever
// fs.protected_hardlinks says about linking to them.
TEST(OlderSet, OfAnotherOwnerIsReplacedByWhoMayWriteInTheDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can own the older files and run the build as another user";
  const int nobody = 65534;
  test_dir t;
  fs::permissions(t.dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  older_set_in(t, "out");
  fs::create_directory(t.dir / "tmp");
  for (const char* dir : {"out", "tmp"}) ASSERT_EQ(chown((t.dir / dir).c_str(), nobody, nobody), 0);
  const std::string kernel = t.file("kernel", sample_kernel(3000));
  // The builder and its files copied as an installed tree in the test's directory, which the
  // other user can reach wherever the checkout lies.
  const fs::path builder = t.dir / "installed" / "bin" / "tervane-image", files = t.dir / "installed" / "lib" / "tervane";
  fs::create_directories(builder.parent_path());
  fs::create_directories(files);
  fs::copy_file(TERVANE_IMAGE_TOOL, builder);
  const link_tools tools = default_link_tools();
  for (const std::string& file : tools.libraries) fs::copy_file(file, files / fs::path(file).filename());
  fs::copy_file(tools.linker_script, files / fs::path(tools.linker_script).filename());
  if (!usable_by(nobody, "-x", builder.string()))
    GTEST_SKIP() << "uid " << nobody << " cannot reach the temporary directory " << t.dir;

  process_setup setup({builder.string(), kernel, "-o", (t.dir / "out").string()});
  setup.uid = nobody;
  setup.env = {"TMPDIR=" + (t.dir / "tmp").string()};
  const process_result r = run_process(setup);
  EXPECT_TRUE(exited_with(r.status, 0)) << r.status << "\n" << r.err;
  expect_new_set(t.dir / "out");
  for (const char* name : kOutputs) {
    struct stat st;
    ASSERT_EQ(lstat((t.dir / "out" / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, uid_t(nobody)) << name;
  }
}

// A process number no process has now.
pid_t ended_process() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// What a killed build left goes with the next build; names that only look like ours stay.
TEST(Leftovers, OfKilledBuildsAreRemovedByTheNextBuild) {
  test_dir t;
  fs::create_directory(t.dir / "out");
  const std::string dead = std::to_string(ended_process()), alive = std::to_string(getpid());
  const std::vector<std::string> leftovers = {".loader.new-" + dead + "-0", ".loader.elf.old-" + dead + "-3",
                                              ".loader.linked.elf.new-" + dead + "-12"};
  const std::vector<std::string> users_own = {
      ".loader.new-" + alive + "-0",  // a running process might be a builder that takes no lock
      ".loader.new-" + dead,          ".loader.new-" + dead + "-0-1", ".loader.new-" + dead + "-x",
      ".loader.bak",                  ".notes.new-" + dead + "-0",    "loader.new-" + dead + "-0",
      ".loader.elf.older-" + dead + "-0"};
  for (const std::string& name : leftovers) t.file("out/" + name, text("left by a killed build"));
  for (const std::string& name : users_own) t.file("out/" + name, text("the user's own"));
  const process_result r =
      run_process(process_setup({TERVANE_IMAGE_TOOL, t.file("kernel", sample_kernel(3000)), "-o", (t.dir / "out").string()}));
  EXPECT_TRUE(exited_with(r.status, 0)) << r.status << "\n" << r.err;
  std::map<std::string, std::string> now = tree(t.dir / "out");
  for (const char* name : kOutputs) EXPECT_EQ(now.erase(name), 1u) << name;
  std::map<std::string, std::string> expected;
  for (const std::string& name : users_own) expected[name] = "the user's own";
  EXPECT_EQ(now, expected);
}

}  // namespace
