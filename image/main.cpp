// tervane-image: builds the boot image for one kernel.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include "build_defaults.h"
#include "build_image.h"
#include "image_error.h"
#include "installed_files.h"
#include "interruption.h"
#include "number_argument.h"

namespace {

// A printf format, not plain text: both places that print it pass the RAM size for its single %u,
// so a literal percent sign added here must be doubled. The defaults in brackets are typed by hand
// and follow no change made elsewhere.
const char kUsage[] =
    "usage: tervane-image KERNEL -o OUTDIR [options]\n"
    "       tervane-image --stream FILE -o OUTDIR [options]\n"
    "Compresses KERNEL (or takes a ready LZMA-alone stream), links the loader around it and\n"
    "writes OUTDIR/loader (flat image), OUTDIR/loader.elf (what the firmware loads) and\n"
    "OUTDIR/loader.linked.elf (with symbols, for debuggers).\n"
    "encoder:  --lc N (1)  --lp N (2)  --pb N (2)  --dict BYTES (8388608)\n"
    "          --preset 0-9 (9)  --no-extreme  --end-marker\n"
    "          (for KERNEL only: a --stream is taken as it is)\n"
    "tools:    --ld PATH  --objcopy PATH  --script PATH  --lib PATH (repeat; replaces the\n"
    "          built-in libraries)\n"
    "--        ends the options: a KERNEL after it may start with '-'\n"
    "Numbers are decimal, or hex after 0x; no sign, no spaces, no octal (010 is ten).\n"
    "The board's RAM (%u bytes) is a setting of the build: make RAM_BYTES=...\n"
    "Refused (exit 1, OUTDIR as it was): a kernel or stream beyond the board's limits, a link\n"
    "without the start-up code, and a stream unless both the loader's decoder and liblzma's\n"
    "unpack it to exactly the size its header gives, to the same bytes (lc + lp at most 4).\n"
    "Exit 1 also when the summary cannot be written; the image then stays.\n";

// Exits with 2, which keeps a wrong command line apart from a failed build's 1. Since it does not
// return, callers go on without an else. std::exit skips the destructors of main's locals, so call
// it only before the build starts.
[[noreturn]] void usage_error(const std::string& why) {
  std::fprintf(stderr, "tervane-image: %s\n", why.c_str());
  std::fprintf(stderr, kUsage, unsigned(TERVANE_RAM_BYTES));
  std::exit(2);
}

// The 32-bit limit makes the cast lossless: "0x800000" gives 8388608, while "4294967296" ends in
// the usage error. Whether the number suits its option is not checked here.
uint32_t parse_number(const std::string& option, const char* text) {
  uint64_t v;
  if (!parse_number_argument(text, 0xffffffffu, v))
    usage_error(option + " wants a number from 0 to 4294967295 (" + kNumberNotation + "), not \"" + text + "\"");
  return uint32_t(v);
}

// Keep this list in step with the branches in main that set request.encoder: an option left out
// here would be accepted beside --stream without effect.
bool is_encoder_option(const std::string& arg) {
  for (const char* option : {"--lc", "--lp", "--pb", "--dict", "--preset", "--no-extreme", "--end-marker"})
    if (arg == option) return true;
  return false;
}

// The separator depends on text being empty, so --lc and --pb give "--lc, --pb" with no leading
// comma.
std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  build_request request;
  // These let use_own_files tell paths given on the command line from the defaults.
  bool own_script = false, own_libraries = false;
  bool options_ended = false;
  std::vector<std::string> encoder_options;  // each once, in the order given, to refuse them with --stream
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-" is taken as a kernel name, and so is everything after "--", even "-o". An empty
    // argument comes in here too, to get its own message.
    if (options_ended || arg == "-" || arg.empty() || arg[0] != '-') {
      if (arg.empty()) usage_error("the kernel's name is empty");
      if (!request.kernel_path.empty()) usage_error("more than one kernel given");
      request.kernel_path = arg;
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    // Only noted here, because --stream may still follow; the refusal waits until the loop is
    // done. A repeated option is noted once, and its last value wins.
    if (is_encoder_option(arg) &&
        std::find(encoder_options.begin(), encoder_options.end(), arg) == encoder_options.end())
      encoder_options.push_back(arg);
    // Advances the loop's own i, so call it at most once per option. The next argument is taken
    // whatever it looks like: "-o --lc" names a directory "--lc".
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage_error(arg + " needs a value");
      return argv[++i];
    };
    // A file or tool's name; an empty one would only surface later, as a path nobody gave.
    auto name = [&](const char* what) -> const char* {
      const char* v = value();
      if (*v == '\0') usage_error(std::string(what) + " (" + arg + ") is empty");
      return v;
    };
    // Acts as soon as it is reached: a mistake before it is still a usage error, and what comes
    // after it is not looked at.
    if (arg == "-h" || arg == "--help") {
      std::printf(kUsage, unsigned(TERVANE_RAM_BYTES));
      return 0;
    } else if (arg == "-o") {
      request.out_dir = name("the output directory's name");
    } else if (arg == "--stream") {
      request.stream_path = name("the stream's name");
    } else if (arg == "--lc") {
      request.encoder.lc = parse_number(arg, value());
    } else if (arg == "--lp") {
      request.encoder.lp = parse_number(arg, value());
    } else if (arg == "--pb") {
      request.encoder.pb = parse_number(arg, value());
    } else if (arg == "--dict") {
      request.encoder.dictionary_bytes = parse_number(arg, value());
    } else if (arg == "--preset") {
      request.encoder.preset = parse_number(arg, value());
    } else if (arg == "--no-extreme") {
      request.encoder.extreme = false;
    } else if (arg == "--end-marker") {
      request.encoder.end_marker = true;
    } else if (arg == "--ld") {
      request.tools.ld = name("the linker's path");
    } else if (arg == "--objcopy") {
      request.tools.objcopy = name("objcopy's path");
    } else if (arg == "--script") {
      request.tools.linker_script = name("the linker script's path");
      own_script = true;
    } else if (arg == "--lib") {
      // Only the first --lib drops the defaults; later ones add to the list, so "--lib a --lib b"
      // leaves a and b in that order.
      if (!own_libraries) request.tools.libraries.clear();
      own_libraries = true;
      request.tools.libraries.push_back(name("a library's path"));
    } else {
      usage_error("unknown option " + arg);
    }
  }
  // The two tests are equal when both inputs are given or neither is, so one comparison refuses
  // both cases.
  if (request.kernel_path.empty() == request.stream_path.empty())
    usage_error("give either KERNEL or --stream FILE");
  if (request.out_dir.empty()) usage_error("give the output directory with -o OUTDIR");
  if (!request.stream_path.empty() && !encoder_options.empty())
    usage_error(joined(encoder_options) + " set how a kernel is compressed; a --stream is taken as it is");

  // Someone watching a terminal is told what the long step is; scripts get the summary alone.
  if (isatty(STDERR_FILENO))
    request.say = [](const std::string& what) { std::fprintf(stderr, "tervane-image: %s...\n", what.c_str()); };
  // Comes after the parsing, so usage errors and --help run with the signal handling the process
  // started with.
  catch_interruptions();
  try {
    // Needs the final values of both flags, and must come before build_image is handed the
    // request.
    use_own_files(request.tools, own_script, own_libraries);
    const build_result result = build_image(request);
    // A signal after the files were placed still ends the build by it, without a summary.
    stop_if_interrupted();
    // From here on a closed pipe is a failed write like any other, told below.
    std::signal(SIGPIPE, SIG_IGN);
    // Shown after a successful build too, since a linker can warn and still exit with 0. Standard
    // output is left to the summary.
    std::fputs(result.tool_messages.c_str(), stderr);
    // A script reading the summary must not take a lost one for success; the image stays.
    if (std::fputs(describe_build(result).c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
      // Saved first, as the fprintf below may change errno. The flush in the test matters because
      // buffered text can fail to be written after fputs has succeeded.
      const int why = errno;
      std::fprintf(stderr, "tervane-image: the image is in %s, but its summary could not be written: %s\n",
                   request.out_dir.c_str(), std::strerror(why));
      return 1;
    }
  } catch (const interrupted& i) {
    // By now the stack has unwound, so the destructors of the build's objects have run before the
    // process ends.
    end_by_signal(i.signal);
  } catch (const image_error& e) {
    std::fprintf(stderr, "tervane-image: refused: %s\n", e.what());
    return 1;
  } catch (const std::bad_alloc&) {
    // A fixed string, so that reporting the lack of memory builds no new one.
    std::fputs("tervane-image: refused: not enough memory to build the image\n", stderr);
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tervane-image: %s\n", e.what());
    return 1;
  }
  return 0;
}
