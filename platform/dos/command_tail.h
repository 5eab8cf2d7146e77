// The command tail DOS keeps in a program's PSP at 80h-FFh: a length byte, then the text typed
// after the program's name (usually from a blank on), ended by a carriage return. Plain code,
// built for the host's tests as well.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace platform::dos {

inline constexpr std::uint32_t kCommandTailOffset = 0x80;
inline constexpr std::size_t kCommandTailSize = 0x80;

// The text: as many bytes as the length byte says, up to the carriage return, and never past
// the PSP's end, whatever the length byte holds.
constexpr std::string_view command_tail_text(std::span<const char, kCommandTailSize> tail) {
  const std::size_t length =
      std::min<std::size_t>(static_cast<unsigned char>(tail[0]), kCommandTailSize - 1);
  const std::string_view text(tail.data() + 1, length);
  return text.substr(0, text.find('\r'));
}

}  // namespace platform::dos
