#pragma once
// A model of an AR7XXX/AR9XXX board for the loader: a big-endian MIPS32 24Kc on the
// Unicorn engine, RAM from physical 0 (seen through kseg0 and kseg1), the SoC UART at
// 0xb8020000, and a boot firmware that loads an image and enters it.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace board {

struct address_range {
  uint32_t begin;  // virtual address, inclusive
  uint32_t end;    // exclusive
};

struct uart_script {
  // LSR bit 5 reads clear for this many polls at power-on and after each THR store.
  unsigned busy_polls_at_start = 0;
  unsigned busy_polls_after_store = 0;
};

struct config {
  uint32_t ram_bytes = 32u << 20;  // a multiple of 4 KiB, at most 256 MiB
  uint32_t a0 = 0xa0a0a0a0, a1 = 0xa1a1a1a1, a2 = 0xa2a2a2a2, a3 = 0xa3a3a3a3;
  uint32_t status = 0x00400004;  // CP0 Status at entry (BEV and ERL set, as after reset)
  // CP0 Config at entry (K0 = 2, uncached). The emulated core takes only K0 (bits 2..0)
  // from it; the other bits always read as the 24Kc's own.
  uint32_t config0 = 0x80008482;
  uint32_t kernel_entry = 0x80060000;  // the run ends when the loader jumps here
  uint32_t link_base = 0x81800000;     // where the loader runs once it has moved itself
  uint64_t instruction_limit = 4000000000ull;
  bool run_kernel = false;   // at the kernel entry, go on running the kernel until it halts
  uart_script uart;
  bool trace_cp0 = false;    // record every mtc0
  bool trace_cache = false;  // record every cache instruction and every sync
  // Record every store that touches these ranges of virtual addresses: a range in one
  // view of RAM does not see stores made through the other.
  std::vector<address_range> watch;
  // Record the general registers each time execution reaches one of these addresses,
  // before the instruction there runs,
  std::vector<uint32_t> snapshot_at;
  // and before the THR stores of these numbers (0 for the first store of the run): the
  // moment a character goes out, whatever code sends it.
  std::vector<unsigned> snapshot_at_thr_store;
  // Each snapshot also copies RAM in these ranges of virtual addresses.
  std::vector<address_range> snapshot_memory;
};

// cpu_exception: the core raised an exception (reserved instruction, address error, TLB
// miss, syscall, ...); no firmware handler exists, so the run ends there.
enum class end_reason { kernel_entry, halt, bus_fault, instruction_limit, load_refused, cpu_exception };

struct cp0_write { uint32_t reg, sel, value, pc; };
struct cache_op { uint32_t op, address, pc; };
struct store { uint32_t address, size, pc; int phase; uint32_t value; };  // value: the stored bytes, low-aligned
struct register_snapshot {
  uint32_t pc;
  uint32_t gpr[32];
  std::vector<std::vector<uint8_t>> memory;  // config::snapshot_memory's bytes, range by range
};

// Instructions by phase of the boot. Counting goes by translated blocks, so a block in
// which the phase changes counts whole in the earlier phase; a store recorded by a watch
// carries the phase it starts (the first store at kernel_entry is in phase_decoding).
// Instructions of the boot ROM are not counted.
enum phase : int {
  phase_load_copy = 0,  // until the jump to the link address
  phase_before_kernel_write = 1,  // from there until the first byte at kernel_entry is written
  phase_decoding = 2,   // until the UART is next touched
  phase_after = 3,      // the rest, until the end of the run (the kernel too, with run_kernel)
};

struct result {
  end_reason reason = end_reason::load_refused;
  std::string message;  // why the load was refused, or which access faulted
  uint32_t pc = 0;
  uint32_t a0 = 0, a1 = 0, a2 = 0, a3 = 0, sp = 0, ra = 0;
  std::vector<uint32_t> thr_words;  // every THR store, the whole 32-bit word, in order
  unsigned lsr_reads = 0;
  unsigned overruns = 0;            // THR stores made while the THR was not empty
  std::string console;              // the text as a terminal shows it (CR dropped)
  uint64_t instructions = 0;
  uint64_t phase_instructions[4] = {0, 0, 0, 0};
  bool kernel_entered = false;      // execution reached kernel_entry from the link address
  uint64_t instructions_to_kernel_entry = 0;  // the loader's whole count, when entered
  std::vector<cp0_write> cp0_writes;
  std::vector<cache_op> cache_ops;
  unsigned syncs = 0;
  std::vector<store> stores;        // stores inside config::watch, in order
  std::vector<register_snapshot> snapshots;  // at config::snapshot_at and snapshot_at_thr_store, in order

  std::string wire_bytes() const;   // the low 8 bits of each THR word
};

// The firmware's way in: loads an ELF32 big-endian MIPS executable's PT_LOAD segments
// and enters its entry point.
result boot_elf(const std::vector<uint8_t>& elf, const config& cfg);

// Loads a flat image at a given address and enters its first byte.
result boot_flat(const std::vector<uint8_t>& image, uint32_t load_address, const config& cfg);

// Reads a whole file; throws std::runtime_error naming the file when it cannot.
std::vector<uint8_t> read_file(const std::string& path);

const char* to_string(end_reason r);

}  // namespace board
