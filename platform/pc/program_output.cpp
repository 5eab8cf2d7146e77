#include "platform/pc/program_output.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/i386/runtime.h"
#include "platform/pc/debug_port.h"
#include "platform/pc/real_mode.h"

namespace pc {
namespace {

// The BIOS data area's current video mode byte.
constexpr std::uint32_t kBdaVideoMode = 0x449;

// Far more than a screen of 25 lines shows; the whole text is on the serial port.
constexpr std::size_t kKept = 8192;

struct Kept {
  std::array<char, kKept> text{};
  std::size_t written = 0;  // all bytes ever written; the ring holds the last kKept of them
};
Kept kept;

std::uint8_t video_mode() {
  std::uint8_t mode;
  asm volatile("movb (%1), %0" : "=q"(mode) : "r"(kBdaVideoMode) : "memory");
  return mode;
}

bool text_mode(std::uint8_t mode) { return mode <= 0x03 || mode == 0x07; }

void teletype(char c) {
  platform::RealModeRegs regs{};
  regs.eax = 0x0E00 | static_cast<std::uint8_t>(c);
  regs.ebx = 0x0007;  // page 0, light grey
  real_mode_interrupt(0x10, regs);
}

}  // namespace

void show_output_on_screen() {
  if (kept.written == 0 || !text_mode(video_mode() & 0x7F)) return;
  const std::size_t count = kept.written < kKept ? kept.written : kKept;
  for (std::size_t i = kept.written - count; i < kept.written; ++i) {
    const char c = kept.text[i % kKept];
    if (c == '\n') teletype('\r');
    teletype(c);
  }
}

}  // namespace pc

void platform::freestanding::write_output(std::string_view text) {
  pc::debug_write(text);
  for (const char c : text) pc::kept.text[pc::kept.written++ % pc::kKept] = c;
}
