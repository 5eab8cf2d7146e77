// Where the terminal front-end's picture goes when the terminal does not say how large its
// cells are: cells taken as twice as tall as wide.
#pragma once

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

}  // namespace vpc::front
