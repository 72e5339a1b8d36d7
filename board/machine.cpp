// The board on Unicorn: RAM, boot ROM and UART, the hooks that watch a run, and the two
// ways a firmware can load an image.
#include <unicorn/unicorn.h>

#include <cstdio>
#include <cstring>

#include "board.h"
#include "boot_rom.h"
#include "elf_image.h"
#include "memory_map.h"
#include "mips_instructions.h"
#include "uart_model.h"

namespace board {
namespace {

// Recognisable junk for the memory and registers that the firmware leaves undefined.
constexpr uint32_t kJunkWord = 0xdeadbeef;
// The register number appears in both low bytes, so a stray value in a dump names its source:
// register 4 starts as 0xdead0404.
constexpr uint32_t junk_register(uint32_t n) { return 0xdead0000 | n << 8 | n; }
// Unicorn stops when the PC reaches this; no MIPS instruction lies at an odd address.
constexpr uint64_t kNeverReached = 0xffffffff;

std::string hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", v);
  return text;
}

struct machine;

struct watch_hook {
  machine* m;
  size_t index;  // into config::watch; an earlier overlapping range records the store
};

// The state of one run. Unicorn is given raw pointers to this object, to the storage of ram and
// rom and to the entries of watch_hooks, so after set_up the object must stay where it is and
// those vectors must not reallocate. cfg is a reference, so the caller's config has to outlive the
// run.
struct machine {
  const config& cfg;
  uc_engine* uc = nullptr;
  std::vector<uint8_t> ram;
  std::vector<uint8_t> rom;
  uart_state uart;
  result out;
  int phase = phase_load_copy;
  uint32_t kernel_entry = 0;  // in cached-segment terms, as blocks are compared
  uint32_t link_window_end = kKseg1Base;  // phase 0 ends in [link_base, link_window_end)
  uint32_t block_start = 0;
  uint32_t block_bytes = 0;
  uint32_t current_pc = 0;  // only kept while the code hook runs
  bool code_hooked = false;
  // Set by the first end_run. Callbacks can still arrive while the engine winds down, and several
  // test this to leave the result alone.
  bool stopped = false;
  std::vector<watch_hook> watch_hooks;

