// The multiboot command line: the image's name as the loader puts it first ("noise.elf"),
// the runtime's own options (--frames N), and the rest, which is the program's, as a DOS
// command tail is.
//
// Plain code with fixed storage, built for the host's tests as well.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pc {

class BootCommandLine {
 public:
  static constexpr std::size_t kTextCapacity = 1024;

  // False for a runtime option without a good value; error() then says why. A text longer
  // than the capacity is cut there.
  bool parse(std::string_view text);

  // After frame N the services wait for a key (see PcServices::wait_after_frames).
  std::optional<std::uint64_t> frames() const { return frames_; }
  // The words after the image's name that are not the runtime's, one blank between each.
  std::string_view program_text() const { return {program_.data(), program_size_}; }
  std::string_view error() const { return {error_.data(), error_size_}; }

 private:
  bool fail(std::string_view what, std::string_view value);

  std::optional<std::uint64_t> frames_;
  std::array<char, kTextCapacity> program_{};
  std::size_t program_size_ = 0;
  std::array<char, 160> error_{};
  std::size_t error_size_ = 0;
};

// A decimal number without sign, below 2^64; nullopt for anything else.
std::optional<std::uint64_t> parse_count(std::string_view text);

}  // namespace pc
