/*
 * Decodes one test stream with lzma_decode in guarded memory and reports what the decoding
 * changed. run_stream_prefix checks and splits the header, fills the globals loader_words and
 * prob_table_base, makes the call, and compares the globals and guards afterwards. Those globals
 * are shared, so runs must follow one another, and each completed run resets them.
 */
#include "decode_harness.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "loader_globals.h"

namespace {

// The kernel region between its guards, in a mapping of its own: pages that the decoding
// does not write cost nothing, even for a size in the megabytes. The guards are poisoned for
// ASan, so an access just outside the region, a read too, is reported; their canaries also
// show writes without ASan.
class guarded_region {
 public:
  // The guards make the mapping non-empty even for size 0, a length mmap would refuse.
  explicit guarded_region(size_t size) : size_(size), bytes_(size + 2 * region_guard_bytes) {
    void* map = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map == MAP_FAILED) throw std::bad_alloc();
    map_ = static_cast<uint8_t*>(map);
  }
  ~guarded_region() {
    // Poison left behind would outlast the mapping and cause reports for whatever is mapped at
    // this address next.
    ASAN_UNPOISON_MEMORY_REGION(map_, bytes_);
    munmap(map_, bytes_);
  }
  // A copy would unmap the same memory twice.
  guarded_region(const guarded_region&) = delete;
  guarded_region& operator=(const guarded_region&) = delete;

  uint8_t* kernel() const { return map_ + region_guard_bytes; }

  void fill(region_check check) {
    if (check == region_check::whole) {
      std::memset(map_, region_fill, bytes_);
    } else {
      std::memset(map_, region_fill, region_guard_bytes);
      std::memset(kernel() + size_, region_fill, region_guard_bytes);
    }
    // Poisoning follows the fill, since writing canaries into poisoned memory would itself be
    // reported.
    ASAN_POISON_MEMORY_REGION(map_, region_guard_bytes);
    ASAN_POISON_MEMORY_REGION(kernel() + size_, region_guard_bytes);
  }

  // Ends the poisoning, so it comes once the decoding is over.
  bool guards_intact() {
    ASAN_UNPOISON_MEMORY_REGION(map_, bytes_);
    for (size_t i = 0; i < region_guard_bytes; ++i)
      if (map_[i] != region_fill || kernel()[size_ + i] != region_fill) return false;
    return true;
  }

 private:
  size_t size_;
  size_t bytes_;
  uint8_t* map_;
};

}  // namespace

decode_run run_stream_prefix(const std::vector<uint8_t>& stream, size_t data_len,
                             region_check check) {
  // The length test comes first, so that stream[0] exists and size() - 13 cannot wrap. 225 is 9 *
  // 5 * 5, the number of lc, lp and pb combinations.
  if (stream.size() < 13 || stream[0] >= 225 || data_len > stream.size() - 13)
    throw std::invalid_argument("run_stream: malformed test stream");
  const uint32_t props = stream[0];
  // Takes the low four bytes of the little-endian size field; bytes 9 to 12 are not read.
  uint32_t size = 0;
  for (int i = 0; i < 4; ++i) size |= uint32_t(stream[5 + i]) << (8 * i);
  // For example 93 gives lc 3, lp 0 and pb 2.
  const uint32_t lc = props % 9, lp = props / 9 % 5, pb = props / 45;

  std::unique_ptr<uint8_t[]> input(new uint8_t[data_len]);
  if (data_len) std::memcpy(input.get(), stream.data() + 13, data_len);
  const size_t cells = 1846 + (size_t(768) << (lc + lp));
  // The cells are left uninitialized, so the decoder has to set them itself. With lc + lp = 3
  // there are 1846 + 6144 = 7990.
  std::unique_ptr<uint32_t[]> table(new uint32_t[cells]);
  guarded_region region(size);
  region.fill(check);
  uint8_t* const kernel = region.kernel();

  loader_globals set{};
  set.payload_left = static_cast<u32>(data_len);
  set.payload_cursor = input.get();
  // probs starts as null, so probs_set can only come out true if the decoding stored the table's
  // address.
  set.lzma_params = {lc, lp, pb, nullptr};
  set.kernel_size = size;
  set.kernel_load_addr = kernel;
  loader_words = set;
  prob_table_base = table.get();

  decode_run run;
  run.outcome = lzma_decode();

  if (check == region_check::whole) run.region.assign(kernel, kernel + size);
  run.guards_intact = region.guards_intact();
  const loader_globals& now = loader_words;
  run.probs_set = now.lzma_params.probs == table.get();
  run.globals_intact = now.payload_left == set.payload_left &&
                       now.payload_cursor == set.payload_cursor && now.lzma_params.lc == lc &&
                       now.lzma_params.lp == lp && now.lzma_params.pb == pb &&
                       now.kernel_size == size && now.kernel_load_addr == kernel;
  // The buffers die on return, so no global may keep pointing at them.
  loader_words = loader_globals{};
  prob_table_base = nullptr;
  return run;
}

decode_run run_stream(const std::vector<uint8_t>& stream, region_check check) {
  // A stream shorter than its header passes 0 instead of a wrapped length, and run_stream_prefix
  // then throws.
  return run_stream_prefix(stream, stream.size() < 13 ? 0 : stream.size() - 13, check);
}

std::vector<uint8_t> expected_region(const std::vector<uint8_t>& written, size_t size) {
  // Bytes of written beyond size are dropped, and a shorter written leaves region_fill behind it.
  // This matches a run made with region_check::whole.
  std::vector<uint8_t> r(size, region_fill);
  for (size_t i = 0; i < written.size() && i < size; ++i) r[i] = written[i];
  return r;
}
