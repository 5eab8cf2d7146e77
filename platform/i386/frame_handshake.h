// The runtime's --frames N, the same on every 32-bit target: keyboard poll N + 1 comes right
// after frame N has been presented; there the services let a few timer ticks pass (so that an
// emulator which paints its window on its own clock has shown the frame, however slowly the
// host runs it), say "waiting for a key after frame N" and wait for the key. The program's end
// is said as "exit status S". Where the lines go, and how ticks and keys are read, is the
// target's: its Machine gives std::optional<std::uint16_t> ticks() (18.2 a second; nullopt
// where the timer cannot be read, and then there is no tick to wait for), void idle(),
// bool key_waiting() and void write(std::string_view).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/i386/decimal.h"

namespace platform::freestanding {

inline constexpr std::string_view kWaitLine = "waiting for a key after frame ";
inline constexpr std::string_view kExitLine = "exit status ";
// Said at the first poll where a runner holds a key until the program reads the keyboard.
inline constexpr std::string_view kFirstPollLine = "reading the keyboard\n";

class FrameHandshake {
 public:
  static constexpr std::uint16_t kTicksBeforeTheWait = 3;

  constexpr FrameHandshake() = default;

  void wait_after_frames(std::uint64_t n) { frames_ = n; }
  bool asked() const { return frames_.has_value(); }
  std::uint64_t polls() const { return polls_; }

  // Counts a keyboard poll; at poll N + 1, the wait.
  template <typename Machine>
  void poll(Machine& machine) {
    ++polls_;
    if (!frames_ || polls_ != *frames_ + 1) return;
    if (const std::optional<std::uint16_t> start = machine.ticks()) {
      for (std::optional<std::uint16_t> now = start;
           now && static_cast<std::uint16_t>(*now - *start) < kTicksBeforeTheWait;
           now = machine.ticks()) {
        machine.idle();
      }
    }
    machine.write(kWaitLine);
    machine.write(decimal(*frames_).text());
    machine.write("\n");
    while (!machine.key_waiting()) machine.idle();
  }

  template <typename Machine>
  static void say_exit(Machine& machine, std::uint8_t status) {
    machine.write(kExitLine);
    machine.write(decimal(status).text());
    machine.write("\n");
  }

 private:
  std::optional<std::uint64_t> frames_;
  std::uint64_t polls_ = 0;
};

}  // namespace platform::freestanding
