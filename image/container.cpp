/*
 * Wraps the flat image in an ELF32 file that is written front to back in one pass. plan_container
 * works out the offsets first, because the ELF header at the front already has to name the section
 * header table at the end. make_container then appends the parts in the planned order and pads
 * where the plan rounded up. Nothing compares the bytes written with the plan, so a change to one
 * needs the same change in the other.
 */
#include "container.h"

#include <string>

#include "byte_order.h"

namespace {

// Serves as the image's file offset and as the segment's alignment. ELF wants offset and address
// to agree modulo the alignment, so the load address has to be a multiple of 0x1000.
constexpr uint32_t kSegmentAlign = 0x1000;  // the first page boundary after both headers
constexpr uint32_t kElfHeaderBytes = 52;
constexpr uint32_t kProgramHeaderBytes = 32;
constexpr uint32_t kSymbolBytes = 16;
constexpr uint32_t kSymbolCount = 6;
constexpr uint32_t kSectionHeaderBytes = 40;
constexpr uint32_t kSectionCount = 5;

// Names and their offsets, NUL first, each name followed by one NUL.
const char kShstrtab[] = "\0.symtab\0.strtab\0.shstrtab\0.text";
// sizeof counts the literal's own closing NUL, which ends the last name: 1 + 8 + 8 + 10 + 6 = 33.
constexpr uint32_t kShstrtabBytes = sizeof(kShstrtab);  // 33
enum : uint32_t { name_symtab = 1, name_strtab = 9, name_shstrtab = 17, name_text = 27 };

const char kStrtab[] = "\0startup\0_binary_loader_bin_size\0_binary_loader_bin_start\0_binary_loader_bin_end";
constexpr uint32_t kStrtabBytes = sizeof(kStrtab);  // 81
// Each offset is the one before plus the name's length and its NUL: 1 + 7 + 1 = 9, 9 + 23 + 1 =
// 33, 33 + 24 + 1 = 58. Renaming a symbol moves the offsets behind it.
enum : uint32_t { name_startup = 1, name_bin_size = 9, name_bin_start = 33, name_bin_end = 58 };

enum : uint8_t { stb_local = 0, stb_global = 1, stt_notype = 0, stt_section = 3 };
constexpr uint16_t kShnAbs = 0xfff1;
constexpr uint16_t kTextIndex = 1;

uint32_t round_up4(uint32_t v) { return (v + 3) & ~3u; }

// The offset must not lie below the current size, since resize would then cut off bytes already
// written.
void pad_to(std::vector<uint8_t>& out, uint32_t offset) { out.resize(offset, 0); }

void append_symbol(std::vector<uint8_t>& out, uint32_t name, uint32_t value, uint8_t bind,
                   uint8_t type, uint16_t section) {
  append_be32(out, name);
  append_be32(out, value);
  append_be32(out, 0);  // size
  // Binding goes in the high four bits and type in the low four: a global without type gives 0x10,
  // the local section symbol 0x03.
  out.push_back(uint8_t(bind << 4 | type));
  out.push_back(0);  // default visibility
  append_be16(out, section);
}

// A header is ten words, 40 bytes; the number of fields passed is not checked here.
void append_section_header(std::vector<uint8_t>& out, std::initializer_list<uint32_t> fields) {
  for (uint32_t f : fields) append_be32(out, f);
}

}  // namespace

container_layout plan_container(uint32_t image_bytes) {
  container_layout l;
  l.text_offset = kSegmentAlign;
  // For a 5-byte image the symbols start at 0x1008, the names at 0x1068 and 0x10b9, the section
  // headers at 0x10dc, and the file ends at 0x11a4.
  l.symtab_offset = round_up4(l.text_offset + image_bytes);
  l.strtab_offset = l.symtab_offset + kSymbolCount * kSymbolBytes;
  l.shstrtab_offset = l.strtab_offset + kStrtabBytes;
  l.section_headers_offset = round_up4(l.shstrtab_offset + kShstrtabBytes);
  l.file_bytes = l.section_headers_offset + kSectionCount * kSectionHeaderBytes;
  return l;
}

std::vector<uint8_t> make_container(const std::vector<uint8_t>& image, uint32_t load_address) {
  const uint32_t size = uint32_t(image.size());
  const container_layout l = plan_container(size);
  std::vector<uint8_t> out;
  out.reserve(l.file_bytes);

  const uint8_t ident[16] = {0x7f, 'E', 'L', 'F', 1 /* 32-bit */, 2 /* big-endian */, 1 /* version */};
  out.insert(out.end(), ident, ident + sizeof ident);
  append_be16(out, 2);  // executable
  append_be16(out, 8);  // MIPS; flags 0: MIPS I level, no ABI mark
  append_be32(out, 1);
  append_be32(out, load_address);  // entry: startup
  append_be32(out, kElfHeaderBytes);
  append_be32(out, l.section_headers_offset);
  append_be32(out, 0);
  append_be16(out, kElfHeaderBytes);
  append_be16(out, kProgramHeaderBytes);
  append_be16(out, 1);
  append_be16(out, kSectionHeaderBytes);
  append_be16(out, kSectionCount);
  // This index, like kTextIndex and the symbol table's link of 3, depends on the order in which
  // the section headers are appended below.
  append_be16(out, 4);  // .shstrtab

  append_be32(out, 1);  // PT_LOAD
  append_be32(out, l.text_offset);
  append_be32(out, load_address);
  append_be32(out, load_address);
  append_be32(out, size);
  append_be32(out, size);  // nothing to clear: the loader zeroes its own words
  append_be32(out, 5);     // readable, executable
  append_be32(out, kSegmentAlign);

  pad_to(out, l.text_offset);
  out.insert(out.end(), image.begin(), image.end());

  pad_to(out, l.symtab_offset);
  // ELF requires an empty first symbol and all locals ahead of the globals. The two locals here
  // are why the .symtab header gives 2 as its first global.
  append_symbol(out, 0, 0, stb_local, stt_notype, 0);
  append_symbol(out, 0, load_address, stb_local, stt_section, kTextIndex);
  append_symbol(out, name_startup, load_address, stb_global, stt_notype, kTextIndex);
  // The value is a byte count and no address, so it is marked absolute instead of belonging to
  // .text.
  append_symbol(out, name_bin_size, size, stb_global, stt_notype, kShnAbs);
  append_symbol(out, name_bin_start, load_address, stb_global, stt_notype, kTextIndex);
  append_symbol(out, name_bin_end, load_address + size, stb_global, stt_notype, kTextIndex);
  out.insert(out.end(), kStrtab, kStrtab + kStrtabBytes);
  out.insert(out.end(), kShstrtab, kShstrtab + kShstrtabBytes);

  pad_to(out, l.section_headers_offset);
  // name, type, flags, address, offset, size, link, info, alignment, entry size
  append_section_header(out, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // Flags 6 are allocated (2) plus executable (4).
  append_section_header(out, {name_text, 1, 6, load_address, l.text_offset, size, 0, 0, 1, 0});
  append_section_header(out, {name_symtab, 2, 0, 0, l.symtab_offset, kSymbolCount * kSymbolBytes,
                              3 /* .strtab */, 2 /* first global */, 4, kSymbolBytes});
  append_section_header(out, {name_strtab, 3, 0, 0, l.strtab_offset, kStrtabBytes, 0, 0, 1, 0});
  append_section_header(out, {name_shstrtab, 3, 0, 0, l.shstrtab_offset, kShstrtabBytes, 0, 0, 1, 0});
  return out;
}
