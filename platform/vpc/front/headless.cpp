// The `none` front-end: shows nothing, never waits; bytes on standard input are key presses,
// so that a run can be driven or ended from a pipe. A terminal on standard input gives each
// key as it is pressed, without echo, so that one key ends the run and no typed byte is left
// for the shell.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/vpc/front/internal.h"
#include "platform/vpc/front/keys.h"
#include "platform/vpc/front/raw_input.h"

namespace vpc::front {
namespace {

class Headless final : public FrontEnd {
 public:
  explicit Headless(bool read_stdin) : reading_(read_stdin) {
    if (reading_ && ::isatty(STDIN_FILENO) == 1) raw_input_.emplace(RawInput::Options{});
  }

  void keyboard_poll(Console& console) override {
    if (!reading_) return;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    if (ready == 0 || (ready < 0 && errno == EINTR)) return;
    // POLLHUP or POLLERR without POLLIN still make read() report the end or the error;
    // POLLNVAL means there is no stdin at all.
    if (ready > 0 && (p.revents & POLLNVAL) == 0) {
      std::uint8_t byte = 0;
      const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
      if (n == 1) {
        const Key key = key_for_byte(byte);
        console.key_press(key.scan, key.ascii);
        return;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    }
    // End of input, or no input to read at all: one key press ends the run the way a key
    // would; after it, stdin is left alone so that nothing floods the keyboard buffer.
    reading_ = false;
    console.key_press(kEscape.scan, kEscape.ascii);
  }

  void vertical_retrace(Console&) override {}

 private:
  bool reading_;
  std::optional<RawInput> raw_input_;
};

}  // namespace

std::unique_ptr<FrontEnd> make_headless(bool read_stdin) {
  return std::make_unique<Headless>(read_stdin);
}

}  // namespace vpc::front
