// The terminal front-end: the screen drawn with 24-bit colour half blocks, keys read from the
// terminal in raw mode. The terminal is put back as it was however the run ends: by the
// destructor, by a signal, or by Ctrl-C, which raw mode turns into a plain byte; Ctrl-Z
// suspends the run, and on resume the picture is drawn again.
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

#include "platform/vpc/front/internal.h"
#include "platform/vpc/front/keys.h"
#include "platform/vpc/front/raw_input.h"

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
  explicit Terminal(bool read_stdin)
      : raw_input_({.signal_keys = false, .enter = kEnter, .leave = kLeave}) {
    if (!raw_input_.raw()) piped_keys_ = make_headless(read_stdin);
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
      raw_input_.put_back();
      default_break();
    }
    if (input.suspend) raw_input_.suspend();
  }

  // After a suspend the terminal shows what the shell left there: draw it all again.
  void redraw_if_resumed() {
    if (raw_input_.take_resumed()) painter_ = TerminalPainter{};
  }

  void draw(Console& console, Clock::time_point when) {
    redraw_if_resumed();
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

  RawInput raw_input_;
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
