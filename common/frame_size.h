// "WxH" frame sizes on the command line.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

namespace common {

struct FrameSize {
  std::uint32_t width;
  std::uint32_t height;
};

// Sizes up to 65535 in each direction and 64 Mi pixels in all.
inline std::optional<FrameSize> parse_frame_size(std::string_view text) {
  const auto x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto number = [](std::string_view digits) -> std::optional<std::uint32_t> {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() ||
        value > 65535) {
      return std::nullopt;
    }
    return value;
  };
  const auto width = number(text.substr(0, x));
  const auto height = number(text.substr(x + 1));
  if (!width || !height || std::uint64_t{*width} * *height > (64u << 20)) return std::nullopt;
  return FrameSize{*width, *height};
}

inline bool valid_frame_size(std::string_view text) { return parse_frame_size(text).has_value(); }
inline constexpr std::string_view kFrameSizeExpected =
    "WxH, each at most 65535 and at most 67108864 (64 Mi) pixels in all";

// The --size option among a program's own arguments (name, then option-value pairs), or the
// default. A bad value is reported on stderr under the program's name and gives nullopt.
inline std::optional<FrameSize> size_option(int argc, char** argv, const char* program,
                                            FrameSize fallback) {
  FrameSize size = fallback;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--size") != 0) continue;
    const auto parsed = parse_frame_size(argv[i + 1]);
    if (!parsed) {
      std::fprintf(stderr, "%s: --size: expected %s, got '%s'\n", program,
                   kFrameSizeExpected.data(), argv[i + 1]);
      return std::nullopt;
    }
    size = *parsed;
  }
  return size;
}

}  // namespace common
