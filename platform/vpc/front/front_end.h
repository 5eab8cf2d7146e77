// Front-ends show the virtual PC's screen and bring key presses to its keyboard.
//
// There is one thread of control: a front-end runs only when the machine calls it, at the two
// points where a real program would wait or look: the keyboard poll and the vertical-retrace
// wait of the video BIOS.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/vpc/image.h"

namespace vpc {

// The machine as a front-end sees it.
class Console {
 public:
  virtual ~Console() = default;
  // The visible image now, derived from the adapter's state and memory.
  virtual Image screen() const = 0;
  // Refresh rate of the current video mode, in Hz (70 for VGA modes, 60 for VBE modes).
  virtual double refresh_rate() const = 0;
  // A key press for the BIOS keyboard buffer: scan code and ASCII code.
  virtual void key_press(std::uint8_t scan_code, std::uint8_t ascii) = 0;
};

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // The program looks at the keyboard: show the screen if a refresh is due (never waiting),
  // and hand over any key pressed since.
  virtual void keyboard_poll(Console& console) = 0;
  // The video BIOS waits for vertical retrace: a front-end that shows the screen waits for its
  // next refresh and shows it; a headless one returns at once.
  virtual void vertical_retrace(Console& console) = 0;
};

enum class DisplayKind { window, terminal, none, automatic };

struct FrontEndOptions {
  DisplayKind kind = DisplayKind::automatic;
  // With --frames the run ends by itself: the headless front-end then leaves stdin alone.
  bool read_stdin = true;
};

// Makes the front-end asked for; automatic picks a window when a display is available, else
// the terminal when standard output is one, else none. Throws std::runtime_error with a
// one-line message when the asked-for front-end cannot start.
std::unique_ptr<FrontEnd> make_front_end(const FrontEndOptions& options);

// Writes the image as an 8-bit RGB PNG. Throws std::runtime_error naming the file on failure.
void write_png(const std::string& path, const Image& image);

}  // namespace vpc
