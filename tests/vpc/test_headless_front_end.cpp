/*
 * Checks which key presses a front end without a display makes of standard input, and which front
 * end is refused or chosen when neither a display nor a terminal exists. The fixture puts a pipe
 * on descriptor 0, a test fills it, and poll() then drives a new front end and returns what its
 * console recorded. Bytes have to be sent before polling, since nothing writes to the pipe
 * meanwhile. TearDown() puts the saved descriptor back, so one test's input cannot reach the next.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/vpc/front/front_end.h"

namespace {

using Keys = std::vector<std::pair<std::uint8_t, std::uint8_t>>;  // scan code, ASCII

class RecordingConsole final : public vpc::Console {
 public:
  vpc::Image screen() const override { return {}; }
  double refresh_rate() const override { return 70.0; }
  void key_press(std::uint8_t scan_code, std::uint8_t ascii) override {
    keys.emplace_back(scan_code, ascii);
  }
  Keys keys;
};

// Standard input replaced by a pipe the test writes to.
class HeadlessFrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_stdin_ = ::dup(STDIN_FILENO);
    ASSERT_GE(saved_stdin_, 0);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // After this the read end lives on as descriptor 0 and its first number can be closed. The
    // write end stays single, so closing it is enough to make end of input visible.
    ASSERT_EQ(::dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
    ::close(fds[0]);
    writer_ = fds[1];
  }
  void TearDown() override {
    close_writer();
    ::dup2(saved_stdin_, STDIN_FILENO);
    ::close(saved_stdin_);
  }

  void send(std::string_view bytes) {
    ASSERT_EQ(::write(writer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void close_writer() {
    if (writer_ >= 0) ::close(writer_);
    // TearDown() calls this again after tests that closed the pipe themselves; -1 keeps it from
    // closing a number that may since have been reused.
    writer_ = -1;
  }
  Keys poll(bool read_stdin, int times) {
    const auto front_end = vpc::make_front_end({vpc::DisplayKind::none, read_stdin});
    RecordingConsole console;
    for (int i = 0; i < times; ++i) front_end->keyboard_poll(console);
    return console.keys;
  }

  int saved_stdin_ = -1;
  int writer_ = -1;
};

// Escape, the key press expected once when input ends or cannot be read.
constexpr std::pair<std::uint8_t, std::uint8_t> kEsc{0x01, 0x1B};

TEST_F(HeadlessFrontEndTest, EachByteIsOneKeyPress) {
  send("a\rQ");
  // Twenty polls for three bytes, with the writer still open: an empty pipe has to give no key and
  // must not block.
  EXPECT_EQ(poll(true, 20), (Keys{{0x1E, 'a'}, {0x1C, '\r'}, {0x10, 'Q'}}));
}

TEST_F(HeadlessFrontEndTest, EndOfInputIsOneKeyPressHoweverOftenPolled) {
  send("x");
  close_writer();
  // At end of file each further read would report the end again, so the 98 or so later polls show
  // that Escape is not repeated.
  EXPECT_EQ(poll(true, 100), (Keys{{0x2D, 'x'}, kEsc}));
}

TEST_F(HeadlessFrontEndTest, NoStandardInputIsOneKeyPress) {
  ::close(STDIN_FILENO);
  EXPECT_EQ(poll(true, 100), (Keys{kEsc}));
}

TEST_F(HeadlessFrontEndTest, LeavesStandardInputAloneWhenNotReading) {
  send("a");
  close_writer();
  EXPECT_EQ(poll(false, 100), Keys{});
  char byte = 0;
  EXPECT_EQ(::read(STDIN_FILENO, &byte, 1), 1);
  EXPECT_EQ(byte, 'a');
}

// Standard output replaced by a pipe, and the display variables unset, for as long as it lives.
// gtest reports to standard output, so checks come after it is gone.
class NoDisplayNoTerminal {
 public:
  NoDisplayNoTerminal() {
    for (Variable& v : variables_) {
      // The value is copied before unsetenv(), which may invalidate the pointer. A variable that
      // was not set stays empty and is not created on the way out.
      if (const char* value = std::getenv(v.name)) v.value = value;
      ::unsetenv(v.name);
    }
    // Text still buffered would otherwise end up in the pipe.
    std::fflush(stdout);
    saved_stdout_ = ::dup(STDOUT_FILENO);
    int fds[2];
    if (::pipe(fds) == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      ::close(fds[1]);
      reader_ = fds[0];
    }
  }
  ~NoDisplayNoTerminal() {
    // Flushed while the pipe and its reader are still open, so leftover output goes there and not
    // to the real standard output.
    std::fflush(stdout);
    ::dup2(saved_stdout_, STDOUT_FILENO);
    ::close(saved_stdout_);
    if (reader_ >= 0) ::close(reader_);
    for (const Variable& v : variables_) {
      if (v.value) ::setenv(v.name, v.value->c_str(), 1);
    }
  }
  NoDisplayNoTerminal(const NoDisplayNoTerminal&) = delete;
  NoDisplayNoTerminal& operator=(const NoDisplayNoTerminal&) = delete;

 private:
  struct Variable {
    const char* name;
    std::optional<std::string> value;
  };
  Variable variables_[2] = {{"DISPLAY", {}}, {"WAYLAND_DISPLAY", {}}};
  int saved_stdout_ = -1;
  int reader_ = -1;
};

TEST_F(HeadlessFrontEndTest, TerminalIsRefusedWhenStandardOutputIsNotOne) {
  std::string message;
  {
    const NoDisplayNoTerminal redirect;
    try {
      vpc::make_front_end({vpc::DisplayKind::terminal, true});
    } catch (const std::runtime_error& e) {
      message = e.what();
    }
  }
  EXPECT_EQ(message, "--display terminal: standard output is not a terminal");
}

TEST_F(HeadlessFrontEndTest, AutomaticIsHeadlessWithoutDisplayOrTerminal) {
  send("k");
  Keys keys;
  {
    const NoDisplayNoTerminal redirect;
    // Declared after the redirection, so it is destroyed before standard output comes back.
    const auto front_end = vpc::make_front_end({vpc::DisplayKind::automatic, true});
    RecordingConsole console;
    front_end->keyboard_poll(console);
    keys = console.keys;
  }
  EXPECT_EQ(keys, (Keys{{0x25, 'k'}}));
}

}  // namespace
