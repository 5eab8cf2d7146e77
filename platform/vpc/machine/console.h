// What the machine offers a front-end and what it asks of one.
//
// There is one thread of control: a front-end runs only when the machine calls it, at the two
// points where a real program would wait or look: the keyboard poll and the vertical-retrace
// wait of the video BIOS.
#pragma once

#include <cstdint>
#include <string>

#include "platform/vpc/base/image.h"
#include "platform/vpc/devices/display_device.h"

namespace vpc {

// The machine as a front-end sees it.
class Console {
 public:
  virtual ~Console() = default;
  // The visible image now, derived from the adapter's state and memory.
  virtual Image screen() const = 0;
  // The frame of a direct-colour mode as it lies in video memory, for a front-end that shows it
  // in the mode's own format; none in other modes (then screen() is the picture).
  virtual std::optional<DirectFrame> direct_screen() const { return std::nullopt; }
  // Refresh rate of the current video mode, in Hz (70 for VGA modes, 60 for VBE modes).
  virtual double refresh_rate() const = 0;
  // A key press for the BIOS keyboard buffer: scan code and ASCII code.
  virtual void key_press(std::uint8_t scan_code, std::uint8_t ascii) = 0;
  // The video mode last set, as a title shows it: "140h 320x200x32", "13h 320x200", "03h";
  // empty before any.
  virtual std::string mode_name() const { return ""; }
  // Frames the program has presented: its keyboard polls, one a frame.
  virtual std::uint64_t frames() const { return 0; }
};

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // The program looks at the keyboard: show the screen if a refresh is due, and hand over any
  // key pressed since. A window may wait here for its next refresh when no retrace wait paces
  // the program; other front-ends never wait.
  virtual void keyboard_poll(Console& console) = 0;
  // The video BIOS waits for vertical retrace: a front-end that shows the screen waits for its
  // next refresh and shows it; a headless one returns at once.
  virtual void vertical_retrace(Console& console) = 0;
};

}  // namespace vpc
