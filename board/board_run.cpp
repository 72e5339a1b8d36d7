// board-run: boots an image on the board model and reports how the run ended.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "board.h"
#include "bounded_read.h"
#include "memory_map.h"
#include "number_argument.h"

namespace {

// Exit statuses, one per way a run can end.
enum exit_status : int {
  // The model's six end reasons map onto the first six statuses through exit_status_for. The last
  // one covers a bad command line and also an image that cannot be read.
  exit_kernel_reached = 0,
  exit_halt_in_loader = 1,
  exit_bus_fault = 2,
  exit_instruction_limit = 3,
  exit_load_refused = 4,
  exit_cpu_exception = 5,
  exit_usage = 64,
};

const char kUsage[] =
    "usage: board-run [options] [--] IMAGE\n"
    "  IMAGE is an ELF32 big-endian MIPS executable, or with --flat a flat binary\n"
    "  --a0 V, --a1 V, --a2 V, --a3 V  argument registers the firmware sets\n"
    "  --ram BYTES          RAM from physical 0, a multiple of 4096 up to 256 MiB (default 32 MiB)\n"
    "  --status V           CP0 Status at entry (default 0x00400004)\n"
    "  --config V           CP0 Config at entry (default 0x80008482; only K0 takes)\n"
    "  --flat ADDR          load IMAGE as a flat binary at ADDR and enter its first byte\n"
    "  --kernel-entry ADDR  where the loader hands over (default 0x80060000)\n"
    "  --link-base ADDR     where the loader runs once moved (default 0x81800000)\n"
    "  --run-kernel         go on running the kernel until it halts\n"
    "  --kernel-bytes N     size of the unpacked kernel, for the per-byte figure\n"
    "  --limit N            instruction limit (default 4000000000)\n"
    "  --busy-start N       LSR polls that find the THR busy at power-on\n"
    "  --busy-after N       LSR polls that find the THR busy after each store\n"
    "  --trace-cp0          list every mtc0\n"
    "  --trace-cache        list every cache instruction and count the syncs\n"
    "  --watch BEGIN:END    list every store touching [BEGIN, END) (repeatable)\n"
    "  --                   ends the options: an IMAGE after it may start with '-'\n"
    "numbers are decimal, or hex after 0x; no sign, no spaces, no octal (010 is ten)\n";

// Callers depend on this not returning: after a failed parse they go straight on to use the value,
// with no error path of their own.
[[noreturn]] void usage_error(const std::string& why) {
  std::fprintf(stderr, "board-run: %s\n%s", why.c_str(), kUsage);
  std::exit(exit_usage);
}

// Parses one option value, with max itself allowed. v starts uninitialised and is read only after
// a successful parse, because the other path leaves the program.
uint64_t number(const std::string& option, const char* text, uint64_t max) {
  uint64_t v;
  if (!parse_number_argument(text, max, v))
    usage_error(option + " wants a number from 0 to " + std::to_string(max) + " (" + kNumberNotation + "), not \"" +
                text + "\"");
  return v;
}

// The bound of 0xffffffff makes the narrowing cast lossless.
uint32_t word(const std::string& option, const char* text) { return uint32_t(number(option, text, 0xffffffffu)); }

// Zero needs its own test, since it passes the remainder test as a multiple of every granule. The
// upper bound also keeps the cast to 32 bits exact.
uint32_t ram_size(const char* text) {
  uint64_t v;
  if (!parse_number_argument(text, board::kRamMaxBytes, v) || v == 0 || v % board::kRamGranule != 0)
    usage_error("--ram wants a multiple of " + std::to_string(board::kRamGranule) + " from " +
                std::to_string(board::kRamGranule) + " to " + std::to_string(board::kRamMaxBytes) + " (" +
                kNumberNotation + "), not \"" + text + "\"");
  return uint32_t(v);
}

// Splits at the first colon and parses both halves as words. 0x80060000:0x80060004 watches four
// bytes, because END is exclusive; with END at most 0xffffffff, the very last byte of the address
// space cannot be named.
board::address_range range(const char* text) {
  const char* colon = std::strchr(text, ':');
  if (!colon) usage_error(std::string("a watch range is BEGIN:END, not ") + text);
  // BEGIN is copied out to get a terminated string; END already runs to the end of the argument
  // and needs no copy.
  const std::string begin(text, colon);
  const board::address_range r{word("--watch BEGIN", begin.c_str()), word("--watch END", colon + 1)};
  if (r.end <= r.begin) usage_error(std::string("the watch range ") + text + " is empty: END must lie above BEGIN");
  return r;
}

// Beyond the RAM, an ELF holds its header and at most 65535 program headers; a firmware reads
// no more than that, and neither does board-run (an endless device, a huge sparse file).
constexpr uint64_t kElfHeadersMaxBytes = 52 + 65535 * 32;

// The image read with that bound; throws std::runtime_error naming the file when it cannot
// be read.
bounded_read read_image(const std::string& path, uint64_t limit) {
  // An image over the limit is not an exception here. It is returned with over_limit set, so that
  // main can report it as a refused load with its own exit status.
  bounded_read image = read_bounded(path, limit);
  if (image.open_error != 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(image.open_error));
  if (image.read_error != 0) throw std::runtime_error("cannot read " + path + ": " + std::strerror(image.read_error));
  if (image.is_directory) throw std::runtime_error(path + " is a directory, not an image file");
  return image;
}

// Turns the end of a run into the process status, so scripts can tell the cases apart without
// parsing the output.
int exit_status_for(const board::result& r) {
  switch (r.reason) {
    case board::end_reason::kernel_entry: return exit_kernel_reached;
    // With --run-kernel a halt is the normal end once the kernel has been entered. A halt before
    // that means the loader gave up.
    case board::end_reason::halt: return r.kernel_entered ? exit_kernel_reached : exit_halt_in_loader;
    case board::end_reason::bus_fault: return exit_bus_fault;
    case board::end_reason::instruction_limit: return exit_instruction_limit;
    case board::end_reason::load_refused: return exit_load_refused;
    case board::end_reason::cpu_exception: return exit_cpu_exception;
  }
  // The switch has no default, which lets a compiler warn when a new end reason lacks a case. This
  // line is reached only by a value outside the enum.
  return exit_usage;
}

// The lists are empty unless the matching option asked for them, so the loops need no test. The
// sync count is a bare number, so it is printed whenever cache tracing is on, even as 0, to tell
// "none seen" from "not traced".
void print_traces(const board::config& cfg, const board::result& r) {
  for (const board::cp0_write& w : r.cp0_writes)
    std::printf("mtc0 reg=%u sel=%u value=0x%08x pc=0x%08x\n", w.reg, w.sel, w.value, w.pc);
  for (const board::cache_op& c : r.cache_ops)
    std::printf("cache op=0x%02x address=0x%08x pc=0x%08x\n", c.op, c.address, c.pc);
  if (cfg.trace_cache) std::printf("syncs=%u\n", r.syncs);
  for (const board::store& s : r.stores)
    std::printf("store address=0x%08x size=%u pc=0x%08x phase=%d\n", s.address, s.size, s.pc, s.phase);
}

}  // namespace

