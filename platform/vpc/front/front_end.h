// Front-ends show the virtual PC's screen and bring key presses to its keyboard: which one a
// run asks for, and making it.
#pragma once

#include <memory>
#include <string>

#include "platform/vpc/front/terminal_pixels.h"
#include "platform/vpc/machine/console.h"

namespace vpc {

enum class DisplayKind { window, terminal, none, automatic };

// How the window scales the screen: to the largest 4:3 picture, as a CRT shows every mode,
// or by the largest whole number that fits, with square pixels all of one size.
enum class WindowScale { fit_4_3, integer };

struct WindowOptions {
  bool fullscreen = false;  // F11 and Alt+Enter toggle it whatever it starts as
  WindowScale scale = WindowScale::fit_4_3;
  // The title's start (program and adapter); the mode and the frame rate follow it.
  std::string title{};
};

struct FrontEndOptions {
  DisplayKind kind = DisplayKind::automatic;
  // With --frames the run ends by itself: the headless front-end then leaves stdin alone.
  bool read_stdin = true;
  // Standard output carries something else (a screenshot to "-"): no terminal front-end.
  bool stdout_taken = false;
  // How the terminal front-end draws: automatic asks the terminal database.
  TerminalPixels terminal_pixels = TerminalPixels::automatic;
  WindowOptions window{};
};

// Makes the front-end asked for; automatic picks a window when a display is available, else
// the terminal when standard output is one (and not taken), else none. Throws std::runtime_error
// with a one-line message when the asked-for front-end cannot start.
std::unique_ptr<FrontEnd> make_front_end(const FrontEndOptions& options);

}  // namespace vpc
