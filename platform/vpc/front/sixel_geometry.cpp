#include "platform/vpc/front/sixel_geometry.h"

#include <charconv>
#include <vector>

namespace vpc::front {
namespace {

// The numbers of "a;b;c", or none if anything else is there.
std::optional<std::vector<int>> numbers(std::string_view text) {
  std::vector<int> values;
  while (true) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{}) return std::nullopt;
    values.push_back(value);
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    if (text.empty()) return values;
    if (text.front() != ';') return std::nullopt;
    text.remove_prefix(1);
  }
}

}  // namespace

SixelGeometryAnswer read_sixel_geometry_answer(std::string_view bytes) {
  SixelGeometryAnswer answer;
  while (!bytes.empty()) {
    // An answer is CSI ? parameters and a final byte: S for the geometry, c for the attributes.
    if (bytes.starts_with("\x1b[?")) {
      const auto final_at = bytes.find_first_not_of("0123456789;", 3);
      if (final_at == std::string_view::npos) {
        return answer;  // cut off: the rest is still on its way
      }
      const std::string_view parameters = bytes.substr(3, final_at - 3);
      const char final_byte = bytes[final_at];
      if (final_byte == 'S' || final_byte == 'c') {
        if (final_byte == 'c') answer.complete = true;
        const auto values = numbers(parameters);
        // 2 (sixels); 0 (success); width; height.
        if (final_byte == 'S' && values && values->size() == 4 && (*values)[0] == 2 &&
            (*values)[1] == 0 && (*values)[2] > 0 && (*values)[3] > 0) {
          answer.width = (*values)[2];
          answer.height = (*values)[3];
        }
        bytes.remove_prefix(final_at + 1);
        continue;
      }
    }
    answer.rest += bytes.front();
    bytes.remove_prefix(1);
  }
  return answer;
}

}  // namespace vpc::front
