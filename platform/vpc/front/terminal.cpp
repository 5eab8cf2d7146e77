// The terminal front-end: the screen drawn with 24-bit colour half blocks, keys read from the
// terminal in raw mode. The terminal is put back as it was however the run ends: by the
// destructor, by a signal, or by Ctrl-C, which raw mode turns into a plain byte.
#include "platform/vpc/front/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "platform/vpc/front/internal.h"
#include "platform/vpc/front/keys.h"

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

void append_number(std::string& out, unsigned n) {
  std::array<char, 10> digits{};
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (count > 0) out += digits[--count];
}

void append_colour(std::string& out, std::uint32_t rgb) {
  append_number(out, rgb >> 16);
  out += ';';
  append_number(out, (rgb >> 8) & 0xFF);
  out += ';';
  append_number(out, rgb & 0xFF);
}

std::uint32_t colour_at(const Image& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = image.pixel(x, y);
  return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
}

// Nearest source coordinate for the centre of destination position i of n.
std::uint32_t sample(int i, int n, std::uint32_t source_size) {
  return static_cast<std::uint32_t>((std::uint64_t{2} * static_cast<unsigned>(i) + 1) *
                                    source_size / (std::uint64_t{2} * static_cast<unsigned>(n)));
}

constexpr std::uint32_t kUnpainted = 0xFF000000;              // no colour: the cell must be drawn
constexpr std::string_view kUpperHalfBlock = "\xE2\x96\x80";  // U+2580 in UTF-8

}  // namespace

std::string TerminalPainter::paint(const Image& image, const TerminalLayout& layout) {
  std::string out;
  if (layout_ != layout) {
    out += "\x1b[0m\x1b[2J";
    foreground_.reset();
    background_.reset();
    layout_ = layout;
    cells_.assign(static_cast<std::size_t>(layout.columns) * layout.rows,
                  Cell{kUnpainted, kUnpainted});
  }
  const bool blank = image.width == 0 || image.height == 0;
  int cursor_row = -1;
  int cursor_column = -1;
  for (int r = 0; r < layout.rows; ++r) {
    const std::uint32_t upper_y = blank ? 0 : sample(2 * r, 2 * layout.rows, image.height);
    const std::uint32_t lower_y = blank ? 0 : sample(2 * r + 1, 2 * layout.rows, image.height);
    for (int c = 0; c < layout.columns; ++c) {
      Cell cell{};
      if (!blank) {
        const std::uint32_t x = sample(c, layout.columns, image.width);
        cell = {colour_at(image, x, upper_y), colour_at(image, x, lower_y)};
      }
      Cell& shown = cells_[static_cast<std::size_t>(r) * layout.columns + c];
      if (shown == cell) continue;
      shown = cell;
      if (r != cursor_row || c != cursor_column) {
        out += "\x1b[";
        append_number(out, static_cast<unsigned>(layout.top + r + 1));
        out += ';';
        append_number(out, static_cast<unsigned>(layout.left + c + 1));
        out += 'H';
      }
      const bool new_foreground = foreground_ != cell.upper;
      const bool new_background = background_ != cell.lower;
      if (new_foreground || new_background) {
        out += "\x1b[";
        if (new_foreground) {
          out += "38;2;";
          append_colour(out, cell.upper);
        }
        if (new_foreground && new_background) out += ';';
        if (new_background) {
          out += "48;2;";
          append_colour(out, cell.lower);
        }
        out += 'm';
        foreground_ = cell.upper;
        background_ = cell.lower;
      }
      out += kUpperHalfBlock;
      cursor_row = r;
      cursor_column = c + 1;
    }
  }
  return out;
}

