// The terminal front-end as a user meets it: a program run on a pseudo-terminal of a known size,
// its output read as the terminal would get it, a key typed to end it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "terminal_streams.h"

namespace {

struct PtyRun {
  int status = -1;
  std::string out;
};

// Runs program on a terminal of the given size with TERM and the other variables that name a
// terminal replaced by environment; types a key once the output holds end after begin, unless
// begin is empty.
PtyRun run_in_pty(const std::string& program, std::vector<std::string> arguments,
                  const std::vector<std::string>& environment, winsize size,
                  const std::string& begin, const std::string& end) {
  const std::string path = (std::filesystem::path(TEST_BINARY_DIR) / program).string();
  arguments.insert(arguments.begin(), path);
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);

  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    for (const char* name : {"TERM", "TERM_PROGRAM", "COLORTERM", "TMUX", "KITTY_WINDOW_ID",
                             "VTE_VERSION", "DISPLAY", "WAYLAND_DISPLAY"}) {
      ::unsetenv(name);
    }
    for (const std::string& variable : environment) ::putenv(::strdup(variable.c_str()));
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  PtyRun run;
  if (pid < 0) {
    ADD_FAILURE() << "forkpty failed";
    return run;
  }
  bool typed = begin.empty();
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < give_up) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[65536];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO: the program has closed the terminal
    run.out.append(buffer, static_cast<std::size_t>(n));
    if (!typed && !begin.empty()) {
      const auto at = run.out.find(begin);
      if (at != std::string::npos && run.out.find(end, at + begin.size()) != std::string::npos) {
        typed = ::write(master, "x", 1) == 1;
      }
    }
  }
  int status = 0;
  if (std::chrono::steady_clock::now() >= give_up) ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  ::close(master);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  EXPECT_TRUE(typed) << "no picture came";
  return run;
}

const std::string kLeave = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
const std::string kKittyBegin = "\x1b_Ga=T,i=1,p=1,q=2,C=1,";
const std::string kKittyEnd = "\x1b_Gm=0\x1b\\";

TEST(TerminalFrontEnd, DrawsWhatTheTerminalCanShowOrWhatIsAskedAndEndsOnAKey) {
  struct Case {
    std::vector<std::string> environment;
    std::vector<std::string> asked;
    std::string begin;  // of the picture in the expected way
    std::string end;
    std::vector<std::string> absent;  // of the other ways
  };
  const std::string block = "\xe2\x96";
  const Case cases[] = {
      {{"TERM=xterm-kitty"}, {}, kKittyBegin, kKittyEnd, {"\x1bP", "\x1b]1337"}},
      {{"TERM=mlterm"}, {}, "\x1bP0;1;0q", "\x1b\\", {"\x1b_G", "\x1b]1337"}},
      {{"TERM=xterm-256color", "TERM_PROGRAM=iTerm.app"},
       {},
       "\x1b]1337;File=inline=1;",
       "\a",
       {"\x1b_G", "\x1bP"}},
      {{"TERM=tmux-256color", "TMUX=/tmp/t,1,0"}, {}, "\x1b[38;5;", block, {"\x1b_G", "\x1bP"}},
      {{"TERM=xterm-kitty"},
       {"--terminal-pixels", "halfblocks"},
       "\x1b[38;2;",
       "\xe2\x96\x80",
       {"\x1b_G", "\x1bP"}},
      {{"TERM=xterm-256color"}, {"--terminal-pixels", "sixel"}, "\x1bP", "\x1b\\", {"\x1b_G"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment[0] + (c.asked.empty() ? "" : " " + c.asked[1]));
    std::vector<std::string> arguments{"--adapter", "bochs", "--display", "terminal"};
    arguments.insert(arguments.end(), c.asked.begin(), c.asked.end());
    const PtyRun run =
        run_in_pty("noise", arguments, c.environment, {30, 100, 1000, 600}, c.begin, c.end);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find(c.begin), std::string::npos);
    for (const std::string& other : c.absent) EXPECT_EQ(run.out.find(other), std::string::npos);
    // The terminal handed back last, kitty's image taken off first.
    EXPECT_TRUE(run.out.ends_with(kLeave)) << run.out.substr(run.out.size() - 40);
    if (c.begin == kKittyBegin) {
      EXPECT_TRUE(run.out.ends_with("\x1b_Ga=d,d=I,i=1,q=2\x1b\\" + kLeave));
    }
  }
}

