// The host side of the test kernel: its CRC-32, its filler and the image the tool makes.
#include <gtest/gtest.h>
#include <lzma.h>

#include <stdexcept>

#include "board.h"
#include "crc32.h"
#include "kernel_filler.h"
#include "kernel_header.h"
#include "kernel_image.h"

namespace {

// Reads four bytes as one big-endian word: 00 01 00 00 gives 0x00010000. There is no bounds check,
// so the image must hold at least at + 4 bytes. The casts keep the shift by 24 out of signed int,
// which a byte of 0x80 or more would overflow.
uint32_t header_word(const std::vector<uint8_t>& image, size_t at) {
  return uint32_t(image[at]) << 24 | uint32_t(image[at + 1]) << 16 | uint32_t(image[at + 2]) << 8 | image[at + 3];
}

// liblzma's CRC-32 is the same standard one; the image's is taken without its own field.
uint32_t reference_crc(const std::vector<uint8_t>& image) {
  std::vector<uint8_t> without_field(image.begin(), image.begin() + TEST_KERNEL_CRC_OFFSET);
  // Joins what follows the four-byte field directly to what precedes it, so the field is left out
  // of the sum, not counted as zeros. The image must reach past the field, or the iterators run
  // off its end.
  without_field.insert(without_field.end(), image.begin() + TEST_KERNEL_CRC_OFFSET + 4, image.end());
  // A start value of 0 begins a new sum; liblzma does the inversions before and after itself.
  return lzma_crc32(without_field.data(), without_field.size(), 0);
}

TEST(Crc32, MatchesTheStandardCheckValue) {
  u32 table[256];
  crc32_make_table(table);
  const char text[] = "123456789";
  // Here the caller does both inversions, all ones going in and ~ coming out. The length 9 leaves
  // out the array's closing NUL.
  EXPECT_EQ(~crc32_update(0xffffffffu, reinterpret_cast<const u8*>(text), 9, table), 0xcbf43926u);
}

class KernelImage : public testing::Test {
 protected:
  // Both inputs are read once for the suite and shared by its tests, which only read them through
  // these pointers.
  static void SetUpTestSuite() {
    code_ = new std::vector<uint8_t>(board::read_file(TESTKERNEL_BIN));
    libraries_ = new std::vector<uint8_t>(testkernel::read_mips_libraries());
  }
  static void TearDownTestSuite() {
    delete code_;
    delete libraries_;
  }
  static std::vector<uint8_t>* code_;
  static std::vector<uint8_t>* libraries_;
};
std::vector<uint8_t>* KernelImage::code_;
std::vector<uint8_t>* KernelImage::libraries_;

TEST_F(KernelImage, HasTheCodeThenFillerAndAPatchedHeader) {
  const uint32_t size = 64 << 10;
  const std::vector<uint8_t> image = testkernel::make_kernel_image(*code_, size, *libraries_);
  ASSERT_EQ(image.size(), size);
  EXPECT_EQ(header_word(image, TEST_KERNEL_SIZE_OFFSET), size);
  EXPECT_EQ(header_word(image, TEST_KERNEL_CRC_OFFSET), reference_crc(image));
  // The comparison starts after the header because the size and CRC fields in it were patched and
  // no longer match the code file.
  EXPECT_TRUE(std::equal(code_->begin() + TEST_KERNEL_HEADER_END, code_->end(), image.begin() + TEST_KERNEL_HEADER_END));
  // The filler takes exactly what the code leaves of the 64 KiB, so code and filler together cover
  // the image to its last byte.
  const std::vector<uint8_t> filler = testkernel::make_filler(size - code_->size(), *libraries_);
  EXPECT_TRUE(std::equal(filler.begin(), filler.end(), image.begin() + long(code_->size())));
}

// The shorter stream must be a prefix of the longer one: the size asked for may only decide where
// the stream is cut, not what is in it.
TEST_F(KernelImage, FillerIsOneFixedStreamWhateverTheSize) {
  const std::vector<uint8_t> small = testkernel::make_filler(100000, *libraries_);
  const std::vector<uint8_t> large = testkernel::make_filler(300000, *libraries_);
  EXPECT_TRUE(std::equal(small.begin(), small.end(), large.begin()));
  // It starts with the first library's bytes, so the libraries really are in it.
  EXPECT_TRUE(std::equal(libraries_->begin(), libraries_->begin() + 4096, large.begin()));
}


// Three separate refusals: 64 zero bytes in place of the test kernel's code, a size one byte too
// small to hold the code, and a size one byte above the maximum.
TEST_F(KernelImage, RefusesWhatItCannotBuild) {
  const std::vector<uint8_t> not_a_kernel(64, 0);
  EXPECT_THROW(testkernel::make_kernel_image(not_a_kernel, 4096, *libraries_), std::runtime_error);
  EXPECT_THROW(testkernel::make_kernel_image(*code_, uint32_t(code_->size() - 1), *libraries_), std::runtime_error);
  EXPECT_THROW(testkernel::make_kernel_image(*code_, TEST_KERNEL_MAX_BYTES + 1, *libraries_), std::runtime_error);
}

TEST(ReferenceKernel, HasTheReferenceSizeAndACorrectHeader) {
  const std::vector<uint8_t> image = board::read_file(REFERENCE_KERNEL);
  // Asserted, not just expected, because header_word then indexes the image unchecked.
  ASSERT_EQ(image.size(), testkernel::kReferenceKernelBytes);
  EXPECT_EQ(header_word(image, TEST_KERNEL_SIZE_OFFSET), testkernel::kReferenceKernelBytes);
  EXPECT_EQ(header_word(image, TEST_KERNEL_CRC_OFFSET), reference_crc(image));
}

}  // namespace
