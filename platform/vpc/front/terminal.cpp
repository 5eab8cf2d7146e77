// The terminal front-end: the screen drawn as an image where the terminal speaks a graphics
// protocol, else in character cells (see terminal_encoder.h); keys read from the terminal in raw
// mode. The terminal is put back as it was however the run ends: by the
// destructor, by a signal, or by Ctrl-C, which raw mode turns into a plain byte; Ctrl-Z
// suspends the run, and on resume the picture is drawn again. What the program prints to
// standard output meanwhile is shown after the terminal is back.
#include "platform/vpc/front/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/vpc/front/draw_pacer.h"
#include "platform/vpc/front/held_output.h"
#include "platform/vpc/front/internal.h"
#include "platform/vpc/front/keys.h"
#include "platform/vpc/front/raw_input.h"
#include "platform/vpc/front/sixel_geometry.h"
#include "platform/vpc/front/terminal_encoder.h"

namespace vpc::front {

TerminalLayout terminal_layout(int columns, int rows) {
  if (columns <= 0 || rows <= 0) return {};
  // In half-block pixels the terminal is columns wide and 2 * rows tall.
  const Rect picture = fit_4_3(columns, 2 * rows);
  TerminalLayout layout;
  layout.columns = picture.w;
  layout.rows = std::min(rows, (picture.h + 1) / 2);
  layout.left = (columns - layout.columns) / 2;
  layout.top = (rows - layout.rows) / 2;
  return layout;
}

namespace {

// Alternate screen, hidden cursor, no wrapping at the right edge; and the way back.
constexpr std::string_view kEnter = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[2J";
constexpr std::string_view kLeave = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

void write_all(int terminal, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(terminal, bytes.data(), bytes.size());
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (errno == EAGAIN) {
      pollfd p{terminal, POLLOUT, 0};
      ::poll(&p, 1, -1);
    } else if (errno != EINTR) {
      throw std::runtime_error(std::string("cannot draw on the terminal: ") + std::strerror(errno));
    }
  }
}

// At most this many pictures a second. Measured (bench/terminal_bench, 160 x 60 cells of
// 10 x 20 pixels, every cell changing): a kitty image takes about 2 ms to make and half blocks
// under 1 ms, so they may follow a 60 Hz mode; iTerm2 images (2 ms, but a TIFF for the terminal
// to decode) and symbols (3 to 10 ms) stay at 30; sixels take 15 ms and more and 1.2 MB: 20.
constexpr int max_draws_per_second(TerminalPixels pixels) {
  switch (pixels) {
    case TerminalPixels::kitty:
    case TerminalPixels::halfblocks: return 60;
    case TerminalPixels::sixel: return 20;
    default: return 30;
  }
}

TerminalKind terminal_kind(TerminalPixels asked) {
  TerminalKind kind = detect_terminal(environ);
  if (asked != TerminalPixels::automatic) kind.pixels = asked;
  return kind;
}

class Terminal final : public FrontEnd {
 public:
  Terminal(bool read_stdin, TerminalKind kind)
      : raw_input_({.signal_keys = false,
                    .enter = kEnter,
                    .leave = kLeave,
                    .output = held_output_.terminal()}),
        encoder_(kind.pixels, kind.colours),
        pacer_(max_draws_per_second(kind.pixels)) {
    if (!raw_input_.raw()) {
      piped_keys_ = make_headless(read_stdin);
    } else if (kind.pixels == TerminalPixels::sixel) {
      ask_sixel_geometry();
    }
  }

  // Before raw_input_ puts the terminal back.
  ~Terminal() override {
    try {
      write_all(held_output_.terminal(), encoder_.finish());
    } catch (const std::exception&) {
      // The terminal is gone: nothing left to take off it.
    }
  }

  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void keyboard_poll(Console& console) override {
    read_keys(console);
    const Clock::time_point now = Clock::now();
    if (pacer_.due(now)) draw(console);
  }

  void vertical_retrace(Console& console) override {
    const Clock::time_point tick = retrace_.wait_for_next(console.refresh_rate());
    read_keys(console);
    if (pacer_.due(tick)) draw(console);
  }

 private:
  // The terminal's largest sixel image, where it says within kAnswerTime; keys typed
  // meanwhile are kept for the first poll.
  void ask_sixel_geometry() {
    constexpr auto kAnswerTime = std::chrono::milliseconds(500);
    write_all(held_output_.terminal(), kSixelGeometryQuery);
    std::string answers;
    SixelGeometryAnswer answer;
    const Clock::time_point give_up = Clock::now() + kAnswerTime;
    for (Clock::time_point now = Clock::now(); now < give_up; now = Clock::now()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - now);
      pollfd p{STDIN_FILENO, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
      std::array<char, 256> bytes{};
      const ssize_t n = ::read(STDIN_FILENO, bytes.data(), bytes.size());
      if (n <= 0) break;
      answers.append(bytes.data(), static_cast<std::size_t>(n));
      answer = read_sixel_geometry_answer(answers);
      if (answer.complete) break;
    }
    answer = read_sixel_geometry_answer(answers);
    sixel_width_limit_ = answer.width.value_or(0);
    sixel_height_limit_ = answer.height.value_or(0);
    typed_.assign(answer.rest.begin(), answer.rest.end());
  }

  void read_keys(Console& console) {
    if (piped_keys_) {
      piped_keys_->keyboard_poll(console);
      return;
    }
    std::vector<std::uint8_t> bytes(256);
    std::size_t count = 0;
    if (!typed_.empty()) {
      bytes = std::move(typed_);
      typed_.clear();
      count = bytes.size();
    } else {
      pollfd p{STDIN_FILENO, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) return;
      const ssize_t n = ::read(STDIN_FILENO, bytes.data(), bytes.size());
      if (n <= 0) return;
      count = static_cast<std::size_t>(n);
    }
    const TerminalInput input = decode_terminal_input(std::span(bytes).first(count));
    for (const Key& key : input.keys) console.key_press(key.scan, key.ascii);
    if (input.interrupt) {
      raw_input_.put_back();
      held_output_.release();
      default_break();
    }
    if (input.suspend) raw_input_.suspend();
  }

  // After a suspend the terminal shows what the shell left there: draw it all again.
  void redraw_if_resumed() {
    if (raw_input_.take_resumed()) encoder_.forget();
  }

  void draw(Console& console) {
    redraw_if_resumed();
    winsize size{};
    if (::ioctl(held_output_.terminal(), TIOCGWINSZ, &size) != 0 || size.ws_col == 0 ||
        size.ws_row == 0) {
      size = winsize{24, 80, 0, 0};
    }
    const std::string bytes =
        encoder_.encode(console.screen(), {size.ws_col, size.ws_row, size.ws_xpixel, size.ws_ypixel,
                                           sixel_width_limit_, sixel_height_limit_});
    if (!bytes.empty()) write_all(held_output_.terminal(), bytes);
  }

  // First, so that it prints what it held once the rest has put the terminal back.
  HeldOutput held_output_;
  RawInput raw_input_;
  std::unique_ptr<FrontEnd> piped_keys_;
  TerminalEncoder encoder_;
  DrawPacer pacer_;
  RefreshClock retrace_;
  int sixel_width_limit_ = 0;  // as the terminal said; 0 where it did not
  int sixel_height_limit_ = 0;
  std::vector<std::uint8_t> typed_;  // keys that came with the terminal's answers
};

}  // namespace

std::unique_ptr<FrontEnd> make_terminal(bool read_stdin, TerminalPixels pixels) {
  return std::make_unique<Terminal>(read_stdin, terminal_kind(pixels));
}

}  // namespace vpc::front
