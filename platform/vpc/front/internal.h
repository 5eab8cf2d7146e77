// What the front-ends share among themselves.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/vpc/front/front_end.h"

namespace vpc::front {

// Each throws std::runtime_error with a one-line message when it cannot start.
// named_displays_only: open the window only on a display that DISPLAY or WAYLAND_DISPLAY
// names, not on the console's own screen.
std::unique_ptr<FrontEnd> make_window(bool named_displays_only, const WindowOptions& options);
// read_stdin: whether to take keys from a standard input that is not the terminal.
std::unique_ptr<FrontEnd> make_terminal(bool read_stdin, TerminalPixels pixels);
std::unique_ptr<FrontEnd> make_headless(bool read_stdin);

// Ends the process as the default Ctrl-Break handler of a program that installs none would:
// by SIGINT's default action.
[[noreturn]] void default_break();

inline bool environment_names(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

using Clock = std::chrono::steady_clock;

// One frame of a display refreshing at rate_hz; a rate out of reason is taken as 60 Hz.
inline Clock::duration refresh_period(double rate_hz) {
  if (!(rate_hz >= 1.0 && rate_hz <= 1000.0)) rate_hz = 60.0;
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::nanoseconds(std::llround(1e9 / rate_hz)));
}

// The refresh ticks of the emulated monitor: a steady beat at the mode's rate, so that a
// program waiting for every retrace runs at that rate whatever its own work costs.
class RefreshClock {
 public:
  // Sleeps until the next tick and returns the tick's time.
  Clock::time_point wait_for_next(double rate_hz) {
    const Clock::duration period = refresh_period(rate_hz);
    const Clock::time_point now = Clock::now();
    if (period != period_ || !started_) {  // a mode change starts a new beat
      origin_ = now;
      period_ = period;
      started_ = true;
    }
    const Clock::time_point tick = origin_ + ((now - origin_) / period_ + 1) * period_;
    std::this_thread::sleep_until(tick);
    return tick;
  }

 private:
  Clock::time_point origin_{};
  Clock::duration period_{};
  bool started_ = false;
};

struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool operator==(const Rect&) const = default;
};

// The largest 4:3 rectangle centred in an area: where a CRT's picture goes, whatever the
// mode's own proportions.
constexpr Rect fit_4_3(int width, int height) {
  if (width <= 0 || height <= 0) return {};
  Rect r;
  if (std::int64_t{width} * 3 <= std::int64_t{height} * 4) {
    r.w = width;
    r.h = static_cast<int>(std::int64_t{width} * 3 / 4);
  } else {
    r.h = height;
    r.w = static_cast<int>(std::int64_t{height} * 4 / 3);
  }
  r.x = (width - r.w) / 2;
  r.y = (height - r.h) / 2;
  return r;
}

// The largest whole multiple of an image that fits an area, centred, with square pixels; the
// 4:3 picture of fit_4_3 when not even 1:1 fits, rather than an image cut by the area's edges.
constexpr Rect fit_integer(int width, int height, int image_width, int image_height) {
  if (width <= 0 || height <= 0 || image_width <= 0 || image_height <= 0) return {};
  const int factor = std::min(width / image_width, height / image_height);
  if (factor < 1) return fit_4_3(width, height);
  Rect r;
  r.w = image_width * factor;
  r.h = image_height * factor;
  r.x = (width - r.w) / 2;
  r.y = (height - r.h) / 2;
  return r;
}

// A screen image whose pixel data does not match its size is the machine's fault.
inline void check_image(const Image& image) {
  if (image.rgb.size() != std::size_t{image.width} * image.height * 3) {
    throw std::logic_error("the screen image's data does not match its size");
  }
}

}  // namespace vpc::front
