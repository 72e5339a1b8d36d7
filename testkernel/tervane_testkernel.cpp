// tervane-testkernel: makes a test kernel image of reference class from testkernel.bin.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>

#include "kernel_filler.h"
#include "kernel_image.h"

namespace {

// Opening at the end makes tellg give the length, so a file of another size is told apart without
// being read. A missing file counts as different.
bool same_contents(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in || size_t(in.tellg()) != bytes.size()) return false;
  in.seekg(0);
  std::vector<char> old(bytes.size());
  in.read(old.data(), std::streamsize(old.size()));
  // char may be signed: without the cast a stored 0x80 would compare as -128 against 128.
  return in && std::equal(old.begin(), old.end(), bytes.begin(),
                          [](char a, uint8_t b) { return uint8_t(a) == b; });
}

}  // namespace

// Returns 0 when OUTPUT holds the image, 2 for a wrong argument count, and 1 for a failure thrown
// below.
int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr,
                 "usage: tervane-testkernel TESTKERNEL.BIN OUTPUT [SIZE]\n"
                 "  appends filler to the test kernel up to SIZE bytes (default %u) and\n"
                 "  patches its size and CRC-32\n",
                 testkernel::kReferenceKernelBytes);
    return 2;
  }
  try {
    uint32_t size = testkernel::kReferenceKernelBytes;
    if (argc == 4) {
      char* end = nullptr;
      // Base 0 takes decimal, 0x hex and leading-0 octal: 0x100000 gives 1048576. The end pointer
      // must reach the terminator, so 12k is refused rather than read as 12.
      const unsigned long v = std::strtoul(argv[3], &end, 0);
      if (end == argv[3] || *end != '\0' || v > 0xffffffffu) throw std::runtime_error(std::string("bad size ") + argv[3]);
      size = uint32_t(v);
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot open ") + argv[1]);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<uint8_t> code((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<uint8_t> image = testkernel::make_kernel_image(code, size, testkernel::read_mips_libraries());
    // Left untouched when unchanged, so what is built from it is not rebuilt.
    if (same_contents(argv[2], image)) return 0;
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    // flush pushes buffered bytes out first, so a full disk is reported here rather than lost in
    // the destructor.
    if (!out.flush()) throw std::runtime_error(std::string("cannot write ") + argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tervane-testkernel: %s\n", e.what());
    return 1;
  }
  return 0;
}
