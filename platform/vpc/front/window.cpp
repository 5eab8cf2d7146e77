// The window front-end: the screen shown as a CRT would, 4:3 whatever the mode, or by a
// whole factor, with sharp pixels, letterboxed in a resizable window that F11 or Alt+Enter
// turns to full screen and back. The title names the program, the adapter, the mode and the
// frames a second. Where no retrace wait paces the program (mode 13h), its keyboard poll
// waits for the window's next refresh: a monitor shows no more frames than that.
#include <SDL.h>

#include <cerrno>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/vpc/front/internal.h"
#include "platform/vpc/front/keys.h"
#include "platform/vpc/front/sdl_format.h"
#include "platform/vpc/front/window_manager.h"

namespace vpc::front {
namespace {

constexpr std::string_view kInstead = "; use --display terminal or --display none instead";

// Which display was tried, for the one line that says none could be opened.
std::string displays_tried() {
  std::string tried;
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    if (!environment_names(variable)) continue;
    tried += (tried.empty() ? " (" : ", ") + std::string(variable) + "=" + std::getenv(variable);
  }
  return tried.empty() ? " (neither DISPLAY nor WAYLAND_DISPLAY is set)" : tried + ")";
}

[[noreturn]] void no_display() {
  throw std::runtime_error("cannot open a window: no display could be opened" + displays_tried() +
                           std::string(kInstead));
}

// A display was reached, but SDL could not make the window on it.
[[noreturn]] void cannot_open() {
  throw std::runtime_error("cannot open a window: " + std::string(SDL_GetError()) +
                           std::string(kInstead));
}

// The video drivers that show a window to someone, in SDL's order of preference. The
// offscreen and dummy drivers "succeed" without any display, so they are left out, and so
// are X and Wayland without a display named for them: they could reach none, and Wayland's
// library says so on standard error. A SDL_VIDEODRIVER set in the environment still
// overrides the list.
std::string visible_video_drivers(bool named_displays_only) {
  std::string list;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const std::string_view name = SDL_GetVideoDriver(i);
    if (name == "offscreen" || name == "dummy") continue;
    const bool x11 = name == "x11";
    const bool wayland = name == "wayland";
    if ((x11 && !environment_names("DISPLAY")) ||
        (wayland && !environment_names("WAYLAND_DISPLAY")) ||
        (named_displays_only && !x11 && !wayland)) {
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
    if (drivers.empty()) no_display();
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) no_display();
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

// The first window: 960 x 720, or the largest 4:3 size that leaves a tenth of the screen's
// usable area (without panels and docks) for the window manager's frame, where that is less.
Rect initial_size() {
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) {
    return {0, 0, kInitialWidth, kInitialHeight};
  }
  const Rect fit = fit_4_3(std::min(kInitialWidth, usable.w * 9 / 10),
                           std::min(kInitialHeight, usable.h * 9 / 10));
  return {0, 0, std::max(fit.w, 4), std::max(fit.h, 3)};
}

constexpr auto kTitlePeriod = std::chrono::seconds(1);
// The most pixels a window's texture holds: 2048 x 2048, above every VBE mode.
constexpr std::uint64_t kMaxTexturePixels = 2048 * 2048;

// From this many pixels on a direct-colour screen is shown in its own format.
constexpr std::uint64_t kLargeScreen = 1024 * 768;
constexpr std::uint64_t kMaxPitch = 0x7FFFFFFF;

class Window final : public FrontEnd {
 public:
  Window(bool named_displays_only, const WindowOptions& options)
      : video_(named_displays_only),
        scale_(options.scale),
        title_(options.title.empty() ? std::string(program_invocation_short_name) : options.title) {
    const Rect size = initial_size();
    window_.reset(SDL_CreateWindow(
        title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h,
        SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN));
    if (!window_) cannot_open();
    full_screen_managed_ = full_screen_managed(window_.get());
    if (options.fullscreen) {
      // Without a window manager, a window moved before its first events stayed where it was:
      // it covers the screen at the first poll instead.
      if (full_screen_managed_) {
        toggle_fullscreen();
      } else {
        own_fullscreen_pending_ = true;
      }
    }
    SDL_ShowWindow(window_.get());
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
    update_title(console);
    if (!retraced_since_poll_) {
      // Nothing else paces this program: one frame a refresh, as the window shows them.
      const Clock::time_point tick = retrace_.wait_for_next(console.refresh_rate());
      pump_events(console);
      if (window_) present(console, tick);
      return;
    }
    retraced_since_poll_ = false;
    const Clock::time_point now = Clock::now();
    if (now - last_present_ >= refresh_period(console.refresh_rate())) present(console, now);
  }

  void vertical_retrace(Console& console) override {
    if (!window_) return;  // closed: nothing to keep pace with
    retraced_since_poll_ = true;
    const Clock::time_point tick = retrace_.wait_for_next(console.refresh_rate());
    pump_events(console);
    if (window_) present(console, tick);
  }