  explicit machine(const config& c) : cfg(c), kernel_entry(cached_address(c.kernel_entry)) {}
  // The body runs before the members are destroyed, so the engine is closed while the RAM and ROM
  // it maps still exist.
  ~machine() {
    if (uc) uc_close(uc);
  }
};

// Yields 0 beyond the end, so looking up an instruction at an address outside RAM is harmless. The
// 64-bit sum keeps an offset near 4 GiB from wrapping.
uint32_t read_word(const std::vector<uint8_t>& bytes, uint32_t at) {
  if (uint64_t(at) + 4 > bytes.size()) return 0;
  return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

// Does no bounds check: the caller must leave room for all four bytes.
void write_word(std::vector<uint8_t>& bytes, uint32_t at, uint32_t w) {
  bytes[at] = uint8_t(w >> 24);
  bytes[at + 1] = uint8_t(w >> 16);
  bytes[at + 2] = uint8_t(w >> 8);
  bytes[at + 3] = uint8_t(w);
}

// Reads the host's copy of RAM, which is the same storage the engine runs from, so code the loader
// has just copied is seen at once.
uint32_t instruction_at(const machine& m, uint32_t address) {
  return read_word(m.ram, physical_address(address));
}

uint32_t gpr(machine& m, uint32_t n) {
  uint32_t v = 0;
  uc_reg_read(m.uc, UC_MIPS_REG_0 + int(n), &v);
  return v;
}

// The first reason wins, and later calls do nothing. That matters when one event sets off another,
// such as a fault reported by a callback and then an error from the engine. The stop request does
// not leave the callback, so callers still have to return by themselves.
void end_run(machine& m, end_reason reason, uint32_t pc, std::string message) {
  if (m.stopped) return;
  m.stopped = true;
  m.out.reason = reason;
  m.out.pc = pc;
  m.out.message = std::move(message);
  uc_emu_stop(m.uc);
}

void bus_fault(machine& m, const char* kind, uint32_t address, unsigned size, uint32_t pc) {
  end_run(m, end_reason::bus_fault, pc,
          "bus fault: " + std::to_string(size) + "-byte " + kind + " at " + hex(address) + " (pc " + hex(pc) + ")");
}

// Unicorn's PC inside an access callback is the start of the block. Without the code
// hook, the access is found again in the block: the registers are current at the access,
// so the first load or store of the right kind whose address matches is the one.
uint32_t faulting_pc(machine& m, uint32_t address, memory_access kind) {
  if (m.code_hooked) return m.current_pc;
  // Register values are compared by aligned word: with base 0x80001000 and offset 6 the target is
  // 0x80001006, which matches a reported access at 0x80001004. If nothing matches, the block's
  // start is the best address known.
  for (uint32_t pc = m.block_start; pc < m.block_start + m.block_bytes; pc += 4) {
    const uint32_t w = instruction_at(m, pc);
    if (memory_access_of(w) != kind) continue;
    const uint32_t target = gpr(m, field_rs(w)) + uint32_t(field_offset(w));
    if ((target & ~3u) == (address & ~3u)) return pc;  // lwl/swl and friends reach the aligned word
  }
  return m.block_start;
}

void access_fault(machine& m, const std::string& what, uint32_t address, unsigned size, memory_access kind) {
  bus_fault(m, what.c_str(), address, size, faulting_pc(m, address, kind));
}

// Counting by blocks costs almost nothing; every check of a run's end lives here too.
void on_block(uc_engine*, uint64_t address, uint32_t size, void* user) {
  machine& m = *static_cast<machine*>(user);
  const uint32_t a = uint32_t(address);
  m.block_start = a;
  m.block_bytes = size;
  // The block's bounds are stored before this return, so that a failed jump out of the boot ROM
  // can still name the block it came from.
  if (in_boot_rom(a)) return;  // the firmware's instructions are not the image's
  const uint32_t cached = cached_address(a);
  // Comparing the cached form of the address ends the first phase whichever view of RAM the loader
  // runs from.
  if (m.phase == phase_load_copy && cached >= m.cfg.link_base && cached < m.link_window_end)
    m.phase = phase_before_kernel_write;
  // The entry counts only once the loader has reached its link address. An image that is itself
  // loaded over the kernel's address would otherwise end the run at its first block.
  if (m.phase != phase_load_copy && !m.out.kernel_entered && cached == m.kernel_entry) {
    m.out.kernel_entered = true;
    // Taken before this block is added, so the kernel's first instructions stay out of the
    // loader's count.
    m.out.instructions_to_kernel_entry = m.out.instructions;
    if (!m.cfg.run_kernel) return end_run(m, end_reason::kernel_entry, a, "");
    m.phase = phase_after;
  }
  // Tested after the kernel entry, so a kernel that halts in its very first word is still recorded
  // as entered.
  if (instruction_at(m, a) == kHaltWord) return end_run(m, end_reason::halt, a, "");
  // The limit is checked before a block is added, so the count can pass it by part of a block:
  // with a limit of 100, a block of 5 starting at 98 brings the count to 103, and the run ends at
  // the next block.
  if (m.out.instructions >= m.cfg.instruction_limit)
    return end_run(m, end_reason::instruction_limit, a, "");
  const uint32_t count = size / 4;
  m.out.instructions += count;
  m.out.phase_instructions[m.phase] += count;
}

void take_snapshot(machine& m, uint32_t pc) {
  register_snapshot snap{pc, {}, {}};
  for (uint32_t n = 0; n < 32; ++n) snap.gpr[n] = gpr(m, n);
  for (const address_range& range : m.cfg.snapshot_memory) {
    // No bounds test is needed here, because check_config has already refused any range outside
    // RAM.
    const auto from = m.ram.begin() + physical_address(range.begin);
    snap.memory.emplace_back(from, from + (range.end - range.begin));
  }
  m.out.snapshots.push_back(std::move(snap));
}

void on_code(uc_engine*, uint64_t address, uint32_t, void* user) {
  machine& m = *static_cast<machine*>(user);
  const uint32_t a = uint32_t(address);
  // Recorded ahead of every other step, since the memory callbacks for this instruction take their
  // PC from here.
  m.current_pc = a;
  if (in_boot_rom(a)) return;
  // Addresses are compared as given, so one in the cached view does not match execution through
  // the uncached one. An address listed twice gives two snapshots.
  for (uint32_t at : m.cfg.snapshot_at)
    if (at == a) take_snapshot(m, a);
  const uint32_t w = instruction_at(m, a);
  // The hook runs before the instruction does, so the source register still holds the value about
  // to be written.
  if (m.cfg.trace_cp0 && is_mtc0(w))
    m.out.cp0_writes.push_back({field_rd(w), field_sel(w), gpr(m, field_rt(w)), a});
  if (m.cfg.trace_cache && is_cache(w))
    m.out.cache_ops.push_back({field_rt(w), gpr(m, field_rs(w)) + uint32_t(field_offset(w)), a});
  if (m.cfg.trace_cache && is_sync(w)) ++m.out.syncs;
}

// Tests whether two half-open ranges overlap. A 4-byte store at 0x8005fffe touches [0x80060000,
// 0x80060001), since it ends at 0x80060002.
bool touches(uint32_t address, int size, uint32_t begin, uint32_t end) {
  return address < end && address + uint32_t(size) > begin;
}

void on_kernel_store(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t, void* user) {
  // The phase test keeps stores made during the loader's own move from starting the decoding
  // phase, and the overlap test drops the near misses let in by the hook's early start.
  machine& m = *static_cast<machine*>(user);
  // The kernel may be written through either view of RAM.
  if (m.phase == phase_before_kernel_write &&
      touches(cached_address(uint32_t(address)), size, m.kernel_entry, m.kernel_entry + 1))
    m.phase = phase_decoding;
}

void on_watched_store(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t value, void* user) {
  const watch_hook& h = *static_cast<watch_hook*>(user);
  machine& m = *h.m;
  const std::vector<address_range>& watch = m.cfg.watch;
  if (!touches(uint32_t(address), size, watch[h.index].begin, watch[h.index].end)) return;
  for (size_t i = 0; i < h.index; ++i)
    if (touches(uint32_t(address), size, watch[i].begin, watch[i].end)) return;
  // Narrow stores are masked to their width, so 2 bytes keep 0xffff of the value. Four bytes take
  // the other branch because shifting a 32-bit one by 32 is undefined.
  const uint32_t bytes = size >= 4 ? uint32_t(value) : uint32_t(value) & ((1u << 8 * size) - 1);
  m.out.stores.push_back({uint32_t(address), uint32_t(size), m.current_pc, m.phase, bytes});
}

void on_uart_through_wrong_segment(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t, void* user) {
  machine& m = *static_cast<machine*>(user);
  if (m.stopped) return;
  if (type == UC_MEM_WRITE)
    access_fault(m, "store to the UART outside the uncached segment", uint32_t(address), unsigned(size), memory_access::store);
  else
    access_fault(m, "load from the UART outside the uncached segment", uint32_t(address), unsigned(size), memory_access::load);
}

bool on_unmapped(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t, void* user) {
  machine& m = *static_cast<machine*>(user);
  const uint32_t a = uint32_t(address);
  // For a fetch the faulting address is the jump's target, so the last block that ran is named to
  // show where the jump came from.
  if (type == UC_MEM_FETCH_UNMAPPED)
    end_run(m, end_reason::bus_fault, a, "bus fault: fetch at " + hex(a) + " (reached from the block at " + hex(m.block_start) + ")");
  else if (type == UC_MEM_WRITE_UNMAPPED)
    access_fault(m, "store", a, unsigned(size), memory_access::store);
  else
    access_fault(m, "load", a, unsigned(size), memory_access::load);
  // False tells Unicorn that the access was not repaired, which makes it abandon the instruction.
  return false;
}

void uart_touched(machine& m) {
  // The banner's UART traffic comes before decoding and changes nothing here. The first LSR poll
  // or THR store after decoding has begun ends that phase.
  if (m.phase == phase_decoding) m.phase = phase_after;
}

uint64_t on_uart_read(uc_engine*, uint64_t offset, unsigned size, void* user) {
  machine& m = *static_cast<machine*>(user);
  // Accesses that arrive after the end must not move the phase or the UART's counters.
  if (m.stopped) return 0;
  // The model answers word reads of LSR and word stores to THR. Any other offset, size or
  // direction in the window ends the run as a bus fault.
  if (offset == kUartLsrOffset && size == 4) {
    uart_touched(m);
    return uart_read_lsr(m.uart);
  }
  access_fault(m, "load", kUartBase + uint32_t(offset), size, memory_access::load);
  return 0;
}

void on_uart_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user) {
  machine& m = *static_cast<machine*>(user);
  if (m.stopped) return;
  if (offset == kUartThrOffset && size == 4) {
    uart_touched(m);
    // The store has not been made yet, so the count of earlier stores is this one's number, 0 for
    // the first. The PC lookup serves here to find the storing instruction, not to report a fault.
    for (unsigned n : m.cfg.snapshot_at_thr_store)
      if (n == m.uart.thr_words.size()) take_snapshot(m, faulting_pc(m, kUartBase, memory_access::store));
    return uart_store_thr(m.uart, uint32_t(value));
  }
  access_fault(m, "store", kUartBase + uint32_t(offset), size, memory_access::store);
}

const char* exception_name(uint32_t n) {
  // The core's exception numbers, as Unicorn reports them.
  switch (n) {
    case 8: return "interrupt";
    case 12: return "address error on load or fetch";
    case 13: return "address error on store";
    case 15: return "bus error on fetch";
    case 17: return "syscall";
    case 18: return "break";
    case 19: return "coprocessor unusable";
    case 20: return "reserved instruction";
    case 21: return "integer overflow";
    case 22: return "trap";
    case 26: return "TLB miss on load or fetch";
    case 27: return "TLB miss on store";
    case 28: return "bus error on data";
    default: return "exception";
  }
}

void on_exception(uc_engine*, uint32_t number, void* user) {
  machine& m = *static_cast<machine*>(user);
  // Without the code hook just the block is known, and the wording says so rather than presenting
  // the block's start as the exact PC.
  const std::string where = m.code_hooked ? "at pc " + hex(m.current_pc) : "in the block at " + hex(m.block_start);
  end_run(m, end_reason::cpu_exception, m.code_hooked ? m.current_pc : m.block_start,
          "cpu exception " + std::to_string(number) + " (" + exception_name(number) + ") " + where);
}

bool add_hook(machine& m, int type, void* callback, void* user, uint64_t begin, uint64_t end) {
  uc_hook h;
  return uc_hook_add(m.uc, &h, type, callback, user, begin, end) == UC_ERR_OK;
}

// Unicorn matches a hook's range against the first byte of an access, so the hook starts
// early enough for a word store that begins up to 3 bytes before the range.
void add_store_hook(machine& m, void* callback, void* user, uint32_t begin, uint32_t end) {
  // Unicorn reads a range whose begin lies above its end as every address, so an inverted range
  // must not get through. Its end is inclusive, hence end - 1: a one-byte range at 0x80060000 is
  // hooked from 0x8005fffd to 0x80060000.
  if (end <= begin) return;
  add_hook(m, UC_HOOK_MEM_WRITE, callback, user, begin < 3 ? 0 : begin - 3, end - 1);
}

std::string set_up(machine& m) {
  if (uc_open(UC_ARCH_MIPS, uc_mode(UC_MODE_MIPS32 | UC_MODE_BIG_ENDIAN), &m.uc) != UC_ERR_OK)
    return "cannot open the Unicorn engine";
  // The model has to be chosen before the engine initialises, which the mapping calls below bring
  // about.
  uc_ctl_set_cpu_model(m.uc, UC_CPU_MIPS32_24KC);
  m.rom.assign(kBootRomBytes, 0);
  // RAM and ROM are mapped in place rather than copied, so run can fill the boot ROM after this
  // and both sides see the same bytes.
  if (uc_mem_map_ptr(m.uc, kKseg0Base, m.ram.size(), UC_PROT_ALL, m.ram.data()) != UC_ERR_OK ||
      uc_mem_map_ptr(m.uc, kBootRomBase, m.rom.size(), UC_PROT_READ | UC_PROT_EXEC, m.rom.data()) != UC_ERR_OK ||
      uc_mmio_map(m.uc, kUartBase, kUartWindowBytes, on_uart_read, &m, on_uart_write, &m) != UC_ERR_OK)
    return "cannot map the board's memory";

  // The range 1 to 0 has its begin above its end, which Unicorn takes to mean no limit on
  // addresses.
  add_hook(m, UC_HOOK_BLOCK, reinterpret_cast<void*>(on_block), &m, 1, 0);
  add_hook(m, UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void*>(on_unmapped), &m, 1, 0);
  add_hook(m, UC_HOOK_INTR, reinterpret_cast<void*>(on_exception), &m, 1, 0);
  const uint32_t cached_uart = kKseg0Base | kUartPhysical;
  add_hook(m, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(on_uart_through_wrong_segment), &m,
           cached_uart, cached_uart + kUartWindowBytes - 1);
  add_hook(m, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(on_uart_through_wrong_segment), &m,
           kUartPhysical, kUartPhysical + kUartWindowBytes - 1);
  // Moves the address to the other view of the same RAM, for example 0x80060000 to 0xa0060000.
  const uint32_t uncached_kernel_entry = m.kernel_entry - kKseg0Base + kKseg1Base;
  // These hooks go in before the watch hooks, and Unicorn calls hooks in the order they were
  // added. A watched store that starts decoding is therefore recorded with the new phase.
  add_store_hook(m, reinterpret_cast<void*>(on_kernel_store), &m, m.kernel_entry, m.kernel_entry + 1);
  add_store_hook(m, reinterpret_cast<void*>(on_kernel_store), &m, uncached_kernel_entry, uncached_kernel_entry + 1);

  // A callback for every instruction is slow, so it is installed only for features that need the
  // exact PC. Snapshots at THR stores do without it, because faulting_pc can search the block.
  m.code_hooked = m.cfg.trace_cp0 || m.cfg.trace_cache || !m.cfg.watch.empty() || !m.cfg.snapshot_at.empty();
  if (m.code_hooked) add_hook(m, UC_HOOK_CODE, reinterpret_cast<void*>(on_code), &m, 1, 0);
  // Each hook keeps a pointer to its entry, so the vector must not grow past this capacity and
  // move them.
  m.watch_hooks.reserve(m.cfg.watch.size());
  for (size_t i = 0; i < m.cfg.watch.size(); ++i) {
    m.watch_hooks.push_back({&m, i});
    add_store_hook(m, reinterpret_cast<void*>(on_watched_store), &m.watch_hooks.back(), m.cfg.watch[i].begin,
                   m.cfg.watch[i].end);
  }
  return "";
}

std::string check_config(const config& cfg) {
  if (cfg.ram_bytes < kRamGranule || cfg.ram_bytes > kRamMaxBytes || cfg.ram_bytes % kRamGranule != 0)
    return "RAM size must be a multiple of 4 KiB from 4 KiB to 256 MiB";
  // The order test comes first, since the subtraction would wrap for a range with its end below
  // its begin. An empty range is not refused for its order.
  for (const address_range& range : cfg.snapshot_memory)
    if (range.end < range.begin || !range_in_ram(range.begin, range.end - range.begin, cfg.ram_bytes))
      return "a snapshot's memory range " + hex(range.begin) + "-" + hex(range.end) + " does not lie inside RAM";
  return "";
}

result refused(std::string why) {
  result r;
  r.reason = end_reason::load_refused;
  r.message = "load refused: " + why;
  return r;
}

// The size must be a multiple of 4, which check_config ensures before either caller gets here.
std::vector<uint8_t> junk_ram(uint32_t bytes) {
  std::vector<uint8_t> ram(bytes);
  for (uint32_t at = 0; at < bytes; at += 4) write_word(ram, at, kJunkWord);
  return ram;
}

// Runs from the boot ROM, which jumps to entry, until one of the run's ends.
result run(machine& m, uint32_t entry) {
  const std::string failure = set_up(m);
  if (!failure.empty()) return refused(failure);
  const std::vector<uint32_t> stub = boot_rom_code(m.cfg.config0, m.cfg.status, entry);
  for (size_t i = 0; i < stub.size(); ++i) write_word(m.rom, uint32_t(4 * i), stub[i]);
  // An image entered above the link address would look as if it had already moved. Entered at
  // 0x81a00000 with the link address at 0x81800000, it leaves the first phase only on reaching
  // [0x81800000, 0x81a00000).
  if (cached_address(entry) > m.cfg.link_base) m.link_window_end = cached_address(entry);

  // Register 0 is skipped because it reads as zero in hardware. The arguments are written after
  // this loop, or the junk would replace them.
  for (uint32_t n = 1; n < 32; ++n) {
    const uint32_t junk = junk_register(n);
    uc_reg_write(m.uc, UC_MIPS_REG_0 + int(n), &junk);
  }
  const uint32_t args[4] = {m.cfg.a0, m.cfg.a1, m.cfg.a2, m.cfg.a3};
  for (int i = 0; i < 4; ++i) uc_reg_write(m.uc, UC_MIPS_REG_A0 + i, &args[i]);
  const uint32_t hi = junk_register(32), lo = junk_register(33);
  uc_reg_write(m.uc, UC_MIPS_REG_HI, &hi);
  uc_reg_write(m.uc, UC_MIPS_REG_LO, &lo);

  m.uart = uart_power_on(m.cfg.uart);
  // The two zeros set no time limit and no instruction count, so the run is ended by the
  // callbacks, including the limit kept in on_block.
  const uc_err err = uc_emu_start(m.uc, kBootRomBase, kNeverReached, 0, 0);
  uint32_t pc = 0;
  uc_reg_read(m.uc, UC_MIPS_REG_PC, &pc);
  // No callback claimed this end, so the engine's own error text is reported, under the bus fault
  // reason.
  if (!m.stopped) {
    const std::string why = err == UC_ERR_OK ? "the emulator stopped without a reason" : uc_strerror(err);
    end_run(m, end_reason::bus_fault, pc, "emulation failed: " + why + " (pc " + hex(pc) + ")");
  }

  result& r = m.out;
  r.a0 = gpr(m, 4);
  r.a1 = gpr(m, 5);
  r.a2 = gpr(m, 6);
  r.a3 = gpr(m, 7);
  r.sp = gpr(m, 29);
  r.ra = gpr(m, 31);
  r.thr_words = std::move(m.uart.thr_words);
  r.lsr_reads = m.uart.lsr_reads;
  r.overruns = m.uart.overruns;
  for (uint32_t w : r.thr_words)
    if ((w & 0xff) != '\r') r.console.push_back(char(w & 0xff));
  return std::move(m.out);
}

}  // namespace

