// Readers for the two files the DOS target writes: the program's ELF image and the DOS
// executable (an MZ stub, then a COFF image), each reduced to what the tests compare.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace dos_image {

using Bytes = std::vector<std::uint8_t>;

// The whole file is held in memory so that the readers below can index it by file offset. Binary
// mode keeps bytes such as CR LF untranslated. A file that opens but is empty comes back as an
// empty vector, and the readers then throw at their first read.
inline Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path + " (the dos preset builds it)");
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Reads a little-endian number of at most four bytes, taking the highest byte first and shifting
// it up. With size 2 the bytes 4C 01 give 01, then 014C.
inline std::uint32_t le(const Bytes& b, std::size_t at, int size) {
  if (at + size > b.size()) throw std::runtime_error("read past the end at " + std::to_string(at));
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = v << 8 | b[at + i];
  return v;
}

// Reads a fixed-width field and cuts it at the first NUL. An eight-byte COFF name that fills its
// field has no NUL, so find gives npos and substr keeps all eight characters.
inline std::string text(const Bytes& b, std::size_t at, std::size_t size) {
  if (at + size > b.size()) throw std::runtime_error("read past the end at " + std::to_string(at));
  std::string s(reinterpret_cast<const char*>(b.data() + at), size);
  return s.substr(0, s.find('\0'));
}

struct Section {
  std::string name;
  std::uint32_t address;
  std::uint32_t size;
  std::uint32_t file_offset;  // from the start of the file
  // COFF section flags when read_exe fills this in, but the ELF section type when read_elf does,
  // so the two are not comparable.
  std::uint32_t flags;
  // False for a section that only takes up memory; its file_offset then points at no content.
  bool has_bytes;
};

struct ElfImage {
  std::uint32_t entry;
  std::vector<Section> sections;  // the allocated ones
};

inline ElfImage read_elf(const Bytes& b) {
  if (text(b, 1, 3) != "ELF" || b.at(4) != 1 || b.at(5) != 1) {
    throw std::runtime_error("not a 32-bit little-endian ELF file");
  }
  constexpr std::uint32_t kAlloc = 0x2, kNoBits = 8;
  ElfImage image{le(b, 0x18, 4), {}};
  const std::uint32_t shoff = le(b, 0x20, 4), shentsize = le(b, 0x2E, 2), shnum = le(b, 0x30, 2);
  // The section header at the index stored at 0x32 belongs to the table of section names, and its
  // field at 0x10 is that table's file offset.
  const std::uint32_t strtab = le(b, shoff + le(b, 0x32, 2) * shentsize + 0x10, 4);
  for (std::uint32_t i = 0; i < shnum; ++i) {
    const std::size_t h = shoff + i * shentsize;
    if ((le(b, h + 8, 4) & kAlloc) == 0) continue;
    const std::uint32_t type = le(b, h + 4, 4);
    // An ELF header stores the offset (0x10) before the size (0x14), while Section wants the size
    // first, hence the swapped reads.
    image.sections.push_back({text(b, strtab + le(b, h, 4), 64), le(b, h + 0xC, 4),
                              le(b, h + 0x14, 4), le(b, h + 0x10, 4), type, type != kNoBits});
  }
  return image;
}

struct DosExecutable {
  std::uint32_t stub_size;
  std::uint32_t coff;  // file offset of the COFF header
  std::uint16_t coff_magic;
  std::uint16_t coff_flags;
  std::uint16_t optional_header_size;
  std::uint16_t aout_magic;
  std::uint32_t tsize, dsize, bsize, entry, text_start, data_start;
  std::vector<Section> sections;
};

inline DosExecutable read_exe(const Bytes& b) {
  if (text(b, 0, 2) != "MZ") throw std::runtime_error("no MZ signature");
  DosExecutable x{};
  const std::uint32_t pages = le(b, 2 + 2, 2), last = le(b, 2, 2);
  // The header counts 512-byte pages and the bytes used in the last one, where 0 means a full
  // page. Four pages with last 0 give 2048; five with last 16 give 4 * 512 + 16 = 2064.
  x.stub_size = last == 0 ? pages * 512 : (pages - 1) * 512 + last;
  x.coff = x.stub_size;
  x.coff_magic = le(b, x.coff, 2);
  const std::uint32_t count = le(b, x.coff + 2, 2);
  x.optional_header_size = le(b, x.coff + 16, 2);
  x.coff_flags = le(b, x.coff + 18, 2);
  const std::uint32_t aout = x.coff + 20;
  x.aout_magic = le(b, aout, 2);
  x.tsize = le(b, aout + 4, 4);
  x.dsize = le(b, aout + 8, 4);
  x.bsize = le(b, aout + 12, 4);
  x.entry = le(b, aout + 16, 4);
  x.text_start = le(b, aout + 20, 4);
  x.data_start = le(b, aout + 24, 4);
  constexpr std::uint32_t kBss = 0x80;
  for (std::uint32_t i = 0; i < count; ++i) {
    // The section headers, 40 bytes each, follow the optional header, whose length is taken from
    // the file. With a 2048-byte stub and 28 bytes of optional header they start at 2096, 2136 and
    // 2176.
    const std::uint32_t h = aout + x.optional_header_size + i * 40;
    const std::uint32_t flags = le(b, h + 36, 4);
    x.sections.push_back({text(b, h, 8), le(b, h + 12, 4), le(b, h + 16, 4),
                          x.stub_size + le(b, h + 20, 4), flags, (flags & kBss) == 0});
  }
  return x;
}

}  // namespace dos_image
