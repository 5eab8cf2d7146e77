// "WxH" frame sizes on the command line.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/i386/free_store.h"

namespace common {

struct FrameSize {
  std::uint32_t width;
  std::uint32_t height;
};

// The most pixels a frame may have. The host holds 64 Mi of them (256 MiB); the freestanding
// builds hold the frame in their fixed free store, four bytes a pixel, and nothing else is
// allocated there.
struct FrameLimit {
  std::uint64_t pixels;
  std::string_view expected;  // what a good --size looks like, for the messages
};
inline constexpr FrameLimit kHostFrameLimit{
    64u << 20, "WxH, each at most 65535 and at most 67108864 (64 Mi) pixels in all"};
inline constexpr FrameLimit kFreestandingFrameLimit{
    platform::freestanding::kFreeStoreBytes / 4,
    "WxH, each at most 65535 and at most 2097152 (2 Mi) pixels in all"};
static_assert(kFreestandingFrameLimit.pixels == 2u << 20, "the message names the limit");
inline constexpr FrameLimit kFrameLimit =
    __STDC_HOSTED__ ? kHostFrameLimit : kFreestandingFrameLimit;

// Sizes up to 65535 in each direction and kFrameLimit's pixels in all; the x either case.
inline std::optional<FrameSize> parse_frame_size(std::string_view text) {
  const auto x = text.find_first_of("xX");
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
  if (!width || !height || std::uint64_t{*width} * *height > kFrameLimit.pixels)
    return std::nullopt;
  return FrameSize{*width, *height};
}

inline bool valid_frame_size(std::string_view text) { return parse_frame_size(text).has_value(); }
inline constexpr std::string_view kFrameSizeExpected = kFrameLimit.expected;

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