result boot_elf(const std::vector<uint8_t>& elf, const config& cfg) {
  const std::string bad_config = check_config(cfg);
  if (!bad_config.empty()) return refused(bad_config);
  elf_load_plan plan;
  const std::string why = plan_elf_load(elf, cfg.ram_bytes, plan);
  if (!why.empty()) return refused(why);
  machine m(cfg);
  m.ram = junk_ram(cfg.ram_bytes);
  // The plan has already shown that each segment fits the file and RAM, so the copies need no
  // checks. Segments go in header order, and where two overlap the later one wins.
  for (const load_segment& s : plan.segments) {
    uint8_t* to = m.ram.data() + physical_address(s.address);
    std::memcpy(to, elf.data() + s.file_offset, s.file_bytes);
    std::memset(to + s.file_bytes, 0, s.memory_bytes - s.file_bytes);  // the firmware clears the rest
  }
  return run(m, plan.entry);
}

result boot_flat(const std::vector<uint8_t>& image, uint32_t load_address, const config& cfg) {
  const std::string bad_config = check_config(cfg);
  if (!bad_config.empty()) return refused(bad_config);
  // An empty image would have the firmware enter whatever junk RAM holds there.
  if (image.empty()) return refused("the flat image is empty: there is nothing to run");
  if ((load_address & 3) != 0) return refused("a flat image's address " + hex(load_address) + " is not word-aligned");
  if (!range_in_ram(load_address, image.size(), cfg.ram_bytes))
    return refused("a flat image of " + std::to_string(image.size()) + " bytes at " + hex(load_address) +
                   " does not lie inside RAM");
  machine m(cfg);
  m.ram = junk_ram(cfg.ram_bytes);
  // Nothing beyond the image is cleared, unlike the tail of an ELF segment, so the loader finds
  // junk there.
  std::memcpy(m.ram.data() + physical_address(load_address), image.data(), image.size());
  return run(m, load_address);
}

}  // namespace board
