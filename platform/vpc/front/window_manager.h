// Whether something takes an SDL window full screen when SDL asks: a window manager on X (kept
// apart from window.cpp, for Xlib's macros), the system elsewhere (Wayland, the console).
#pragma once

struct SDL_Window;

namespace vpc::front {

// False on X without a window manager: there the window keeps its size and place while SDL
// takes it as the whole screen, and the picture came out stretched off 4:3, or off-centre.
bool full_screen_managed(SDL_Window* window);

}  // namespace vpc::front
