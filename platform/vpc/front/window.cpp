// The window front-end: the screen shown as a CRT would, 4:3 whatever the mode, with sharp
// pixels, letterboxed in a resizable window.
#include <SDL.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/vpc/front/internal.h"
#include "platform/vpc/front/keys.h"

namespace vpc::front {
namespace {

[[noreturn]] void cannot_open() {
  throw std::runtime_error(std::string("cannot open a window: ") + SDL_GetError());
}

// The video drivers that show a window to someone, in SDL's order of preference. The
// offscreen and dummy drivers "succeed" without any display, so they are left out; a
// SDL_VIDEODRIVER set in the environment still overrides the list.
std::string visible_video_drivers(bool named_displays_only) {
  std::string list;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const std::string_view name = SDL_GetVideoDriver(i);
    if (name == "offscreen" || name == "dummy") continue;
    if (named_displays_only && !(name == "x11" && environment_names("DISPLAY")) &&
        !(name == "wayland" && environment_names("WAYLAND_DISPLAY"))) {
      continue;
    }
    if (!list.empty()) list += ',';
    list += name;
  }
  return list;
}

// SDL's video subsystem, for as long as the window lives.
class SdlVideo {
 public:
  explicit SdlVideo(bool named_displays_only) {
    // Ctrl-C at the controlling terminal must end the process as a break does, not turn
    // into a window-close event that the program may never look at.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const std::string drivers = visible_video_drivers(named_displays_only);
    if (drivers.empty()) throw std::runtime_error("cannot open a window: no display");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) cannot_open();
  }
  ~SdlVideo() {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
  }
  SdlVideo(const SdlVideo&) = delete;
  SdlVideo& operator=(const SdlVideo&) = delete;
};

struct SdlDeleter {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
  void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
  void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};
template <typename T>
using SdlPtr = std::unique_ptr<T, SdlDeleter>;

constexpr int kInitialWidth = 960;
constexpr int kInitialHeight = 720;

class Window final : public FrontEnd {
 public:
  explicit Window(bool named_displays_only) : video_(named_displays_only) {
    window_.reset(SDL_CreateWindow(program_invocation_short_name, SDL_WINDOWPOS_CENTERED,
                                   SDL_WINDOWPOS_CENTERED, kInitialWidth, kInitialHeight,
                                   SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
    if (!window_) cannot_open();
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // No vsync: a keyboard poll must never wait; the retrace wait keeps its own beat.
    renderer_.reset(SDL_CreateRenderer(window_.get(), -1, 0));
    if (!renderer_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
    if (!renderer_) cannot_open();
    SDL_StopTextInput();  // keys come from key events; no input method in the way
    clear();
    SDL_RenderPresent(renderer_.get());
  }

  void keyboard_poll(Console& console) override {
    pump_events(console);
    if (!window_) return;
    const Clock::time_point now = Clock::now();
    if (now - last_present_ >= refresh_period(console.refresh_rate())) present(console, now);
  }

  void vertical_retrace(Console& console) override {
    if (!window_) return;  // closed: nothing to keep pace with
    const Clock::time_point tick = retrace_.wait_for_next(console.refresh_rate());
    pump_events(console);
    if (window_) present(console, tick);
  }

 private:
  void pump_events(Console& console) {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      if (event.type == SDL_QUIT ||
          (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
        close(console);
      } else if (event.type == SDL_KEYDOWN && window_) {
        key_down(console, event.key.keysym);
      }
    }
  }

  void key_down(Console& console, const SDL_Keysym& sym) {
    const auto mod = sym.mod;
    const WindowKeyAction action = translate_window_key({
        .usage = static_cast<std::uint32_t>(sym.scancode),
        .symbol = sym.sym,
        .shift = (mod & KMOD_SHIFT) != 0,
        .ctrl = (mod & KMOD_CTRL) != 0,
        .alt = (mod & KMOD_ALT) != 0,
        .caps_lock = (mod & KMOD_CAPS) != 0,
        .num_lock = (mod & KMOD_NUM) != 0,
    });
    switch (action.kind) {
      case WindowKeyAction::press:
        console.key_press(action.key.scan, action.key.ascii);
        break;
      case WindowKeyAction::interrupt:
        default_break();
      case WindowKeyAction::none:
        break;
    }
  }

  // Closing the window is a request to end: the program gets an Esc and ends its own way.
  void close(Console& console) {
    if (!window_) return;
    texture_.reset();
    renderer_.reset();
    window_.reset();
    console.key_press(kEscape.scan, kEscape.ascii);
  }

  void clear() {
    SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, SDL_ALPHA_OPAQUE);
    SDL_RenderClear(renderer_.get());
  }

  void present(Console& console, Clock::time_point when) {
    last_present_ = when;
    const Image image = console.screen();
    check_image(image);
    clear();
    if (image.width != 0 && image.height != 0) {
      upload(image);
      int width = 0;
      int height = 0;
      SDL_GetRendererOutputSize(renderer_.get(), &width, &height);
      const Rect r = fit_4_3(width, height);
      const SDL_Rect destination{r.x, r.y, r.w, r.h};
      SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, &destination);
    }
    SDL_RenderPresent(renderer_.get());
  }

  void upload(const Image& image) {
    const int width = static_cast<int>(image.width);
    const int height = static_cast<int>(image.height);
    if (!texture_ || width != texture_width_ || height != texture_height_) {
      texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_RGB24,
                                       SDL_TEXTUREACCESS_STREAMING, width, height));
      if (!texture_) {
        throw std::runtime_error(std::string("cannot show the screen: ") + SDL_GetError());
      }
      texture_width_ = width;
      texture_height_ = height;
    }
    SDL_UpdateTexture(texture_.get(), nullptr, image.rgb.data(), width * 3);
  }

  // Declared first, so that it goes last.
  SdlVideo video_;
  SdlPtr<SDL_Window> window_;
  SdlPtr<SDL_Renderer> renderer_;
  SdlPtr<SDL_Texture> texture_;
  int texture_width_ = 0;
  int texture_height_ = 0;
  RefreshClock retrace_;
  Clock::time_point last_present_{};
};

}  // namespace

std::unique_ptr<FrontEnd> make_window(bool named_displays_only) {
  return std::make_unique<Window>(named_displays_only);
}

}  // namespace vpc::front
