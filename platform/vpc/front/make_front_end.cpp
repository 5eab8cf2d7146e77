/*
 * Picks the front-end for the run. A kind asked for by name is never exchanged for another; the
 * automatic kind tries a window, then the terminal, then goes headless. Also holds the last step
 * of an interrupt.
 */
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "platform/vpc/front/front_end.h"
#include "platform/vpc/front/internal.h"

namespace vpc {
namespace {

bool display_named() {
  return front::environment_names("DISPLAY") || front::environment_names("WAYLAND_DISPLAY");
}

// A terminal that takes no escape sequences at all (Emacs's shell buffer, say).
bool dumb_terminal() {
  const char* term = std::getenv("TERM");
  // An unset TERM counts as able; the null test comes first because a string_view cannot be built
  // from null.
  return term != nullptr && std::string_view(term) == "dumb";
}

}  // namespace

std::unique_ptr<FrontEnd> make_front_end(const FrontEndOptions& options) {
  switch (options.kind) {
    case DisplayKind::window: return front::make_window(false, options.window);
    case DisplayKind::terminal:
      if (options.stdout_taken) {
        throw std::runtime_error("--display terminal: standard output carries the screenshot");
      }
      if (::isatty(STDOUT_FILENO) != 1) {
        throw std::runtime_error("--display terminal: standard output is not a terminal");
      }
      if (dumb_terminal()) {
        throw std::runtime_error(
            "--display terminal: TERM=dumb takes no escape sequences to draw with; use "
            "--display none");
      }
      return front::make_terminal(options.read_stdin, options.terminal_pixels);
    case DisplayKind::none: return front::make_headless(options.read_stdin);
    case DisplayKind::automatic: break;
  }
  if (display_named()) {
    try {
      // Only a runtime_error moves on to the next choice.
      return front::make_window(true, options.window);
    } catch (const std::runtime_error&) {
      // A display that is named but cannot be reached: show the run another way.
    }
  }
  // Redirected output goes headless without the notice below.
  if (!options.stdout_taken && ::isatty(STDOUT_FILENO) == 1) {
    if (!dumb_terminal()) return front::make_terminal(options.read_stdin, options.terminal_pixels);
    std::fprintf(stderr,
                 "%s: TERM=dumb takes no escape sequences: no picture, a key ends the run\n",
                 program_invocation_short_name);
  }
  return front::make_headless(options.read_stdin);
}

namespace front {

// Ends the process by SIGINT itself, so its parent sees an interrupt. No destructors run: callers
// put the terminal back first, as read_keys does.
void default_break() {
  ::signal(SIGINT, SIG_DFL);
  // Were SIGINT still blocked, raise would leave it pending and the process would exit with 130
  // instead.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(SIGINT);
  ::_exit(128 + SIGINT);  // not reached
}

}  // namespace front
}  // namespace vpc