TEST(TerminalFrontEnd, KittyShowsEveryPixelOfThe320By200Screen) {
  // Thirty frames end the run by themselves; the last picture is the test card's.
  const PtyRun run =
      run_in_pty("testcard", {"--adapter", "bochs", "--display", "terminal", "--frames", "30"},
                 {"TERM=xterm-kitty"}, {30, 100, 1000, 600}, "", "");
  ASSERT_EQ(run.status, 1);
  const auto begin = run.out.rfind(kKittyBegin);
  const auto end = run.out.find(kKittyEnd, begin);
  ASSERT_NE(end, std::string::npos);
  const terminal_streams::Kitty kitty = terminal_streams::decode_kitty(
      std::string_view(run.out).substr(begin, end + kKittyEnd.size() - begin));
  // 1000 x 600 pixels in 100 x 30 cells: the 4:3 picture is 80 x 30 cells, 4 x 7 pixels each.
  EXPECT_EQ(kitty.keys.at("c"), "80");
  EXPECT_EQ(kitty.keys.at("r"), "30");
  const terminal_streams::Picture& p = kitty.picture;
  ASSERT_EQ(p.width, 320);
  ASSERT_EQ(p.height, 210);
  // The test card's green is y and its blue x XOR y, whatever the frame: each of the 200 rows
  // is there, and every pixel of a row has its own column's colour.
  std::set<std::uint32_t> rows;
  for (int y = 0; y < p.height; ++y) {
    const std::uint32_t source_y = static_cast<std::uint32_t>((2 * y + 1) * 200 / (2 * 210));
    rows.insert(source_y);
    for (int x = 0; x < p.width; ++x) {
      const std::uint32_t want = (source_y << 8 | ((x ^ source_y) & 0xFF));
      ASSERT_EQ(p.at(x, y) & 0xFFFF, want) << x << "," << y;
    }
  }
  EXPECT_EQ(rows.size(), 200u);
}

TEST(TerminalFrontEnd, SixelsTakeTheTerminalsCellSize) {
  const PtyRun run = run_in_pty("noise", {"--adapter", "bochs", "--display", "terminal"},
                                {"TERM=mlterm"}, {30, 100, 1000, 600}, "\x1bP", "\x1b\\");
  ASSERT_EQ(run.status, 1);
  const terminal_streams::Picture p = terminal_streams::decode_sixel(run.out);
  // The last row free: 1000 x 580 holds 773 x 580, 77 cells of 10 pixels; 29 rows of 20 pixels
  // in bands of six.
  EXPECT_EQ(p.width, 770);
  EXPECT_EQ(p.height, 576);
  EXPECT_NE(run.out.find("\x1b[1;12H\x1bP"), std::string::npos) << "placed at column 12";
}

// What must not reach the terminal while it shows the screen, or at all: a report printed
// during the run comes after the terminal is handed back, a PNG is refused, and a dumb
// terminal gets no escape sequence.
TEST(TerminalFrontEnd, OutputsThatTheTerminalWouldLoseOrBeBrokenBy) {
  struct Case {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    std::string term;
    int status;
    std::string said;       // in the output
    bool after_the_screen;  // said after the terminal was handed back
  };
  const Case cases[] = {
      {"vbeinfo's report",
       "vbeinfo",
       {"--adapter", "bochs", "--display", "terminal"},
       "xterm-256color",
       0,
       "request 320x200: mode 140h",
       true},
      {"a screenshot to the terminal",
       "noise",
       {"--adapter", "bochs", "--display", "none", "--frames", "1", "--screenshot", "-"},
       "xterm-256color",
       2,
       "noise: --screenshot -: standard output is a terminal",
       false},
      {"a screenshot to the terminal, shown in it",
       "noise",
       {"--adapter", "bochs", "--frames", "1", "--screenshot", "-"},
       "xterm-256color",
       2,
       "noise: --screenshot -: standard output is a terminal",
       false},
      {"a dumb terminal",
       "noise",
       {"--adapter", "bochs", "--frames", "2"},
       "dumb",
       1,
       "noise: TERM=dumb takes no escape sequences: no picture, a key ends the run",
       false},
      {"a dumb terminal asked to draw",
       "noise",
       {"--adapter", "bochs", "--display", "terminal", "--frames", "2"},
       "dumb",
       2,
       "noise: --display terminal: TERM=dumb takes no escape sequences",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PtyRun run =
        run_in_pty(c.program, c.arguments, {"TERM=" + c.term}, {30, 100, 1000, 600}, "", "");
    EXPECT_EQ(run.status, c.status) << run.out;
    const auto said = run.out.find(c.said);
    ASSERT_NE(said, std::string::npos) << run.out;
    if (c.after_the_screen) {
      const auto handed_back = run.out.find(kLeave);
      ASSERT_NE(handed_back, std::string::npos);
      EXPECT_GT(said, handed_back) << run.out;
    } else {
      EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
      EXPECT_EQ(run.out.find("PNG"), std::string::npos);
    }
  }
}

}  // namespace
