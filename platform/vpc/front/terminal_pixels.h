// How the terminal front-end draws the screen: as an image where the terminal speaks a graphics
// protocol, in character cells elsewhere; and which colour codes its cells may use.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace vpc {

enum class TerminalPixels { automatic, kitty, sixel, iterm, symbols, halfblocks };

inline constexpr std::array<std::string_view, 6> kTerminalPixelsNames{
    "auto", "kitty", "sixel", "iterm", "symbols", "halfblocks"};

constexpr std::string_view terminal_pixels_name(TerminalPixels pixels) {
  return kTerminalPixelsNames[static_cast<std::size_t>(pixels)];
}

constexpr std::optional<TerminalPixels> terminal_pixels_named(std::string_view name) {
  for (std::size_t i = 0; i < kTerminalPixelsNames.size(); ++i) {
    if (kTerminalPixelsNames[i] == name) return static_cast<TerminalPixels>(i);
  }
  return std::nullopt;
}

enum class TerminalColours { direct, indexed_256, indexed_16 };

struct TerminalKind {
  TerminalPixels pixels = TerminalPixels::symbols;  // never automatic
  TerminalColours colours = TerminalColours::direct;
  bool operator==(const TerminalKind&) const = default;
};

// What the terminal described by an environment (NAME=VALUE strings, null-terminated, as
// environ) can show, from the terminal database: kitty graphics, iTerm2 images, sixels, in that
// order of preference, else symbols; 24-bit colour (where the database says so or COLORTERM
// is truecolor or 24bit), else 256 colours, else 16.
TerminalKind detect_terminal(char** environment);

}  // namespace vpc
