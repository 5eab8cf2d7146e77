// A 32-bit DOS executable as a DPMI program's stub loads it: an MZ stub, then a COFF image
// (i386, executable, a.out-style optional header) with a .text, a .data and a .bss section
// placed at their addresses in the program's memory block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace vpc {

// A file that is not such an executable; what() names the file and what is wrong.
class ExecutableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ExecutableSection {
  std::string name;
  std::uint32_t address = 0;  // offset in the program's block
  std::uint32_t size = 0;
  std::uint32_t file_offset = 0;  // of its bytes in the file; .bss has none
  bool zeroed = false;            // .bss
};

struct DosExecutable {
  // The loader gives a program at most this much memory for its sections.
  static constexpr std::uint32_t kMaxImage = 64u << 20;
  static constexpr std::size_t kStubInfoSize = 84;
  static constexpr std::uint32_t kStubInfoOffset = 0x200;

  std::string name;  // as the user gave it
  std::vector<std::byte> file;
  std::uint32_t stub_size = 0;
  std::uint32_t entry = 0;
  std::vector<ExecutableSection> sections;  // .text, .data, .bss
  std::uint32_t image_end = 0;              // the end of the highest section
  // The stub's own stub-info block, when the stub carries one (file offset 200h).
  std::optional<std::array<std::byte, kStubInfoSize>> stub_info;

  std::span<const std::byte> bytes_of(const ExecutableSection& s) const {
    return std::span(file).subspan(s.file_offset, s.zeroed ? 0 : s.size);
  }
};

// Checks every header and offset; throws ExecutableError.
DosExecutable parse_executable(std::vector<std::byte> file, std::string name);
// The command tail DOS passes in the PSP for these arguments: each after a blank, at most
// kCommandTailMax characters, or an ExecutableError naming the program.
inline constexpr std::size_t kCommandTailMax = 126;
std::string command_tail(const std::string& name, const std::vector<std::string>& arguments);

// Reads the file too; a file that cannot be read is an ExecutableError as well.
DosExecutable read_executable(const std::string& path);

}  // namespace vpc
