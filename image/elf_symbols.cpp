/*
 * Parses the linked loader's ELF32 tables by hand and keeps only name-to-number maps.
 * read_elf_contents checks the file header, gathers the section headers, then walks them,
 * resolving names through string_at and symbols through the string table their section links to.
 * The accessors turn a missing name into an image_error, so a caller never works with a default 0.
 */
#include "elf_symbols.h"

#include "byte_order.h"
#include "image_error.h"

namespace {

constexpr uint32_t kSymtab = 2;
constexpr uint8_t kFunction = 2;  // symbol type
constexpr uint16_t kUndefinedSection = 0;

struct section_header {
  uint32_t name, type, offset, size, link, entry_size;
};

// Every read is checked against the file, so a damaged file is an error and no crash.
const uint8_t* at(const std::vector<uint8_t>& elf, uint64_t offset, uint64_t bytes) {
  // The sum is 64-bit: a 32-bit offset near 4 GiB plus a length cannot wrap round and pass the
  // test.
  if (offset + bytes > elf.size()) throw image_error("the linked loader is truncated or damaged");
  return elf.data() + offset;
}

std::string string_at(const std::vector<uint8_t>& elf, const section_header& table, uint32_t offset) {
  std::string s;
  // `offset` counts from the table's start, so one at or past its size skips the loop and throws
  // as well.
  for (uint32_t i = offset; i < table.size; ++i) {
    char c = char(*at(elf, uint64_t(table.offset) + i, 1));
    if (c == '\0') return s;
    s += c;
  }
  throw image_error("the linked loader has a name that runs past its string table");
}

}  // namespace

uint32_t elf_contents::section(const std::string& name) const {
  auto it = section_bytes.find(name);
  if (it == section_bytes.end()) throw image_error("the linked loader has no section " + name);
  return it->second;
}

uint32_t elf_contents::symbol(const std::string& name) const {
  auto it = symbols.find(name);
  if (it == symbols.end()) throw image_error("the linked loader has no symbol " + name);
  return it->second;
}

elf_contents read_elf_contents(const std::vector<uint8_t>& elf) {
  const uint8_t* h = at(elf, 0, 52);
  if (h[0] != 0x7f || h[1] != 'E' || h[2] != 'L' || h[3] != 'F' || h[4] != 1 || h[5] != 2)
    throw image_error("the linked loader is not a 32-bit big-endian ELF file");
  const uint32_t sh_offset = load_be32(h + 32);
  const uint32_t sh_size = load_be16(h + 46);
  const uint32_t sh_count = load_be16(h + 48);
  const uint32_t names_index = load_be16(h + 50);
  // The reads below take 40 bytes per header but step by sh_size, so larger entries are accepted.
  // A count of 0 fails here too, since no index is below it.
  if (sh_size < 40 || names_index >= sh_count) throw image_error("the linked loader has bad section headers");

  // All headers are collected before a name is looked up, because the name table or a linked
  // string table may come later in the file.
  std::vector<section_header> sections;
  for (uint32_t i = 0; i < sh_count; ++i) {
    const uint8_t* s = at(elf, sh_offset + uint64_t(i) * sh_size, 40);
    sections.push_back({load_be32(s), load_be32(s + 4), load_be32(s + 16), load_be32(s + 20),
                        load_be32(s + 24), load_be32(s + 36)});
  }

  elf_contents c;
  for (const section_header& s : sections) {
    c.section_bytes[string_at(elf, sections[names_index], s.name)] = s.size;
    if (s.type != kSymtab) continue;
    // Refusing small entries also rules out 0, with which the loop below would never advance.
    if (s.entry_size < 16 || s.link >= sh_count) throw image_error("the linked loader has a bad symbol table");
    for (uint32_t off = 0; off + s.entry_size <= s.size; off += s.entry_size) {
      const uint8_t* sym = at(elf, uint64_t(s.offset) + off, 16);
      std::string name = string_at(elf, sections[s.link], load_be32(sym));
      // An undefined symbol has no value, only a name the link could not resolve.
      if (name.empty() || load_be16(sym + 14) == kUndefinedSection) continue;
      c.symbols[name] = load_be32(sym + 4);
      const uint32_t bytes = load_be32(sym + 8);
      // The low four bits hold the type, the high four the binding: 0x12 is a global function.
      if ((sym[12] & 0xf) == kFunction && bytes != 0) c.function_bytes[name] = bytes;
    }
  }
  return c;
}
