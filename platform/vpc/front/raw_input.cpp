#include "platform/vpc/front/raw_input.h"

#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <stdexcept>

namespace vpc::front {
namespace {

// Signals after which the terminal must be put back before the process goes.
constexpr std::array kRestoreSignals{SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGABRT,
                                     SIGSEGV, SIGBUS,  SIGFPE, SIGILL,  SIGTSTP};

// What the signal handlers need; plain data, set up before they are installed.
struct Saved {
  termios attributes{};
  termios raw{};
  bool has_attributes = false;
  std::string_view enter;
  std::string_view leave;
  int output = STDOUT_FILENO;
  std::array<struct sigaction, kRestoreSignals.size()> previous{};
  std::array<bool, kRestoreSignals.size()> installed{};
};
Saved g_saved;
volatile std::sig_atomic_t g_active = 0;  // a RawInput exists
volatile std::sig_atomic_t g_set_up = 0;  // the terminal is in raw mode (or entered)
volatile std::sig_atomic_t g_resumed = 0;

// Async-signal-safe, as everything the handlers call.
void write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(g_saved.output, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void set_up() {
  if (g_set_up != 0) return;
  g_set_up = 1;
  if (g_saved.has_attributes) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved.raw);
  write_all(g_saved.enter);
}

void put_terminal_back() {
  if (g_set_up == 0) return;
  g_set_up = 0;
  write_all(g_saved.leave);
  // Keys typed but not read are dropped, so that none of them reaches the shell.
  if (g_saved.has_attributes) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved.attributes);
}

std::size_t slot_of(int signal) {
  for (std::size_t i = 0; i < kRestoreSignals.size(); ++i) {
    if (kRestoreSignals[i] == signal) return i;
  }
  return kRestoreSignals.size();
}

void on_signal(int signal);

void install(std::size_t i) {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  ::sigaction(kRestoreSignals[i], &action, nullptr);
}

// Stops the process by the default action of SIGTSTP and returns once it is continued.
void stop_here() {
  const std::size_t i = slot_of(SIGTSTP);
  // A process whose SIGTSTP was ignored (no job control) is not to be stopped.
  if (!g_saved.installed[i]) return;
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTSTP, &stop, nullptr);
  sigset_t only_stop;
  sigemptyset(&only_stop);
  sigaddset(&only_stop, SIGTSTP);
  sigset_t previous_mask;
  ::sigprocmask(SIG_UNBLOCK, &only_stop, &previous_mask);
  ::raise(SIGTSTP);
  ::sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
  install(i);
}

void on_signal(int signal) {
  const int saved_errno = errno;
  put_terminal_back();
  if (signal == SIGTSTP) {
    stop_here();
    set_up();
    g_resumed = 1;
    errno = saved_errno;
    return;
  }
  // Hand the signal on to what was there before: the default action, as a rule. It is
  // blocked while this handler runs and arrives as soon as the handler returns.
  if (const std::size_t i = slot_of(signal); i < kRestoreSignals.size()) {
    ::sigaction(signal, &g_saved.previous[i], nullptr);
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

void restore_signal_handlers() {
  for (std::size_t i = 0; i < kRestoreSignals.size(); ++i) {
    if (g_saved.installed[i]) ::sigaction(kRestoreSignals[i], &g_saved.previous[i], nullptr);
    g_saved.installed[i] = false;
  }
}

}  // namespace

RawInput::RawInput(const Options& options) {
  if (g_active != 0) throw std::logic_error("standard input is already in raw mode");
  std::fflush(stdout);  // what stdio holds goes out before the mode's own bytes
  g_saved.enter = options.enter;
  g_saved.leave = options.leave;
  g_saved.output = options.output;
  g_saved.has_attributes =
      ::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &g_saved.attributes) == 0;
  if (g_saved.has_attributes) {
    termios& raw = g_saved.raw;
    raw = g_saved.attributes;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    if (!options.signal_keys) raw.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
  }
  g_active = 1;
  g_resumed = 0;
  install_signal_handlers();
  set_up();
}

RawInput::~RawInput() {
  put_terminal_back();
  restore_signal_handlers();
  g_active = 0;
}

bool RawInput::raw() const { return g_saved.has_attributes; }

void RawInput::suspend() {
  put_terminal_back();
  stop_here();
  set_up();
  g_resumed = 1;
}

bool RawInput::take_resumed() {
  const bool resumed = g_resumed != 0;
  g_resumed = 0;
  return resumed;
}

void RawInput::put_back() {
  put_terminal_back();
  restore_signal_handlers();
}

}  // namespace vpc::front
