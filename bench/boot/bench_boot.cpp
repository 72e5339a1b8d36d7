// Figures for the boot: the loader's size against its goal, and the board model's
// instruction counts for a reference-class kernel.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include "board/board.h"
#include "container.h"
#include "elf_symbols.h"
#include "file_io.h"
#include "kernel_stream.h"
#include "link_loader.h"
#include "scratch_dir.h"
#include "startup/memory_map.h"

namespace {

// The goal is the sum of the two reference figures below, 5360 + 284 = 5644, so growth in the code
// can be offset by shorter messages.
constexpr unsigned kSizeGoal = 5644;      // code + messages
constexpr unsigned kReferenceCode = 5360, kReferenceMessages = 284;
constexpr double kPerByteGoal = 67.5;     // model instructions per kernel byte

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kernel_path = argc > 1 ? argv[1] : REFERENCE_KERNEL;
  try {
    const std::vector<uint8_t> kernel = read_file(kernel_path);
    auto t = std::chrono::steady_clock::now();
    const std::vector<uint8_t> stream = compress_kernel(kernel, {});
    const double compress_s = seconds_since(t);

    // The lambda bounds the scratch directory's lifetime: it is destroyed once the result has been
    // built, so everything below works from what linked holds itself.
    const linked_loader linked = [&] {
      scratch_dir scratch("tervane-bench");
      return link_loader(stream, default_link_tools(), scratch.path.string());
    }();
    const image_layout& l = linked.layout;

    std::printf("loader size\n");
    std::printf("  code            %6u bytes   (reference %u)\n", l.code_bytes, kReferenceCode);
    std::printf("  messages        %6u bytes   (reference %u)\n", l.message_bytes, kReferenceMessages);
    std::printf("  code + messages %6u bytes   goal <= %u: %s\n", l.code_bytes + l.message_bytes,
                kSizeGoal, l.code_bytes + l.message_bytes <= kSizeGoal ? "met" : "MISSED");

    const elf_contents symbols = read_elf_contents(linked.linked_elf);
    // The size comes first in the pair because pairs compare by their first member. Sorting
    // through reverse iterators then puts the largest function first, and equal sizes come out in
    // descending order of name.
    std::vector<std::pair<uint32_t, std::string>> functions;
    for (const auto& [name, bytes] : symbols.function_bytes) functions.push_back({bytes, name});
    std::sort(functions.rbegin(), functions.rend());
    for (const auto& [bytes, name] : functions) std::printf("    %6u  %s\n", bytes, name.c_str());

    std::printf("kernel %s\n  %zu bytes, stream %zu bytes (%.2f%%), compressed in %.1f s\n",
                kernel_path.c_str(), kernel.size(), stream.size(),
                100.0 * double(stream.size()) / double(kernel.size()), compress_s);

    t = std::chrono::steady_clock::now();
    // The default config sets no traces, watches or snapshots, so the model runs without its
    // per-instruction hook. Building the container falls inside the timed span too.
    const board::result r = board::boot_elf(make_container(linked.flat_image, kImageLoadAddr), {});
    const double boot_s = seconds_since(t);
    // With run_kernel left false, a good boot ends at the kernel entry. Any other end would make
    // the figures below describe a partial boot, so they are not printed.
    if (r.reason != board::end_reason::kernel_entry) {
      std::fprintf(stderr, "bench_boot: the boot ended with %s: %s\n", board::to_string(r.reason),
                   r.message.c_str());
      return 1;
    }
    // The order must follow board::phase, since p indexes both this array and phase_instructions.
    const char* phases[4] = {"start-up at the load address", "banner, header and table fill",
                             "decoding", "write-back and start message"};
    std::printf("board model boot (%.1f s of host time)\n", boot_s);
    std::printf("  instructions    %12llu\n", static_cast<unsigned long long>(r.instructions));
    for (int p = 0; p < 4; ++p)
      std::printf("    %-30s %12llu\n", phases[p], static_cast<unsigned long long>(r.phase_instructions[p]));
    // The run stopped before the kernel's first block was counted, so this is the loader's work
    // alone. For example, 540000000 instructions over 8000000 bytes give 67.50, which still meets
    // the goal. A missed goal changes the printed word but not the exit status.
    const double per_byte = double(r.instructions) / double(kernel.size());
    std::printf("  per kernel byte %12.2f   goal <= %.1f: %s\n", per_byte, kPerByteGoal,
                per_byte <= kPerByteGoal ? "met" : "MISSED");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_boot: %s\n", e.what());
    return 1;
  }
  return 0;
}
