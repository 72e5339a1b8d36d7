#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "build_defaults.h"
#include "container.h"
#include "test_dir.h"
#include "tool_process.h"

namespace {

constexpr uint32_t kLoad = 0x80060000;

// Reads go through at(), so an offset past the end throws std::out_of_range and fails the test
// instead of reading stray memory.
uint32_t be32(const std::vector<uint8_t>& f, uint32_t off) {
  return uint32_t(f.at(off)) << 24 | uint32_t(f.at(off + 1)) << 16 | uint32_t(f.at(off + 2)) << 8 |
         f.at(off + 3);
}
uint16_t be16(const std::vector<uint8_t>& f, uint32_t off) { return uint16_t(f.at(off) << 8 | f.at(off + 1)); }

// The step of 7 is odd, so the bytes repeat only after 256 positions and an image copied a few
// bytes off its place cannot compare equal. Index 0 gives 1, and index 37 gives 260, which wraps
// to 4.
std::vector<uint8_t> patterned_image(uint32_t bytes) {
  std::vector<uint8_t> image(bytes);
  for (uint32_t i = 0; i < bytes; ++i) image[i] = uint8_t(i * 7 + 1);
  return image;
}

// For one_past, .text ends at 0x1000 + 0x2001 = 0x3001, so .symtab moves up to 0x3004. Adding 96,
// 81 and 33 gives 0x3064, 0x30b5 and 0x30d6; the last is rounded up to 0x30d8, and 200 more bytes
// end the file at 0x31a0.
struct layout_case {
  const char* name;
  uint32_t image_bytes;
  uint32_t symtab, strtab, shstrtab, section_headers, file_bytes;
};

// Offsets worked out by hand from the layout: .text at 0x1000, .symtab at the next word,
// 96 + 81 + 33 bytes of tables, the section headers at the next word, 200 bytes of them.
const layout_case kLayouts[] = {
    {"multiple_of_4", 0x2000, 0x3000, 0x3060, 0x30b1, 0x30d4, 0x319c},
    {"one_past", 0x2001, 0x3004, 0x3064, 0x30b5, 0x30d8, 0x31a0},
    {"three_past", 0x2003, 0x3004, 0x3064, 0x30b5, 0x30d8, 0x31a0},
    {"reference_size", 4974629, 0x4bf828, 0x4bf888, 0x4bf8d9, 0x4bf8fc, 4979140},
};

void PrintTo(const layout_case& c, std::ostream* os) { *os << c.name; }

class ContainerLayout : public testing::TestWithParam<layout_case> {};

TEST_P(ContainerLayout, PlacesEveryPartWhereTheFirmwareAndReadersExpectIt) {
  const layout_case& c = GetParam();
  const std::vector<uint8_t> image = patterned_image(c.image_bytes);
  const std::vector<uint8_t> f = make_container(image, kLoad);
  // Has to stop the test on a mismatch, because later checks use iterators and operator[] without
  // bounds checks.
  ASSERT_EQ(f.size(), c.file_bytes);

  EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 16),
            (std::vector<uint8_t>{0x7f, 'E', 'L', 'F', 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(be16(f, 16), 2);
  EXPECT_EQ(be16(f, 18), 8);
  EXPECT_EQ(be32(f, 20), 1u);
  EXPECT_EQ(be32(f, 24), kLoad);
  EXPECT_EQ(be32(f, 28), 52u);
  EXPECT_EQ(be32(f, 32), c.section_headers);
  EXPECT_EQ(be32(f, 36), 0u);
  EXPECT_EQ(be16(f, 40), 52);
  EXPECT_EQ(be16(f, 42), 32);
  EXPECT_EQ(be16(f, 44), 1);
  EXPECT_EQ(be16(f, 46), 40);
  EXPECT_EQ(be16(f, 48), 5);
  EXPECT_EQ(be16(f, 50), 4);

  // A single loadable segment, readable and executable (flags 5). File size and memory size are
  // equal, so a loader has nothing to zero after the image.
  const uint32_t program_header[8] = {1, 0x1000, kLoad, kLoad, c.image_bytes, c.image_bytes, 5, 0x1000};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(be32(f, 52 + 4 * i), program_header[i]) << "field " << i;
  // The program header ends at 52 + 32 = 84, so everything from there to .text must be zero fill.
  for (uint32_t off = 84; off < 0x1000; ++off) ASSERT_EQ(f[off], 0) << off;
  EXPECT_TRUE(std::equal(image.begin(), image.end(), f.begin() + 0x1000));
  for (uint32_t off = 0x1000 + c.image_bytes; off < c.symtab; ++off) EXPECT_EQ(f[off], 0) << off;

  // value, info (binding << 4 | type), section index
  const uint32_t symbols[6][3] = {{0, 0x00, 0},
                                  {kLoad, 0x03, 1},
                                  {kLoad, 0x10, 1},
                                  {c.image_bytes, 0x10, 0xfff1},
                                  {kLoad, 0x10, 1},
                                  {kLoad + c.image_bytes, 0x10, 1}};
  // Offsets into the string table: startup begins at 1, after the leading NUL, and takes 7
  // characters and a NUL, so the next name begins at 9.
  const uint32_t symbol_names[6] = {0, 0, 1, 9, 33, 58};
  for (int i = 0; i < 6; ++i) {
    const uint32_t s = c.symtab + 16 * i;
    EXPECT_EQ(be32(f, s), symbol_names[i]) << "symbol " << i;
    EXPECT_EQ(be32(f, s + 4), symbols[i][0]) << "symbol " << i;
    EXPECT_EQ(be32(f, s + 8), 0u) << "symbol " << i;
    EXPECT_EQ(f[s + 12], symbols[i][1]) << "symbol " << i;
    EXPECT_EQ(f[s + 13], 0) << "symbol " << i;
    EXPECT_EQ(be16(f, s + 14), symbols[i][2]) << "symbol " << i;
  }
  // The literal's implicit closing NUL is the 81st byte here, and the 33rd in the section names
  // below.
  const char strtab[] = "\0startup\0_binary_loader_bin_size\0_binary_loader_bin_start\0_binary_loader_bin_end";
  const char shstrtab[] = "\0.symtab\0.strtab\0.shstrtab\0.text";
  EXPECT_EQ(std::string(f.begin() + c.strtab, f.begin() + c.strtab + 81), std::string(strtab, 81));
  EXPECT_EQ(std::string(f.begin() + c.shstrtab, f.begin() + c.shstrtab + 33), std::string(shstrtab, 33));
  for (uint32_t off = c.shstrtab + 33; off < c.section_headers; ++off) EXPECT_EQ(f[off], 0) << off;

  // The .symtab row links to section 3, its string table, and its info field is 2 because symbols
  // 0 and 1 are local and the globals start at index 2.
  const uint32_t sections[5][10] = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {27, 1, 6, kLoad, 0x1000, c.image_bytes, 0, 0, 1, 0},
      {1, 2, 0, 0, c.symtab, 96, 3, 2, 4, 16},
      {9, 3, 0, 0, c.strtab, 81, 0, 0, 1, 0},
      {17, 3, 0, 0, c.shstrtab, 33, 0, 0, 1, 0},
  };
  for (int i = 0; i < 5; ++i)
    for (int k = 0; k < 10; ++k)
      EXPECT_EQ(be32(f, c.section_headers + 40 * i + 4 * k), sections[i][k])
          << "section " << i << " field " << k;
}

INSTANTIATE_TEST_SUITE_P(Sizes, ContainerLayout, testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs the cross readelf on a file; returns its stdout and stderr.
std::pair<std::string, std::string> readelf(const std::string& path) {
  const process_result r = run_process(process_setup({TERVANE_CROSS_PREFIX "readelf", "-a", "-W", path}));
  EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.ending() << "\n" << r.err;
  return {r.out, r.err};
}

TEST(Container, CrossReadelfReadsItWithoutWarnings) {
  for (uint32_t bytes : {0x1800u, 0x1803u}) {
    const test_dir t;
    auto [out, err] = readelf(t.file("container.elf", make_container(patterned_image(bytes), kLoad)));
    EXPECT_EQ(err, "") << bytes;
    EXPECT_NE(out.find("Entry point address:               0x80060000"), std::string::npos) << out;
    EXPECT_NE(out.find("MIPS R3000"), std::string::npos) << out;
    EXPECT_NE(out.find(" startup"), std::string::npos) << out;
    EXPECT_NE(out.find(" _binary_loader_bin_size"), std::string::npos) << out;
    EXPECT_NE(out.find(" _binary_loader_bin_end"), std::string::npos) << out;
  }
}

}  // namespace
