// Character cells on a terminal: each frame sends only the cells that changed since the last,
// and a colour code only where the colour changes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/vpc/front/terminal.h"
#include "platform/vpc/front/terminal_pixels.h"

namespace vpc::front {

struct Cell {
  char32_t symbol = U' ';
  std::uint32_t foreground = 0;  // 0xRRGGBB with direct colours, else a palette index
  std::uint32_t background = 0;
  bool operator==(const Cell&) const = default;
};

class CellPainter {
 public:
  explicit CellPainter(TerminalColours colours = TerminalColours::direct) : colours_(colours) {}

  // cells holds layout.columns * layout.rows cells, row by row. The first picture, and the
  // first after a change of layout or forget(), clears the terminal first.
  std::string paint(std::span<const Cell> cells, const TerminalLayout& layout);

  // The terminal's contents are no longer what was painted (e.g. after a suspend).
  void forget() { layout_.reset(); }

 private:
  TerminalColours colours_;
  std::optional<TerminalLayout> layout_;
  std::vector<std::optional<Cell>> shown_;
  std::optional<std::uint32_t> foreground_;  // as the terminal has them now
  std::optional<std::uint32_t> background_;
};

// Appends a cell's character in UTF-8.
void append_utf8(std::string& out, char32_t symbol);

}  // namespace vpc::front