 private:
  void pump_events(Console& console) {
    if (own_fullscreen_pending_ && window_) {
      own_fullscreen_pending_ = false;
      toggle_own_fullscreen();
    }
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
    // The window's own keys: the program never sees them.
    if (sym.sym == SDLK_F11 || (sym.sym == SDLK_RETURN && (mod & KMOD_ALT) != 0)) {
      toggle_fullscreen();
      return;
    }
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
      case WindowKeyAction::press: console.key_press(action.key.scan, action.key.ascii); break;
      case WindowKeyAction::interrupt: default_break();
      case WindowKeyAction::none: break;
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

  void toggle_fullscreen() {
    if (!full_screen_managed_) {
      toggle_own_fullscreen();
      return;
    }
    const bool full = (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(window_.get(), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  }

  // Without a window manager the window is moved and sized to cover the screen, and back.
  void toggle_own_fullscreen() {
    SDL_Window* window = window_.get();
    if (windowed_) {
      SDL_SetWindowBordered(window, SDL_TRUE);
      SDL_SetWindowSize(window, windowed_->w, windowed_->h);
      SDL_SetWindowPosition(window, windowed_->x, windowed_->y);
      windowed_.reset();
      return;
    }
    SDL_Rect screen{};
    if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window)), &screen) != 0) return;
    Rect windowed;
    SDL_GetWindowPosition(window, &windowed.x, &windowed.y);
    SDL_GetWindowSize(window, &windowed.w, &windowed.h);
    windowed_ = windowed;
    SDL_SetWindowBordered(window, SDL_FALSE);
    SDL_SetWindowSize(window, screen.w, screen.h);
    SDL_SetWindowPosition(window, screen.x, screen.y);
  }

  // "noise - bochs - 140h 320x200x32 - 60 fps", the rate over the last second.
  void update_title(const Console& console) {
    const Clock::time_point now = Clock::now();
    if (title_since_ == Clock::time_point{}) {
      title_since_ = now;
      title_frames_ = console.frames();
    }
    const auto elapsed = now - title_since_;
    const std::string mode = console.mode_name();
    if (elapsed < kTitlePeriod && mode == title_mode_) return;
    if (elapsed >= kTitlePeriod) {
      const double seconds = std::chrono::duration<double>(elapsed).count();
      fps_ = static_cast<double>(console.frames() - title_frames_) / seconds;
      title_since_ = now;
      title_frames_ = console.frames();
    }
    title_mode_ = mode;
    std::string title = title_;
    if (!mode.empty()) title += " - " + mode;
    if (fps_ >= 0) title += " - " + std::to_string(static_cast<int>(fps_ + 0.5)) + " fps";
    SDL_SetWindowTitle(window_.get(), title.c_str());
  }

  void clear() {
    SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, SDL_ALPHA_OPAQUE);
    SDL_RenderClear(renderer_.get());
  }

  void present(Console& console, Clock::time_point when) {
    last_present_ = when;
    clear();
    if (upload(console)) {
      int width = 0;
      int height = 0;
      SDL_GetRendererOutputSize(renderer_.get(), &width, &height);
      const Rect r = scale_ == WindowScale::integer
                         ? fit_integer(width, height, texture_width_, texture_height_)
                         : fit_4_3(width, height);
      const SDL_Rect destination{r.x, r.y, r.w, r.h};
      SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, &destination);
    }
    SDL_RenderPresent(renderer_.get());
  }

  // The screen into the texture; false when it is empty. A large direct-colour screen goes to
  // SDL in the mode's own format straight from video memory: turning it into RGB24 first, a
  // pixel at a time, took most of the run's time from 1024x768 on.
  bool upload(Console& console) {
    const auto frame = console.direct_screen();
    const std::uint64_t pixels =
        frame ? std::uint64_t{frame->layout.width} * frame->layout.height : 0;
    if (pixels >= kLargeScreen && pixels <= kMaxTexturePixels) {
      const FrameLayout& layout = frame->layout;
      if (const auto format = sdl_format(layout); format && layout.pitch <= kMaxPitch) {
        make_texture(*format, static_cast<int>(layout.width), static_cast<int>(layout.height));
        SDL_UpdateTexture(texture_.get(), nullptr, frame->memory.data(),
                          static_cast<int>(layout.pitch));
        return true;
      }
    }
    Image image = console.screen();
    check_image(image);
    // A window shows no more than this of a screen the DISPI registers may make 16000 wide;
    // a texture as large would take several copies of it in host memory.
    if (std::uint64_t{image.width} * image.height > kMaxTexturePixels) {
      image = sampled_down(image, kMaxTexturePixels);
    }
    if (image.width == 0 || image.height == 0) return false;
    const int width = static_cast<int>(image.width);
    make_texture(SDL_PIXELFORMAT_RGB24, width, static_cast<int>(image.height));
    SDL_UpdateTexture(texture_.get(), nullptr, image.rgb.data(), width * 3);
    return true;
  }

  void make_texture(std::uint32_t format, int width, int height) {
    if (texture_ && format == texture_format_ && width == texture_width_ &&
        height == texture_height_) {
      return;
    }
    texture_.reset(
        SDL_CreateTexture(renderer_.get(), format, SDL_TEXTUREACCESS_STREAMING, width, height));
    if (!texture_) {
      throw std::runtime_error(std::string("cannot show the screen: ") + SDL_GetError());
    }
    texture_format_ = format;
    texture_width_ = width;
    texture_height_ = height;
  }

  // Declared first, so that it goes last.
  SdlVideo video_;
  SdlPtr<SDL_Window> window_;
  SdlPtr<SDL_Renderer> renderer_;
  SdlPtr<SDL_Texture> texture_;
  std::uint32_t texture_format_ = SDL_PIXELFORMAT_UNKNOWN;
  int texture_width_ = 0;
  int texture_height_ = 0;
  RefreshClock retrace_;
  Clock::time_point last_present_{};
  bool retraced_since_poll_ = false;
  bool full_screen_managed_ = true;
  std::optional<Rect> windowed_;  // full screen of our own making: the window as it was
  bool own_fullscreen_pending_ = false;
  WindowScale scale_;
  std::string title_;
  std::string title_mode_;
  Clock::time_point title_since_{};
  std::uint64_t title_frames_ = 0;
  double fps_ = -1;  // none measured yet
};

}  // namespace

std::unique_ptr<FrontEnd> make_window(bool named_displays_only, const WindowOptions& options) {
  return std::make_unique<Window>(named_displays_only, options);
}

}  // namespace vpc::front
