/*
 * Reads a DOS executable into memory and proves its headers consistent before anything uses them.
 * read_executable collects the bytes under a size cap and hands them to parse_executable, which
 * finds the COFF image behind the MZ stub, matches sections by their flags and cross-checks the
 * two places that describe them. Each check makes the reads and sums after it valid, so their
 * order matters. Failures leave as ExecutableError, so a returned DosExecutable has passed them
 * all. command_tail stands apart and only joins arguments.
 */
#include "platform/vpc/dos/executable.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/vpc/base/file.h"
#include "platform/vpc/base/format.h"

namespace vpc {
namespace {

constexpr std::uint32_t kMzHeaderSize = 28;
constexpr std::uint32_t kMzPage = 512;
constexpr std::uint32_t kCoffHeaderSize = 20;
constexpr std::uint16_t kCoffI386 = 0x014C;
constexpr std::uint16_t kCoffExecutable = 0x0002;  // F_EXEC
constexpr std::uint16_t kOptionalHeaderSize = 28;
constexpr std::uint16_t kOptionalMagic = 0x010B;  // demand-paged executable
constexpr std::uint32_t kSectionHeaderSize = 40;
// Compared with the whole flags word, so a section with any further bit set is refused rather than
// loaded as its nearest kind.
constexpr std::uint32_t kText = 0x20, kData = 0x40, kBss = 0x80;
constexpr char kStubInfoMagic[] = "go32stub";
// What build/dos/DPMIHOST.EXE carries where a resident copy is recognised
// (platform/dpmihost/resident.inc): a 16-bit DOS program with no 32-bit image to run.
constexpr std::string_view kOurHostSignature = "DPMIHOST 0.9";

// Reads little-endian values byte by byte, so neither alignment nor the host's byte order matters.
// It checks no bounds: the caller must first have compared the offset with the file size. It views
// the vector's storage and owns nothing.
struct Reader {
  std::span<const std::byte> file;
  std::uint32_t u16(std::uint32_t at) const {
    return std::to_integer<std::uint32_t>(file[at]) | std::to_integer<std::uint32_t>(file[at + 1])
                                                          << 8;
  }
  // Bytes 34 12 78 56 give 1234h and 5678h, joined as 56781234h.
  std::uint32_t u32(std::uint32_t at) const { return u16(at) | u16(at + 2) << 16; }
};

// Searches the whole file, so a match alone does not prove much; parse_executable asks only once
// it has found no i386 COFF image.
bool is_our_dpmi_host(std::span<const std::byte> file) {
  const auto* bytes = reinterpret_cast<const char*>(file.data());
  return std::string_view(bytes, file.size()).find(kOurHostSignature) != std::string_view::npos;
}

// The field may fill all its bytes without a terminator, so the loop ends at a zero or at the
// span's end. Unprintable bytes become '?' because the name goes into one-line error messages.
std::string section_name(std::span<const std::byte> raw) {
  std::string name;
  for (std::byte b : raw) {
    const auto c = std::to_integer<unsigned char>(b);
    if (c == 0) break;
    name += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  }
  return name;
}

}  // namespace

DosExecutable parse_executable(std::vector<std::byte> file, std::string name) {
  // Builds the exception and leaves the throw to the caller. It refers to name, which must
  // therefore not be moved away until the last check is done.
  const auto fail = [&](const std::string& what) -> ExecutableError {
    return ExecutableError(name + ": " + what);
  };
  const auto size = static_cast<std::uint64_t>(file.size());
  const Reader r{file};
  if (size < kMzHeaderSize) {
    throw fail("too short for an MZ header (" + std::to_string(size) + " bytes)");
  }
  if (file[0] != std::byte{'M'} || file[1] != std::byte{'Z'}) {
    throw fail("not a DOS executable (no MZ signature)");
  }
  const std::uint32_t last_page = r.u16(2), pages = r.u16(4);
  // With at least one page and a last page below 512, the subtraction that follows cannot go below
  // zero.
  if (pages == 0 || last_page >= kMzPage) {
    throw fail("the MZ header gives an impossible stub size (" + std::to_string(pages) +
               " pages, " + std::to_string(last_page) + " bytes in the last)");
  }
  // A last-page count of 0 means that page is full: 4 pages and 0 give 2048 bytes, while 5 pages
  // and 84 give 2560 - 428 = 2132.
  const std::uint32_t stub = pages * kMzPage - (last_page != 0 ? kMzPage - last_page : 0);
  // The size test comes first, so the magic is read only when a whole COFF header lies in the
  // file. Both conditions are tested again below to give each its own message.
  const bool no_coff = stub + std::uint64_t{kCoffHeaderSize} > size || r.u16(stub) != kCoffI386;
  if (no_coff && is_our_dpmi_host(file)) {
    throw fail(
        "this is DPMIHOST, the DPMI host 32-bit programs need on a real DOS (DOSBox, a DOS PC); "
        "dosrun has a DPMI host of its own: give it the program itself, e.g. dosrun NOISE.EXE");
  }
  if (stub + std::uint64_t{kCoffHeaderSize} > size) {
    throw fail("no COFF image after the " + std::to_string(stub) + "-byte stub (the file has " +
               std::to_string(size) + " bytes)");
  }
  if (r.u16(stub) != kCoffI386) {
    throw fail("the image after the stub is not i386 COFF (magic " + hex(r.u16(stub), 4) + "h)");
  }
  const std::uint32_t section_count = r.u16(stub + 2);
  const std::uint32_t optional_size = r.u16(stub + 16);
  const std::uint32_t flags = r.u16(stub + 18);
  if ((flags & kCoffExecutable) == 0) throw fail("the COFF image is not marked executable");
  // The section table's position and the fixed offsets read from this header both rest on this
  // exact size.
  if (optional_size != kOptionalHeaderSize) {
    throw fail("the COFF optional header has " + std::to_string(optional_size) + " bytes, not 28");
  }
  const std::uint32_t optional = stub + kCoffHeaderSize;
  const std::uint32_t table = optional + kOptionalHeaderSize;
  // Once this holds, every header field read below lies inside the file. The 64-bit product keeps
  // the sum from wrapping.
  if (table + std::uint64_t{section_count} * kSectionHeaderSize > size) {
    throw fail("the section table (" + std::to_string(section_count) +
               " sections) runs past the end of the file");
  }
  if (r.u16(optional) != kOptionalMagic) {
    throw fail("the COFF optional header's magic is " + hex(r.u16(optional), 4) + "h, not 010Bh");
  }

  DosExecutable exe;
  exe.stub_size = stub;
  exe.entry = r.u32(optional + 16);
  std::optional<ExecutableSection> text, data, bss;
  std::uint32_t text_pointer = 0;  // .text's file offset from the COFF header
  for (std::uint32_t i = 0; i < section_count; ++i) {
    const std::uint32_t at = table + i * kSectionHeaderSize;
    ExecutableSection s;
    s.name = section_name(std::span(file).subspan(at, 8));
    s.address = r.u32(at + 12);
    s.size = r.u32(at + 16);
    const std::uint32_t kind = r.u32(at + 36);
    // The flags choose the slot, whatever the section is called, and the sections may stand in any
    // order in the table.
    std::optional<ExecutableSection>* slot = kind == kText   ? &text
                                             : kind == kData ? &data
                                             : kind == kBss  ? &bss
                                                             : nullptr;
    if (slot == nullptr) {
      throw fail("section " + std::to_string(i + 1) + " '" + s.name + "' has flags " +
                 hex(kind, 8) + "h; only .text, .data and .bss are loaded");
    }
    if (*slot) throw fail("more than one section of the kind of '" + s.name + "'");
    // Added in 64 bits, since address FFFFFFF0h with size 20h would wrap to 10h and pass. After
    // this check, address + size fits in 32 bits, which the overlap, image_end and entry sums
    // below rely on.
    if (std::uint64_t{s.address} + s.size > DosExecutable::kMaxImage) {
      throw fail("section " + s.name + " (" + hex(s.address, 8) + "h, " + std::to_string(s.size) +
                 " bytes) does not fit in the " + std::to_string(DosExecutable::kMaxImage >> 20) +
                 " MiB the loader gives a program");
    }
    s.zeroed = kind == kBss;
    if (!s.zeroed) {
      // Section pointers count from the COFF header, so the stub is added: pointer D0h behind an
      // 800h-byte stub is file offset 8D0h.
      const std::uint64_t start = std::uint64_t{stub} + r.u32(at + 20);
      if (start + s.size > size) {
        // The sum can exceed 32 bits; it is clamped for the message only.
        throw fail("section " + s.name + " (" + std::to_string(s.size) + " bytes at file offset " +
                   hex(static_cast<std::uint32_t>(std::min<std::uint64_t>(start, 0xFFFFFFFF)), 8) +
                   "h) runs past the end of the file");
      }
      s.file_offset = static_cast<std::uint32_t>(start);
    }
    if (slot == &text) text_pointer = r.u32(at + 20);
    *slot = s;
  }
  // A section of size 0 still counts as present; what matters is that all three optionals hold a
  // value before they are dereferenced below.
  if (!text) throw fail("no .text section");
  if (!data) throw fail("no .data section");
  if (!bss) throw fail("no .bss section");
  // The DOS linker stores .text at the file offset its address names, and the stub loads it
  // from there: stored anywhere else, other bytes would run under the stub.
  if (text_pointer != text->address) {
    throw fail(".text is stored at file offset " + hex(text_pointer, 8) +
               "h from the COFF header, not at its address " + hex(text->address, 8) +
               "h: the DOS stub would load other bytes in its place");
  }
  // The order is fixed here, whatever order the file's table had.
  exe.sections = {*text, *data, *bss};

  // The stub loads from the optional header: it must say what the section table says.
  const std::uint32_t said[] = {r.u32(optional + 4), r.u32(optional + 8), r.u32(optional + 12),
                                r.u32(optional + 20), r.u32(optional + 24)};
  // Entries pair by index with said and what; a change to one array needs the same change in the
  // others.
  const std::uint32_t table_says[] = {text->size, data->size, bss->size, text->address,
                                      data->address};
  const char* what[] = {".text size", ".data size", ".bss size", ".text address", ".data address"};
  for (std::size_t i = 0; i < std::size(said); ++i) {
    if (said[i] != table_says[i]) {
      throw fail(std::string("the optional header's ") + what[i] + " (" + hex(said[i], 8) +
                 "h) differs from the section table's (" + hex(table_says[i], 8) + "h)");
    }
  }
  for (std::size_t i = 0; i < exe.sections.size(); ++i) {
    for (std::size_t j = i + 1; j < exe.sections.size(); ++j) {
      const ExecutableSection& a = exe.sections[i];
      const ExecutableSection& b = exe.sections[j];
      // Ranges exclude their end: 1000h with size 800h and a neighbour at 1800h touch but do not
      // overlap. Empty sections occupy nothing and are skipped.
      if (a.size != 0 && b.size != 0 && a.address < b.address + b.size &&
          b.address < a.address + a.size) {
        throw fail("sections " + a.name + " and " + b.name + " overlap");
      }
    }
    exe.image_end = std::max(exe.image_end, exe.sections[i].address + exe.sections[i].size);
  }
  // The end itself is refused, so an empty .text fails here for every entry point.
  if (exe.entry < text->address || exe.entry >= text->address + text->size) {
    throw fail("the entry point " + hex(exe.entry, 8) + "h is outside .text (" +
               hex(text->address, 8) + "h-" + hex(text->address + text->size, 8) + "h)");
  }
  // The stub must reach 512 + 84 = 596 bytes, so that neither the comparison nor the copy runs
  // into the COFF image. The magic is compared without its terminating zero. A stub without the
  // block is no error: stub_info just stays empty.
  if (stub >= DosExecutable::kStubInfoOffset + DosExecutable::kStubInfoSize &&
      std::equal(std::begin(kStubInfoMagic), std::end(kStubInfoMagic) - 1,
                 file.begin() + DosExecutable::kStubInfoOffset,
                 [](char c, std::byte b) { return std::byte(c) == b; })) {
    std::array<std::byte, DosExecutable::kStubInfoSize> info;
    std::copy_n(file.begin() + DosExecutable::kStubInfoOffset, info.size(), info.begin());
    exe.stub_info = info;
  }
  // Moved only now, because fail reads name and r reads file until the last check.
  exe.name = std::move(name);
  exe.file = std::move(file);
  return exe;
}

// The arguments "a" and "b" give " a b", and none give an empty tail. The leading blanks count
// towards the limit, so a single argument may have at most 125 characters. Nothing is quoted: an
// argument containing a blank looks like two.
std::string command_tail(const std::string& name, const std::vector<std::string>& arguments) {
  std::string tail;
  for (const std::string& a : arguments) tail += " " + a;
  if (tail.size() > kCommandTailMax) {
    throw ExecutableError(name + ": the arguments make a command tail of " +
                          std::to_string(tail.size()) + " characters; DOS carries at most 126");
  }
  return tail;
}

DosExecutable read_executable(const std::string& path) {
  // Sections, stub and headers of a program the loader takes fit in far less; a longer file
  // (or a device that never ends) is refused without reading it all.
  constexpr std::size_t kMaxFile = std::size_t{DosExecutable::kMaxImage} * 2;
  // Reads errno when called, so it must run right after the failing call.
  const auto failure = [&] {
    return ExecutableError(path + ": cannot read: " + std::strerror(errno));
  };
  errno = 0;
  const File in = open_to_read(path);
  if (!in) throw failure();
  std::vector<std::byte> file;
  std::array<std::byte, 1 << 16> chunk;
  // fread returns 0 both at the end and on an error; the ferror test after the loop tells them
  // apart, or a partly read file would be parsed as a complete one.
  while (const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), in.get())) {
    file.insert(file.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    // Tested after each chunk, so at most one 64 KiB chunk beyond the limit is ever held.
    if (file.size() > kMaxFile) {
      throw ExecutableError(path + ": longer than the " + std::to_string(kMaxFile >> 20) +
                            " MiB an executable the loader takes may be");
    }
  }
  if (std::ferror(in.get())) throw failure();
  return parse_executable(std::move(file), path);
}

}  // namespace vpc
