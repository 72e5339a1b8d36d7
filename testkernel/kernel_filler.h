#pragma once
// Filler that gives the test kernel the size and the compressibility of a real kernel
// with an initramfs: the cross toolchain's big-endian MIPS libraries, for code and
// tables, cut into chunks between runs of pseudo-random bytes of 7 and 6 bits, for
// compressed and packed data.
#include <cstdint>
#include <string>
#include <vector>

namespace testkernel {

constexpr const char* kMipsLibraryDir = "/usr/mips-linux-gnu/lib";

// The regular files of dir, in byte order of their names, end to end. Throws
// std::runtime_error when there are none.
std::vector<uint8_t> read_mips_libraries(const std::string& dir = kMipsLibraryDir);

// The first bytes of the filler stream; the stream is fixed by the libraries alone.
std::vector<uint8_t> make_filler(size_t bytes, const std::vector<uint8_t>& libraries);

}  // namespace testkernel