int main(int argc, char** argv) {
  board::config cfg;
  bool flat = false;
  uint32_t flat_address = 0;
  uint64_t kernel_bytes = 0;
  const char* image_path = nullptr;
  // Once set, every later argument is taken as an image path, even one that looks like an option.
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string opt = argv[i];
    if (!options_ended && opt == "--") {
      options_ended = true;
      continue;
    }
    // A lone "-" or an empty argument is too short to be an option and counts as the image path.
    if (options_ended || opt.size() <= 1 || opt[0] != '-') {
      if (image_path) usage_error("only one IMAGE");
      image_path = argv[i];
      continue;
    }
    // Fetches the option's value and moves i past it, so a branch must call it exactly once. A
    // value that starts with '-' is taken as it stands.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage_error(opt + " needs a value");
      return argv[++i];
    };
    // When an option is repeated the last value wins, except that each --watch adds a range. The
    // two busy counts are capped at 1 << 30 so that they fit an unsigned.
    if (opt == "--a0") cfg.a0 = word(opt, value());
    else if (opt == "--a1") cfg.a1 = word(opt, value());
    else if (opt == "--a2") cfg.a2 = word(opt, value());
    else if (opt == "--a3") cfg.a3 = word(opt, value());
    else if (opt == "--ram") cfg.ram_bytes = ram_size(value());
    else if (opt == "--status") cfg.status = word(opt, value());
    else if (opt == "--config") cfg.config0 = word(opt, value());
    else if (opt == "--flat") {
      // A separate flag is needed because 0 is a value the address can legally parse to.
      flat = true;
      flat_address = word(opt, value());
    }
    else if (opt == "--kernel-entry") cfg.kernel_entry = word(opt, value());
    else if (opt == "--link-base") cfg.link_base = word(opt, value());
    else if (opt == "--run-kernel") cfg.run_kernel = true;
    else if (opt == "--kernel-bytes") kernel_bytes = number(opt, value(), 0xffffffffu);
    else if (opt == "--limit") cfg.instruction_limit = number(opt, value(), ~0ull);
    else if (opt == "--busy-start") cfg.uart.busy_polls_at_start = unsigned(number(opt, value(), 1u << 30));
    else if (opt == "--busy-after") cfg.uart.busy_polls_after_store = unsigned(number(opt, value(), 1u << 30));
    else if (opt == "--trace-cp0") cfg.trace_cp0 = true;
    else if (opt == "--trace-cache") cfg.trace_cache = true;
    else if (opt == "--watch") cfg.watch.push_back(range(value()));
    else if (opt == "--help" || opt == "-h") {
      // Help that was asked for goes to stdout with status 0, unlike the same text after a usage
      // error, which goes to stderr with status 64. Arguments before it have already been checked,
      // so an earlier mistake wins.
      std::fputs(kUsage, stdout);
      return 0;
    }
    else usage_error("unknown option " + opt);
  }
  if (!image_path) usage_error("no IMAGE");

  // A fresh result already has the reason load_refused, which is why the over-limit branch below
  // sets just the message.
  board::result r;
  try {
    // A flat image has to lie inside RAM whole; an ELF adds its headers.
    const uint64_t limit = flat ? cfg.ram_bytes : cfg.ram_bytes + kElfHeadersMaxBytes;
    // With the default RAM an ELF may take 33554432 + 2097172 = 35651604 bytes, and a flat image
    // 33554432.
    const bounded_read image = read_image(image_path, limit);
    // A file_bytes of 0 stands for a size that is not known, and the message then says "more than"
    // the limit instead of giving a figure.
    if (image.over_limit)
      r.message = "load refused: " + std::string(image_path) + " is " +
                  (image.file_bytes != 0 ? std::to_string(image.file_bytes) : "more than " + std::to_string(limit)) +
                  " bytes; " + (flat ? "a flat" : "an ELF") + " image holds no more than the board's RAM (" +
                  std::to_string(cfg.ram_bytes) + " bytes)" +
                  (flat ? "" : " and its headers (" + std::to_string(kElfHeadersMaxBytes) + " bytes)");
    else
      r = flat ? board::boot_flat(image.bytes, flat_address, cfg) : board::boot_elf(image.bytes, cfg);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "board-run: %s\n", e.what());
    return exit_usage;
  }

  // The console text is written by length because the loader may send a zero byte, which would cut
  // a C string short.
  std::fwrite(r.console.data(), 1, r.console.size(), stdout);
  // Ends an unfinished console line, so that the traces and the report start on a line of their
  // own.
  if (!r.console.empty() && r.console.back() != '\n') std::putchar('\n');
  print_traces(cfg, r);
  std::printf("board-run: end=%s pc=0x%08x instructions=%llu phases=%llu/%llu/%llu/%llu", board::to_string(r.reason),
              r.pc, (unsigned long long)r.instructions, (unsigned long long)r.phase_instructions[0],
              (unsigned long long)r.phase_instructions[1], (unsigned long long)r.phase_instructions[2],
              (unsigned long long)r.phase_instructions[3]);
  // Under --run-kernel the total above includes the kernel's instructions, so the per-byte figure
  // divides the count taken at the kernel entry instead. Without --kernel-bytes the divisor is 0
  // and the figure is left out.
  if (r.kernel_entered) {
    std::printf(" to_kernel=%llu", (unsigned long long)r.instructions_to_kernel_entry);
    if (kernel_bytes) std::printf(" per_kernel_byte=%.2f", double(r.instructions_to_kernel_entry) / double(kernel_bytes));
  }
  if (r.overruns) std::printf(" overruns=%u", r.overruns);
  if (!r.message.empty()) std::printf(" (%s)", r.message.c_str());
  std::putchar('\n');
  return exit_status_for(r);
}
