// Small DOS executables for the tests: an MZ stub with a stub-info block, then a COFF image
// with .text, .data and .bss around a few bytes of x86 code, laid out as the DOS toolchain
// lays them out: .text at 10A8h, and each section's file offset (from the COFF header) equal
// to its address. The real stub relies on the latter: it loads a .text stored anywhere else
// from the wrong place (its first double word right, then the COFF header where the code
// should be).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace testing_support {

struct DosImage {
  std::vector<std::uint8_t> text;
  std::vector<std::uint8_t> data;
  std::uint32_t bss_size = 0x100;
  std::uint32_t entry = 0;  // offset in .text
  std::uint32_t minstack = 0x10000;
};

// File offsets in the executable build_executable writes.
struct ExecutableLayout {
  static constexpr std::uint32_t kStub = 0x800;
  static constexpr std::uint32_t kCoff = kStub;
  static constexpr std::uint32_t kOptional = kCoff + 20;
  static constexpr std::uint32_t kSections = kOptional + 28;  // .text, .data, .bss: 40 each
  static constexpr std::uint32_t kTextAddress = 0x10A8;
  static constexpr std::uint32_t kText = kCoff + kTextAddress;  // after the headers, zeroes
};

inline void put16(std::vector<std::byte>& f, std::size_t at, std::uint32_t v) {
  f[at] = std::byte(v & 0xFF);
  f[at + 1] = std::byte((v >> 8) & 0xFF);
}
inline void put32(std::vector<std::byte>& f, std::size_t at, std::uint32_t v) {
  put16(f, at, v & 0xFFFF);
  put16(f, at + 2, v >> 16);
}

inline std::vector<std::byte> build_executable(const DosImage& image) {
  using L = ExecutableLayout;
  const std::uint32_t text_size = static_cast<std::uint32_t>(image.text.size());
  const std::uint32_t data_size = static_cast<std::uint32_t>(image.data.size());
  const std::uint32_t text_address = L::kTextAddress;
  const std::uint32_t data_address = (text_address + text_size + 0x1FF) & ~0x1FFu;
  const std::uint32_t bss_address = (data_address + data_size + 0xF) & ~0xFu;
  std::vector<std::byte> f(L::kCoff + data_address + data_size);

  f[0] = std::byte{'M'};
  f[1] = std::byte{'Z'};
  put16(f, 2, 0);               // bytes in the last page: all 512
  put16(f, 4, L::kStub / 512);  // pages
  const char magic[] = "go32stub, v 2.05";
  std::memcpy(f.data() + 0x200, magic, 16);
  put32(f, 0x210, 84);
  put32(f, 0x214, image.minstack);

  put16(f, L::kCoff, 0x014C);
  put16(f, L::kCoff + 2, 3);
  put16(f, L::kCoff + 16, 28);
  put16(f, L::kCoff + 18, 0x010F);  // relocations stripped, executable, no line numbers or symbols
  put16(f, L::kOptional, 0x010B);
  put32(f, L::kOptional + 4, text_size);
  put32(f, L::kOptional + 8, data_size);
  put32(f, L::kOptional + 12, image.bss_size);
  put32(f, L::kOptional + 16, text_address + image.entry);
  put32(f, L::kOptional + 20, text_address);
  put32(f, L::kOptional + 24, data_address);

  struct Section {
    const char* name;
    std::uint32_t address, size, file_offset, flags;
  };
  const Section sections[] = {{".text", text_address, text_size, text_address, 0x20},
                              {".data", data_address, data_size, data_address, 0x40},
                              {".bss", bss_address, image.bss_size, 0, 0x80}};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t at = L::kSections + 40 * i;
    std::memcpy(f.data() + at, sections[i].name, std::strlen(sections[i].name));
    put32(f, at + 8, sections[i].address);
    put32(f, at + 12, sections[i].address);
    put32(f, at + 16, sections[i].size);
    put32(f, at + 20, sections[i].file_offset);
    put32(f, at + 36, sections[i].flags);
  }
  // An image without data has no pointer to copy from, which memcpy may not be given.
  if (text_size != 0) std::memcpy(f.data() + L::kText, image.text.data(), text_size);
  if (data_size != 0) std::memcpy(f.data() + L::kCoff + data_address, image.data.data(), data_size);
  return f;
}

// x86 code, a few instructions at a time.
struct Code {
  std::vector<std::uint8_t> bytes;
  Code& raw(std::initializer_list<std::uint8_t> b) {
    bytes.insert(bytes.end(), b);
    return *this;
  }
  Code& imm32(std::uint32_t v) {
    return raw({static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)});
  }
  // mov r32, imm32 for eax, ecx, edx, ebx, esp, ebp, esi, edi = 0..7
  Code& mov(int reg, std::uint32_t v) {
    raw({static_cast<std::uint8_t>(0xB8 + reg)});
    return imm32(v);
  }
  Code& int_(std::uint8_t vector) { return raw({0xCD, vector}); }
  Code& exit(std::uint8_t status) { return mov(0, 0x4C00u | status).int_(0x21); }
};

enum Reg { eax, ecx, edx, ebx, esp, ebp, esi, edi };

}  // namespace testing_support
