// What an emulator's screen must show after frame N of a bare-PC program: the frames as the
// programs draw them, placed as the display layer places them in the mode it should choose,
// compared pixel by pixel with a screenshot.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "demo/noise.h"
#include "fallback_screen.h"
#include "png_reader.h"

namespace pc_screens {

using testing_support::fallback_grey_level;
using testing_support::PngFile;

struct Size {
  std::uint32_t width;
  std::uint32_t height;
};

// What a screen pixel holds: 8 bits a channel; 5:6:5, widened to 8 bits; a DAC entry's 6 bits
// (mode 13h), compared at those 6 bits, since emulators widen them to 8 each their own way;
// or a DAC entry's 6 bits widened as the virtual PC does, 4v + v / 16, compared whole.
enum class Pixels { rgb888, rgb565, dac, dac_widened };

// A run to check: the program, its frame (noise's is 320 x 200) and the number of frames
// presented; the mode the display layer should set, in which the image is centred and which
// each page fills, its page count (1 when a second page does not fit the video memory) and
// its pixels.
struct ScreenModel {
  std::string program;  // noise or testcard
  Size frame;
  std::uint32_t frames;
  Size mode;
  std::uint32_t pages;
  Pixels pixels;
};

using Frame = std::vector<std::uint32_t>;

// Frames 1..n of the program, as it draws them.
inline std::vector<Frame> program_frames(const ScreenModel& c) {
  std::vector<Frame> frames;
  std::uint32_t seed = demo::kInitialSeed;
  for (std::uint32_t n = 1; n <= c.frames; ++n) {
    Frame f(std::size_t{c.frame.width} * c.frame.height);
    if (c.program == "noise") {
      demo::generate_noise_portable(f, seed);
    } else {
      for (std::uint32_t y = 0; y < c.frame.height; ++y) {
        for (std::uint32_t x = 0; x < c.frame.width; ++x) {
          f[std::size_t{y} * c.frame.width + x] =
              (((x + n) & 0xFF) << 16) | ((y & 0xFF) << 8) | ((x ^ y) & 0xFF);
        }
      }
    }
    frames.push_back(std::move(f));
  }
  return frames;
}

struct Rgb {
  std::uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

inline Rgb pixel_of(const PngFile& png, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &png.rgb[(std::size_t{y} * png.width + x) * 3];
  return {p[0], p[1], p[2]};
}

// A direct-colour screen: the pages follow one another, each mode.height lines of the mode's
// pitch, frame k on page k AND 1 (page 0 only with one page), the image centred in the mode;
// the screen shows the video memory from the start of the page of frame n on. Everything the
// frames do not cover is black, as the mode set cleared it.
inline Rgb expected_direct(const ScreenModel& c, const std::vector<Frame>& frames, std::uint32_t x,
                           std::uint32_t y) {
  const std::uint32_t n = c.frames;
  const std::uint32_t shown = c.pages == 1 ? 0 : n & 1;
  const std::uint32_t line = shown * c.mode.height + y;
  const std::uint32_t page = line / c.mode.height;
  // The last frame written there.
  const std::uint32_t k = c.pages == 1 ? (page == 0 ? n : 0) : (page == shown ? n : n - 1);
  if (page > 1 || k == 0) return {0, 0, 0};
  const std::uint32_t left = (c.mode.width - c.frame.width) / 2;
  const std::uint32_t top = (c.mode.height - c.frame.height) / 2;
  const std::uint32_t row = line % c.mode.height;
  if (x < left || x >= left + c.frame.width || row < top || row >= top + c.frame.height) {
    return {0, 0, 0};
  }
  const std::uint32_t v = frames[k - 1][std::size_t{row - top} * c.frame.width + (x - left)];
  return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

// The bits of each channel that the mode's pixels hold.
inline Rgb significant(Rgb c, Pixels pixels) {
  switch (pixels) {
    case Pixels::rgb888:
    case Pixels::dac_widened: return c;
    case Pixels::rgb565:
      return {static_cast<std::uint8_t>(c.r >> 3), static_cast<std::uint8_t>(c.g >> 2),
              static_cast<std::uint8_t>(c.b >> 3)};
    case Pixels::dac:
      return {static_cast<std::uint8_t>(c.r >> 2), static_cast<std::uint8_t>(c.g >> 2),
              static_cast<std::uint8_t>(c.b >> 2)};
  }
  return c;
}

inline std::string describe(const char* what, std::uint32_t x, std::uint32_t y, Rgb got, Rgb want) {
  char text[128];
  std::snprintf(text, sizeof text, "%s (%u, %u): %02X%02X%02X, expected %02X%02X%02X", what, x, y,
                got.r, got.g, got.b, want.r, want.g, want.b);
  return text;
}

// Pixels of the screen that differ from the expected ones; the first few are described.
struct Differences {
  std::uint64_t count = 0;
  std::vector<std::string> first;
  void add(std::string what) {
    if (first.size() < 5) first.push_back(std::move(what));
    ++count;
  }
};

inline std::ostream& operator<<(std::ostream& out, const Differences& d) {
  out << d.count << " pixels differ";
  for (const std::string& s : d.first) out << "\n  " << s;
  return out;
}

// The pixel the computed screen has at (x, y) of the mode, at the bits the mode's pixels hold.
inline Rgb expected_pixel(const ScreenModel& c, const std::vector<Frame>& frames, std::uint32_t x,
                          std::uint32_t y) {
  if (c.pixels == Pixels::dac || c.pixels == Pixels::dac_widened) {
    std::uint8_t level = fallback_grey_level(frames.back(), c.frame.width, c.frame.height, x, y);
    if (c.pixels == Pixels::dac_widened) level = static_cast<std::uint8_t>(4 * level + level / 16);
    return {level, level, level};
  }
  return significant(expected_direct(c, frames, x, y), c.pixels);
}

// The screenshot against the computed screen. A mode 13h screenshot larger than the mode scans
// each of the mode's pixels several times (2 x 2 at 640 x 400); a direct-colour one shows the
// mode at its top left, the rest black (QEMU's bochs-display), or, with scale, each of the
// mode's pixels as scale x scale pixels (DOSBox-X's 640 x 400 of a 320 x 200 mode, a browser's
// canvas).
inline Differences against_computed(const ScreenModel& c, const PngFile& screen,
                                    std::uint32_t scale = 1) {
  const std::vector<Frame> frames = program_frames(c);
  const bool dac = c.pixels == Pixels::dac || c.pixels == Pixels::dac_widened;
  Differences d;
  for (std::uint32_t y = 0; y < screen.height; ++y) {
    for (std::uint32_t x = 0; x < screen.width; ++x) {
      const Rgb got = significant(pixel_of(screen, x, y), c.pixels);
      const Rgb want = dac ? expected_pixel(c, frames, x * c.mode.width / screen.width,
                                            y * c.mode.height / screen.height)
                           : expected_pixel(c, frames, x / scale, y / scale);
      if (got != want) d.add(describe("bits of pixel", x, y, got, want));
    }
  }
  return d;
}

// Marks by which a runner knows that its screen shows frame N: "WxH:x,y,RRGGBB,MASK;..." in the
// mode's pixels, where the screen after frame N differs from the screen after frame N - 1 (or
// an earlier one where they are the same, as TESTCARD's 640x480 frames 2 and 3 are in the mode
// 13h fallback's grey; the cleared screen before frame 1 at the earliest), each with the bits the
// mode's pixels hold (a DAC's 6 bits for the mode 13h fallback, whatever way an emulator widens
// them). The last such pixel in scan order is among them, so that a frame drawn into the shown page
// line by line is marked only once it is complete.
inline std::string frame_marks(const ScreenModel& c, std::size_t count = 16) {
  const std::vector<Frame> after_frames = program_frames(c);
  const bool dac = c.pixels == Pixels::dac || c.pixels == Pixels::dac_widened;
  // The pixel with 8 bits a channel: a DAC level widened keeps its 6 bits on top.
  const auto full = [&](const ScreenModel& m, const std::vector<Frame>& frames, std::uint32_t x,
                        std::uint32_t y) -> Rgb {
    if (m.frames == 0) return {0, 0, 0};
    if (!dac) return expected_direct(m, frames, x, y);
    const std::uint8_t level =
        fallback_grey_level(frames.back(), m.frame.width, m.frame.height, x, y);
    const auto v = static_cast<std::uint8_t>(4 * level + level / 16);
    return {v, v, v};
  };
  const unsigned mask = dac ? 0xFC : c.pixels == Pixels::rgb565 ? 0xF8 : 0xFF;
  const auto masked = [&](Rgb p) {
    return Rgb{static_cast<std::uint8_t>(p.r & mask), static_cast<std::uint8_t>(p.g & mask),
               static_cast<std::uint8_t>(p.b & mask)};
  };
  struct Mark {
    std::uint32_t x, y;
    Rgb rgb;
  };
  std::vector<Mark> differing;
  for (ScreenModel before = c; differing.empty() && before.frames > 0;) {
    --before.frames;
    const std::vector<Frame> before_frames = program_frames(before);
    for (std::uint32_t y = 0; y < c.mode.height; ++y) {
      for (std::uint32_t x = 0; x < c.mode.width; ++x) {
        const Rgb now = full(c, after_frames, x, y);
        if (masked(now) != masked(full(before, before_frames, x, y))) {
          differing.push_back({x, y, now});
        }
      }
    }
  }
  std::string text = std::to_string(c.mode.width) + "x" + std::to_string(c.mode.height) + ":";
  const auto add = [&](const Mark& m) {
    char one[48];
    std::snprintf(one, sizeof one, "%u,%u,%02X%02X%02X,%02X;", m.x, m.y, m.rgb.r, m.rgb.g, m.rgb.b,
                  mask);
    text += one;
  };
  for (std::size_t i = 0; i + 1 < count && i < differing.size(); ++i) {
    add(differing[i * differing.size() / (count - 1)]);
  }
  if (!differing.empty()) add(differing.back());
  return text;
}

// Another program's screenshot of the same screen (the virtual PC's, at the mode's resolution),
// each of its pixels scanned as often as the screen scans them, compared at the bits the mode
// holds.
inline Differences against_screenshot(const char* what, Pixels pixels, const PngFile& screen,
                                      const PngFile& other) {
  Differences d;
  for (std::uint32_t y = 0; y < screen.height; ++y) {
    for (std::uint32_t x = 0; x < screen.width; ++x) {
      const Rgb got = significant(pixel_of(screen, x, y), pixels);
      const Rgb want = significant(
          pixel_of(other, x * other.width / screen.width, y * other.height / screen.height),
          pixels);
      if (got != want) d.add(describe(what, x, y, got, want));
    }
  }
  return d;
}

// The same for a screen that shows more than the mode (QEMU's bochs-display keeps its 1280x800
// whatever the mode): the other screenshot against the screen's top-left corner, pixel for pixel.
inline Differences against_screenshot_top_left(const char* what, Pixels pixels,
                                               const PngFile& screen, const PngFile& other) {
  Differences d;
  for (std::uint32_t y = 0; y < std::min(screen.height, other.height); ++y) {
    for (std::uint32_t x = 0; x < std::min(screen.width, other.width); ++x) {
      const Rgb got = significant(pixel_of(screen, x, y), pixels);
      const Rgb want = significant(pixel_of(other, x, y), pixels);
      if (got != want) d.add(describe(what, x, y, got, want));
    }
  }
  return d;
}

// For an emulator that hands over 32-bit frames with red and blue exchanged: the marks
// ("WxH:x,y,RRGGBB,MASK;...") with each RRGGBB as BBGGRR, and a screenshot exchanged back.
inline std::string marks_red_blue_exchanged(const std::string& marks) {
  std::string out;
  std::size_t commas = 0;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    out += marks[i];
    if (marks[i] == ';') commas = 0;
    if (marks[i] == ',' && ++commas == 2 && i + 6 < marks.size()) {
      out += marks.substr(i + 5, 2) + marks.substr(i + 3, 2) + marks.substr(i + 1, 2);
      i += 6;
    }
  }
  return out;
}

inline void exchange_red_blue(PngFile& png) {
  for (std::size_t i = 0; i + 2 < png.rgb.size(); i += 3) std::swap(png.rgb[i], png.rgb[i + 2]);
}

}  // namespace pc_screens
