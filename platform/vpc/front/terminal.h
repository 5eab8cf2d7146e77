// The terminal front-end's picture: half-block characters, each cell two pixels tall, so that
// with cells about twice as tall as wide the pixels come out about square.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/vpc/base/image.h"

namespace vpc::front {

// Where the 4:3 picture goes on a terminal, in character cells from the top left (0-based).
struct TerminalLayout {
  int left = 0;
  int top = 0;
  int columns = 0;
  int rows = 0;
  bool operator==(const TerminalLayout&) const = default;
};

TerminalLayout terminal_layout(int columns, int rows);

// Turns screen images into the bytes that update the terminal: only the cells that changed
// since the last picture, and a colour code only where the colour changes.
class TerminalPainter {
 public:
  // The first picture, and the first after a change of layout, clears the terminal first.
  std::string paint(const Image& image, const TerminalLayout& layout);

 private:
  struct Cell {
    std::uint32_t upper = 0;  // 0xRRGGBB
    std::uint32_t lower = 0;
    bool operator==(const Cell&) const = default;
  };

  std::optional<TerminalLayout> layout_;
  std::vector<Cell> cells_;
  std::optional<std::uint32_t> foreground_;  // as the terminal has them now
  std::optional<std::uint32_t> background_;
};

}  // namespace vpc::front
