/*
 * Swaps standard output for a memory file and later copies the file's contents to the real
 * terminal. The constructor keeps a duplicate of the terminal's descriptor, which release() puts
 * back before copying. held_ doubles as the mark that holding is still on.
 */
#include "platform/vpc/front/held_output.h"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vpc::front {

HeldOutput::HeldOutput() {
  std::fflush(stdout);  // what stdio holds already belongs before the screen
  terminal_ = ::dup(STDOUT_FILENO);
  held_ = ::memfd_create("held standard output", MFD_CLOEXEC);
  if (terminal_ < 0 || held_ < 0 || ::dup2(held_, STDOUT_FILENO) < 0) {
    // Saved before the closes, which may change errno. The destructor does not run after a
    // throwing constructor, so the descriptors are closed here.
    const std::string reason = std::strerror(errno);
    if (terminal_ >= 0) ::close(terminal_);
    if (held_ >= 0) ::close(held_);
    throw std::runtime_error("cannot hold standard output while the terminal shows the screen: " +
                             reason);
  }
}

HeldOutput::~HeldOutput() { release(); }

void HeldOutput::release() {
  if (held_ < 0) return;
  // Text still in stdio's buffer must reach the held file before the descriptor is switched back.
  std::fflush(stdout);
  ::dup2(terminal_, STDOUT_FILENO);
  ::close(terminal_);
  std::array<char, 4096> chunk{};
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(held_, chunk.data(), chunk.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += n;
    // write may take only part of a chunk.
    for (ssize_t written = 0; written < n;) {
      const ssize_t w =
          ::write(STDOUT_FILENO, chunk.data() + written, static_cast<std::size_t>(n - written));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        at = -1;  // the terminal is gone: nothing more can be shown
        break;
      }
      written += w;
    }
    if (at < 0) break;
  }
  ::close(held_);
  held_ = -1;
  terminal_ = -1;
}

}  // namespace vpc::front
