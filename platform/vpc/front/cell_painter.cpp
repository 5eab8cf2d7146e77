/*
 * Builds the escape sequences that bring a terminal from the last painted frame to the next.
 * CellPainter::paint compares each cell with its record of what is shown, then adds a cursor move,
 * a colour change and the character, each only where needed. That record is right only if every
 * returned string reaches the terminal whole and in order.
 */
#include "platform/vpc/front/cell_painter.h"

#include <array>

namespace vpc::front {
namespace {

// Digits come out lowest first and are then copied backwards. Ten places hold the largest 32-bit
// value, and the do loop makes 0 print as "0".
void append_number(std::string& out, unsigned n) {
  std::array<char, 10> digits{};
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (count > 0) out += digits[--count];
}

// One SGR parameter list entry for a colour: foreground, or background when background is set.
void append_colour(std::string& out, TerminalColours colours, bool background,
                   std::uint32_t colour) {
  switch (colours) {
    case TerminalColours::direct:
      out += background ? "48;2;" : "38;2;";
      append_number(out, colour >> 16);
      out += ';';
      append_number(out, (colour >> 8) & 0xFF);
      out += ';';
      append_number(out, colour & 0xFF);
      return;
    case TerminalColours::indexed_256:
      out += background ? "48;5;" : "38;5;";
      append_number(out, colour & 0xFF);
      return;
    case TerminalColours::indexed_16: {
      // Pens 0..7 are the normal colours, 8..15 the bright ones.
      const unsigned pen = colour & 0x0F;
      // Pen 1 gives 31 and pen 9 gives 82 + 9 = 91; as backgrounds they are 41 and 101.
      append_number(out, (pen < 8 ? 30 : 90 - 8) + pen + (background ? 10 : 0));
      return;
    }
  }
}

}  // namespace

// Picks the length by range, then puts six bits in each trailing byte: U+2588 becomes E2 96 88.
void append_utf8(std::string& out, char32_t symbol) {
  const auto c = static_cast<std::uint32_t>(symbol);
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string CellPainter::paint(std::span<const Cell> cells, const TerminalLayout& layout) {
  std::string out;
  // An empty layout_, at the start or after forget(), also differs. The reset sequence drops the
  // terminal's colours, so the remembered ones go too and the first cell sends both.
  if (layout_ != layout) {
    out += "\x1b[0m\x1b[2J";
    foreground_.reset();
    background_.reset();
    layout_ = layout;
    // An empty entry equals no cell, not even a blank one, so the whole screen is sent.
    shown_.assign(static_cast<std::size_t>(layout.columns) * layout.rows, std::nullopt);
  }
  int cursor_row = -1;
  int cursor_column = -1;
  for (int r = 0; r < layout.rows; ++r) {
    for (int c = 0; c < layout.columns; ++c) {
      const std::size_t at = static_cast<std::size_t>(r) * layout.columns + c;
      // Positions past the end of cells are painted as default blanks.
      const Cell& cell = at < cells.size() ? cells[at] : Cell{};
      std::optional<Cell>& shown = shown_[at];
      if (shown == cell) continue;
      shown = cell;
      // The terminal moves its cursor on after each character, so a run of changed neighbours
      // needs one move. A new row always gets its own.
      if (r != cursor_row || c != cursor_column) {
        out += "\x1b[";
        append_number(out, static_cast<unsigned>(layout.top + r + 1));
        out += ';';
        append_number(out, static_cast<unsigned>(layout.left + c + 1));
        out += 'H';
      }
      const bool new_foreground = foreground_ != cell.foreground;
      const bool new_background = background_ != cell.background;
      if (new_foreground || new_background) {
        out += "\x1b[";
        if (new_foreground) append_colour(out, colours_, false, cell.foreground);
        if (new_foreground && new_background) out += ';';
        if (new_background) append_colour(out, colours_, true, cell.background);
        out += 'm';
        foreground_ = cell.foreground;
        background_ = cell.background;
      }
      append_utf8(out, cell.symbol);
      cursor_row = r;
      cursor_column = c + 1;
    }
  }
  return out;
}

}  // namespace vpc::front
