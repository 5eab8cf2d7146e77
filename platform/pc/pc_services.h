// The services on a bare PC booted by a multiboot loader: flat 32-bit protected mode with a
// data-segment base of 0 and no paging, so linear = physical = flat; the BIOS reached through
// the real-mode switch; program exit through the emulators' exit port, else a halt.
#pragma once

#include <cstdint>

#include "platform/i386/frame_handshake.h"
#include "platform/services.h"

namespace pc {

// QEMU's isa-debug-exit device, where the runner places it: a byte v written here ends the
// emulator with status (v << 1) | 1. Elsewhere nothing answers and the program halts.
inline constexpr std::uint16_t kExitPort = 0xF4;

class PcServices final : public platform::Services {
 public:
  constexpr PcServices() = default;

  // After frame n, the next keyboard poll reports on the debug port and waits for a key.
  void wait_after_frames(std::uint64_t n) { handshake_.wait_after_frames(n); }

  platform::LinearAddress transfer_buffer() const override;
  platform::LinearAddress data_segment_base() const override { return 0; }
  int flat_access_on() override { return 1; }
  void flat_access_off() override {}
  int keyboard_poll() override;
  [[noreturn]] void program_exit(int status) override;

  bool simulate_real_mode_interrupt(std::uint8_t interrupt, platform::RealModeRegs& regs) override;
  platform::PhysicalMapping map_physical(platform::PhysicalAddress physical,
                                         std::uint32_t size) override;
  bool free_physical(platform::LinearAddress linear) override;
  void int10(platform::Registers& regs) override;
  void outb(std::uint16_t port, std::uint8_t value) override;
  std::span<std::byte> flat_memory(platform::FlatAddress address, std::uint32_t size) override;

 private:
  platform::freestanding::FrameHandshake handshake_;
};

PcServices& pc_services();

}  // namespace pc
