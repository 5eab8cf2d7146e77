#include "platform/pc/pc_services.h"

#include "platform/i386/frame_handshake.h"
#include "platform/i386/ports.h"
#include "platform/i386/runtime.h"
#include "platform/pc/debug_port.h"
#include "platform/pc/layout.h"
#include "platform/pc/physical.h"
#include "platform/pc/program_output.h"
#include "platform/pc/real_mode.h"
#include "platform/register_copy.h"
#include "platform/runtime.h"

namespace pc {
namespace {

constinit PcServices the_services;

// The BIOS keyboard buffer's head and tail words in the BIOS data area.
constexpr std::uint32_t kKeyboardHead = 0x41A;
constexpr std::uint32_t kKeyboardTail = 0x41C;
// The low word of the BIOS's timer tick count, 18.2 ticks a second.
constexpr std::uint32_t kTimerTicks = 0x46C;
constexpr std::uint16_t kZeroFlag = 1 << 6;
constexpr std::uint16_t kCarryFlag = 1 << 0;

// A keystroke in the BIOS's buffer, left there: the head and tail words first, then INT 16h
// AH = 11h only when they differ.
bool key_waiting() {
  // The keyboard interrupt is handled only in real mode: let one that is waiting in.
  real_mode_pending_interrupts();
  if (physical_word(kKeyboardHead) == physical_word(kKeyboardTail)) return false;
  platform::RealModeRegs regs{};
  regs.eax = 0x1100;
  real_mode_interrupt(0x16, regs);
  return (regs.flags & kZeroFlag) == 0;
}

// The handshake's machine: the BIOS's tick count, its keyboard, the debug port and COM1.
struct BareMachine {
  std::optional<std::uint16_t> ticks() { return physical_word(kTimerTicks); }
  void idle() { real_mode_wait_for_interrupt(); }
  bool key_waiting() { return pc::key_waiting(); }
  void write(std::string_view text) { debug_write(text); }
};

}  // namespace

PcServices& pc_services() { return the_services; }

platform::LinearAddress PcServices::transfer_buffer() const { return kTransferBuffer; }

int PcServices::keyboard_poll() {
  BareMachine machine;
  // A runner holds a key it was given until the program reads the keyboard: before that the
  // BIOS may still be setting the keyboard up, and a key sent then is lost.
  if (handshake_.polls() == 0) debug_write(platform::freestanding::kFirstPollLine);
  handshake_.poll(machine);
  return key_waiting() ? 1 : 0;
}

void PcServices::program_exit(int status) {
  platform::freestanding::run_exit_processing();
  show_output_on_screen();
  const auto code = static_cast<std::uint8_t>(status);
  BareMachine machine;
  platform::freestanding::FrameHandshake::say_exit(machine, code);
  platform::freestanding::port_out(kExitPort, code);
  for (;;) asm volatile("cli; hlt");
}

bool PcServices::simulate_real_mode_interrupt(std::uint8_t interrupt,
                                              platform::RealModeRegs& regs) {
  real_mode_interrupt(interrupt, regs);
  return false;
}

platform::PhysicalMapping PcServices::map_physical(platform::PhysicalAddress physical,
                                                   std::uint32_t /*size*/) {
  return {.carry = false, .linear = physical};
}

bool PcServices::free_physical(platform::LinearAddress /*linear*/) { return false; }

void PcServices::int10(platform::Registers& regs) {
  platform::RealModeRegs call{};
  platform::copy_general_registers(regs, call);
  real_mode_interrupt(0x10, call);
  platform::copy_general_registers(call, regs);
  regs.carry = (call.flags & kCarryFlag) != 0;
}

void PcServices::outb(std::uint16_t port, std::uint8_t value) {
  platform::freestanding::port_out(port, value);
}

std::span<std::byte> PcServices::flat_memory(platform::FlatAddress address, std::uint32_t size) {
  return {reinterpret_cast<std::byte*>(std::uintptr_t{address}), size};
}

}  // namespace pc

platform::Services& platform::process_services() { return pc::pc_services(); }