namespace {

// Alternate screen, hidden cursor, no wrapping at the right edge; and the way back.
constexpr std::string_view kEnter = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[2J";
constexpr std::string_view kLeave = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

// Signals after which the terminal must be put back before the process goes.
constexpr std::array kRestoreSignals{SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGABRT,
                                     SIGSEGV, SIGBUS,  SIGFPE, SIGILL};

// The state a signal handler needs to put the terminal back; one terminal front-end at a time.
struct Saved {
  termios attributes{};
  bool has_attributes = false;
  std::array<struct sigaction, kRestoreSignals.size()> previous{};
  std::array<bool, kRestoreSignals.size()> installed{};
};
Saved g_saved;
volatile std::sig_atomic_t g_active = 0;

// Async-signal-safe.
void put_terminal_back() {
  if (g_active == 0) return;
  g_active = 0;
  std::size_t done = 0;
  while (done < kLeave.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, kLeave.data() + done, kLeave.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (g_saved.has_attributes) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_saved.attributes);
}

void restore_signal_handlers() {
  for (std::size_t i = 0; i < kRestoreSignals.size(); ++i) {
    if (g_saved.installed[i]) ::sigaction(kRestoreSignals[i], &g_saved.previous[i], nullptr);
    g_saved.installed[i] = false;
  }
}

void on_signal(int signal) {
  const int saved_errno = errno;
  put_terminal_back();
  // Hand the signal on to what was there before: the default action, as a rule. It is
  // blocked while this handler runs and arrives as soon as the handler returns.
  for (std::size_t i = 0; i < kRestoreSignals.size(); ++i) {
    if (kRestoreSignals[i] == signal) ::sigaction(signal, &g_saved.previous[i], nullptr);
  }
  ::raise(signal);
  errno = saved_errno;
}

void install_signal_handlers() {
  for (std::size_t i = 0; i < kRestoreSignals.size(); ++i) {
    struct sigaction current {};
    if (::sigaction(kRestoreSignals[i], nullptr, &current) != 0) continue;
    if (current.sa_handler == SIG_IGN) continue;  // e.g. SIGHUP under nohup: leave it so
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    g_saved.installed[i] = ::sigaction(kRestoreSignals[i], &action, &g_saved.previous[i]) == 0;
  }
}

void write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (errno == EAGAIN) {
      pollfd p{STDOUT_FILENO, POLLOUT, 0};
      ::poll(&p, 1, -1);
    } else if (errno != EINTR) {
      throw std::runtime_error(std::string("cannot draw on the terminal: ") + std::strerror(errno));
    }
  }
}

constexpr auto kMinDrawInterval =
    std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(1'000'000'000 / 30));

class Terminal final : public FrontEnd {
 public:
  explicit Terminal(bool read_stdin) {
    if (g_active != 0) throw std::logic_error("a terminal front-end is already running");
    std::fflush(stdout);
    const bool keys_from_terminal = ::isatty(STDIN_FILENO) == 1;
    if (!keys_from_terminal) piped_keys_ = make_headless(read_stdin);
    g_saved.has_attributes =
        keys_from_terminal && ::tcgetattr(STDIN_FILENO, &g_saved.attributes) == 0;
    install_signal_handlers();
    g_active = 1;
    if (g_saved.has_attributes) {
      termios raw = g_saved.attributes;
      raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
      raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    try {
      write_all(kEnter);
    } catch (...) {
      put_terminal_back();
      restore_signal_handlers();
      throw;
    }
  }

  ~Terminal() override {
    put_terminal_back();
    restore_signal_handlers();
  }

  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void keyboard_poll(Console& console) override {
    read_keys(console);
    const Clock::time_point now = Clock::now();
    if (now - last_draw_ >= kMinDrawInterval) draw(console, now);
  }

  void vertical_retrace(Console& console) override {
    const Clock::time_point tick = retrace_.wait_for_next(console.refresh_rate());
    read_keys(console);
    if (tick - last_draw_ >= kMinDrawInterval) draw(console, tick);
  }

 private:
  void read_keys(Console& console) {
    if (piped_keys_) {
      piped_keys_->keyboard_poll(console);
      return;
    }
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) return;
    std::array<std::uint8_t, 256> bytes{};
    const ssize_t n = ::read(STDIN_FILENO, bytes.data(), bytes.size());
    if (n <= 0) return;
    const TerminalInput input =
        decode_terminal_input(std::span(bytes).first(static_cast<std::size_t>(n)));
    for (const Key& key : input.keys) console.key_press(key.scan, key.ascii);
    if (input.interrupt) {
      put_terminal_back();
      restore_signal_handlers();
      default_break();
    }
  }

  void draw(Console& console, Clock::time_point when) {
    last_draw_ = when;
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
      size.ws_col = 80;
      size.ws_row = 24;
    }
    const Image image = console.screen();
    check_image(image);
    const std::string bytes = painter_.paint(image, terminal_layout(size.ws_col, size.ws_row));
    if (!bytes.empty()) write_all(bytes);
  }

  std::unique_ptr<FrontEnd> piped_keys_;
  TerminalPainter painter_;
  RefreshClock retrace_;
  Clock::time_point last_draw_{};
};

}  // namespace

std::unique_ptr<FrontEnd> make_terminal(bool read_stdin) {
  return std::make_unique<Terminal>(read_stdin);
}

}  // namespace vpc::front
