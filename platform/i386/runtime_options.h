// The runtime's own options in a program's command text (--frames N, or --frames=N), taken out
// wherever they stand: the rest is the program's. On a bare PC the text is the multiboot command
// line, the image's name first ("noise.elf"); on DOS it is the PSP's command tail, which has no
// name.
//
// Plain code with fixed storage, built for the host's tests as well.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::freestanding {

class RuntimeOptions {
 public:
  static constexpr std::size_t kTextCapacity = 1024;

  // False for a runtime option without a good value; error() then says why. A text longer
  // than the capacity is cut there.
  bool parse(std::string_view text);
  // The same after the first word, the image's name.
  bool parse_after_name(std::string_view text);

  // The most --frames takes, as on the host: the handshake waits at poll N + 1, which must
  // not wrap to 0.
  static constexpr std::uint64_t kMaxFrames = 0xFFFFFFFF;

  // After frame N the services wait for a key (see FrameHandshake).
  std::optional<std::uint64_t> frames() const { return frames_; }
  // Whether the text named --frames at all, good value or not.
  bool frames_named() const { return frames_named_; }
  // The words that are not the runtime's, one blank between each.
  std::string_view program_text() const { return {program_.data(), program_size_}; }
  std::string_view error() const { return {error_.data(), error_size_}; }

 private:
  bool fail(std::string_view what, std::string_view value);

  std::optional<std::uint64_t> frames_;
  bool frames_named_ = false;
  std::array<char, kTextCapacity> program_{};
  std::size_t program_size_ = 0;
  std::array<char, 160> error_{};
  std::size_t error_size_ = 0;
};

// A decimal number without sign, below 2^64; nullopt for anything else.
std::optional<std::uint64_t> parse_count(std::string_view text);

}  // namespace platform::freestanding
