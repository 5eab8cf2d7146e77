// A fuzz input for the display layer: an adapter (controller block, modes, DPMI grants) and a
// run plan (frame size, updates, how the run ends). One description of the layout serves the
// decoder, which reads it with FuzzedDataProvider, and the encoder that writes seed inputs,
// so the seeds always decode to the adapters they were made from.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/vpc/config/profile.h"

namespace fuzz {

struct RunPlan {
  std::uint32_t width = 320;
  std::uint32_t height = 200;
  std::uint8_t updates = 2;  // frames presented before the run ends
  bool keystroke = false;    // end by a key press seen by update, else by display_close
  std::uint8_t seed = 0;     // frame content
  bool portable = false;     // the portable converters, as on a CPU without the fast forms
};

struct DisplayCase {
  vpc::AdapterProfile profile;
  RunPlan plan;
};

// Ordinary frames reach 1024x768; a long one is up to this long and at most 2 the other way.
inline constexpr std::uint32_t kWidestFrame = 1024;
inline constexpr std::uint32_t kTallestFrame = 768;
inline constexpr std::uint32_t kLongestFrame = 1u << 18;
inline constexpr std::uint32_t kNarrowSide = 2;
inline constexpr std::uint8_t kMostUpdates = 3;
inline constexpr std::uint8_t kMostModes = 48;
// Video memory is allocated and cleared per run, up to 64 MiB: most inputs stay at 4 MiB or
// less (one 1024x768 32-bit page, or a 640x480 one with a second page).
inline constexpr std::uint16_t kSmallTotalMemory = 64;
inline constexpr std::uint8_t kSizeClasses = 32;

// Reads values in the order the layout names them.
class Decoder {
 public:
  explicit Decoder(FuzzedDataProvider& data) : data_(data) {}
  void flag(bool& value) { value = data_.ConsumeBool(); }
  template <class T>
  void integer(T& value) {
    value = data_.ConsumeIntegral<T>();
  }
  template <class T>
  void range(T& value, T min, T max) {
    value = data_.ConsumeIntegralInRange<T>(min, max);
  }

 private:
  FuzzedDataProvider& data_;
};

// Writes values so that FuzzedDataProvider reads them back: integers are taken from the end
// of the input, most significant byte first, in as many bytes as the range needs.
class Encoder {
 public:
  void flag(bool& value) { consumed_.push_back(value ? 1 : 0); }
  template <class T>
  void integer(T& value) {
    range(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
  }
  template <class T>
  void range(T& value, T min, T max) {
    const std::uint64_t span = static_cast<std::uint64_t>(max) - min;
    const std::uint64_t offset = static_cast<std::uint64_t>(value) - min;
    std::size_t bytes = 0;
    while (bytes < sizeof(T) && (span >> (8 * bytes)) > 0) ++bytes;
    for (std::size_t i = bytes; i-- > 0;) {
      consumed_.push_back(static_cast<std::uint8_t>(offset >> (8 * i)));
    }
  }
  std::vector<std::uint8_t> bytes() const {
    return std::vector<std::uint8_t>(consumed_.rbegin(), consumed_.rend());
  }

 private:
  std::vector<std::uint8_t> consumed_;
};

// A value that is usually the common one costs one flag byte then.
template <class Io, class T>
void usual(Io& io, T& value, T common) {
  bool is_common = value == common;
  io.flag(is_common);
  if (is_common) {
    value = common;
  } else {
    io.integer(value);
  }
}

template <class Io>
void colour(Io& io, vpc::ColourField& field) {
  io.integer(field.mask_size);
  io.integer(field.position);
}

template <class Io>
void mode_layout(Io& io, vpc::ModeProfile& mode) {
  auto number = static_cast<std::uint8_t>(mode.number - 0x100);
  io.integer(number);
  mode.number = static_cast<std::uint16_t>(0x100 + number);
  io.integer(mode.width);
  io.integer(mode.height);
  io.integer(mode.bits_per_pixel);
  usual(io, mode.memory_model, std::uint8_t{6});
  io.integer(mode.bytes_per_scan_line);
  io.integer(mode.image_pages);
  colour(io, mode.red);
  colour(io, mode.green);
  colour(io, mode.blue);
  colour(io, mode.reserved);
  usual(io, mode.attributes, std::uint16_t{0x00BB});
  usual(io, mode.phys_base, std::uint32_t{0xE0000000});
  usual(io, mode.set_status, std::uint16_t{0x004F});
}

template <class Io>
void plan_layout(Io& io, RunPlan& plan) {
  bool long_frame = plan.width > kWidestFrame || plan.height > kTallestFrame;
  io.flag(long_frame);
  if (!long_frame) {
    io.range(plan.width, 0u, kWidestFrame);
    io.range(plan.height, 0u, kTallestFrame);
  } else {
    bool tall = plan.height > plan.width;
    io.flag(tall);
    std::uint32_t long_side = std::max(plan.width, plan.height);
    std::uint32_t short_side = std::min(plan.width, plan.height);
    io.range(long_side, 0u, kLongestFrame);
    io.range(short_side, 0u, kNarrowSide);
    plan.width = tall ? short_side : long_side;
    plan.height = tall ? long_side : short_side;
  }
  io.range(plan.updates, std::uint8_t{0}, kMostUpdates);
  io.flag(plan.keystroke);
  io.integer(plan.seed);
  io.flag(plan.portable);
}

template <class Io>
void case_layout(Io& io, DisplayCase& c) {
  vpc::AdapterProfile& p = c.profile;
  io.flag(p.dpmi.flat_access);
  io.flag(p.dpmi.map_physical);
  io.flag(p.dpmi.free_physical);
  bool has_vbe = p.vbe.has_value();
  io.flag(has_vbe);
  if (has_vbe) {
    if (!p.vbe) p.vbe.emplace();
    vpc::VbeProfile& vbe = *p.vbe;
    usual(io, vbe.version, std::uint16_t{0x0200});
    usual(io, vbe.controller_status, std::uint16_t{0x004F});
    // One size class in kSizeClasses takes any value; the others stay small.
    auto size_class =
        static_cast<std::uint8_t>(vbe.total_memory <= kSmallTotalMemory ? 0 : kSizeClasses - 1);
    io.range(size_class, std::uint8_t{0}, std::uint8_t{kSizeClasses - 1});
    if (size_class != kSizeClasses - 1) {
      io.range(vbe.total_memory, std::uint16_t{0}, kSmallTotalMemory);
    } else {
      io.integer(vbe.total_memory);
    }
    auto count = static_cast<std::uint8_t>(std::min<std::size_t>(vbe.modes.size(), kMostModes));
    io.range(count, std::uint8_t{0}, kMostModes);
    vbe.modes.resize(count);
    for (vpc::ModeProfile& mode : vbe.modes) mode_layout(io, mode);
  } else {
    p.vbe.reset();
  }
  plan_layout(io, c.plan);
}

inline DisplayCase decode_case(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  Decoder decoder(provider);
  DisplayCase c;
  c.profile.name = "fuzz input";
  case_layout(decoder, c);
  return c;
}

inline std::vector<std::uint8_t> encode_case(DisplayCase c) {
  Encoder encoder;
  case_layout(encoder, c);
  return encoder.bytes();
}

}  // namespace fuzz
