// Asking a terminal for the largest sixel image it shows (XTSMGRAPHICS: read the sixel
// geometry), followed by a request for its primary device attributes, which every terminal
// answers: an answer to that without one to the first means the terminal does not say.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vpc::front {

inline constexpr std::string_view kSixelGeometryQuery = "\x1b[?2;1;0S\x1b[c";

struct SixelGeometryAnswer {
  std::optional<int> width;  // the largest image, where the terminal said
  std::optional<int> height;
  bool complete = false;  // the device attributes came: no more answers to wait for
  std::string rest;       // what else arrived meanwhile (keys typed), in order
};

// What the terminal sent back so far, taken apart.
SixelGeometryAnswer read_sixel_geometry_answer(std::string_view bytes);

}  // namespace vpc::front
