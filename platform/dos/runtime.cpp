// The DOS program's start-up after the entry code: the services, the command tail from the
// PSP, then the shared start-up. Output and diagnostics go to standard output and standard
// error through DOS.
#include <algorithm>
#include <array>

#include "platform/dos/command_tail.h"
#include "platform/dos/dos_services.h"
#include "platform/dos/dpmi.h"
#include "platform/dos/stub_info.h"
#include "platform/i386/com1.h"
#include "platform/i386/runtime.h"
#include "platform/i386/runtime_options.h"
#include "platform/runtime.h"

platform::dos::StubInfo platform::dos::dos_stub_info{};

namespace {

// The display layer's blocks and this size are what the services promise of the buffer.
constexpr std::uint32_t kTransferBufferSize = 0x4000;
// Text passes through the buffer's upper half, so that a report printed between discovery and
// mode setup leaves the VBE blocks in its lower part as they were.
constexpr std::uint32_t kTextOffset = 0x2000;
constexpr std::uint16_t kStandardOutput = 1;
constexpr std::uint16_t kStandardError = 2;

platform::dos::DosServices services;
// Static: the program's arguments point into it for the whole run.
platform::freestanding::RuntimeOptions runtime_options;
// With --frames in the tail the run is a runner's, which reads the messages on COM1 (DOS
// cannot redirect standard error).
bool messages_to_com1 = false;

// The PSP's command tail, read through the PSP's selector.
std::string_view command_tail(std::array<char, platform::dos::kCommandTailSize>& tail) {
  const std::uint32_t psp = platform::dos::dos_stub_info.psp_selector;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    asm volatile(
        "movw %w1, %%gs\n\t"
        "movb %%gs:(%2), %0"
        : "=q"(tail[i])
        : "r"(psp), "r"(platform::dos::kCommandTailOffset + i));
  }
  return platform::dos::command_tail_text(tail);
}

}  // namespace

platform::Services& platform::process_services() { return services; }

namespace {

// DOS function 40h on a handle, through 0300h from the transfer buffer: a DPMI 0.9 host passes
// INT 21h to DOS without translating DS:DX. Lines end in CR LF, as DOS text does. The buffer is
// reached through flat access, turned on for the copy when it is off; when the host refuses
// it, the text is lost.
void write_handle(std::uint16_t handle, std::string_view text) {
  const bool was_flat = services.flat();
  if (!was_flat && services.flat_access_on() == 0) return;
  const platform::LinearAddress buffer = services.transfer_buffer() + kTextOffset;
  const auto out = services.flat_memory(buffer - services.data_segment_base(),
                                        kTransferBufferSize - kTextOffset);
  while (!text.empty()) {
    std::size_t n = 0;
    // Room for a CR LF pair at every step.
    while (!text.empty() && n + 2 <= out.size()) {
      if (text.front() == '\n') out[n++] = std::byte{'\r'};
      out[n++] = static_cast<std::byte>(text.front());
      text.remove_prefix(1);
    }
    platform::RealModeRegs regs{};
    regs.eax = 0x4000;
    regs.ebx = handle;
    regs.ecx = static_cast<std::uint32_t>(n);
    regs.edx = buffer & 0x0F;
    regs.ds = static_cast<std::uint16_t>(buffer >> 4);
    if (services.simulate_real_mode_interrupt(0x21, regs) || (regs.flags & 1) != 0) break;
  }
  if (!was_flat) services.flat_access_off();
}

}  // namespace

void platform::freestanding::write_diagnostic(std::string_view text) {
  if (messages_to_com1) com1_write(text);
  write_handle(kStandardError, text);
}

void platform::freestanding::write_output(std::string_view text) {
  write_handle(kStandardOutput, text);
}

extern "C" [[noreturn]] void dos_main() {
  if (!services.start()) platform::freestanding::fatal("the DPMI host gives no segment base");
  if (platform::dos::dos_stub_info.minkeep < kTransferBufferSize) {
    platform::freestanding::fatal("the stub keeps a transfer buffer smaller than 4000h bytes");
  }
  std::array<char, platform::dos::kCommandTailSize> tail{};
  const bool accepted = runtime_options.parse(command_tail(tail));
  messages_to_com1 = runtime_options.frames_named();
  if (!accepted) platform::freestanding::refuse_command_line(runtime_options.error());
  platform::freestanding::refuse_frames_where_none_are_presented(runtime_options.frames_named());
  if (runtime_options.frames()) services.wait_after_frames(*runtime_options.frames());
  platform::freestanding::run_program(runtime_options.program_text());
}
