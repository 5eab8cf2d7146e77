// The services as a 32-bit DOS program under a DPMI host has them: each call is the DPMI,
// BIOS, DOS or port operation itself, with no layer between.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/i386/frame_handshake.h"
#include "platform/services.h"

namespace platform::dos {

class DosServices final : public Services {
 public:
  // Reads what the run keeps fixed: the data-segment base, the segments' ordinary limits, the
  // transfer buffer from the stub-info block. False when the host does not give the base.
  bool start();

  LinearAddress transfer_buffer() const override { return transfer_buffer_; }
  LinearAddress data_segment_base() const override { return data_segment_base_; }
  int flat_access_on() override;
  void flat_access_off() override;
  int keyboard_poll() override;
  [[noreturn]] void program_exit(int status) override;

  bool simulate_real_mode_interrupt(std::uint8_t interrupt, RealModeRegs& regs) override;
  PhysicalMapping map_physical(PhysicalAddress physical, std::uint32_t size) override;
  bool free_physical(LinearAddress linear) override;
  void int10(Registers& regs) override;
  void outb(std::uint16_t port, std::uint8_t value) override;
  std::span<std::byte> flat_memory(FlatAddress address, std::uint32_t size) override;

  bool flat() const { return flat_; }

  // The runtime's --frames N: after frame N the next keyboard poll says so on COM1 and waits
  // for a key; the exit is said there too.
  void wait_after_frames(std::uint64_t n) { handshake_.wait_after_frames(n); }
  // A keystroke in the BIOS's buffer, left there.
  bool key_waiting();
  // The low word of the BIOS's timer tick count; nullopt where the host refuses the call.
  std::optional<std::uint16_t> timer_ticks();

 private:
  LinearAddress transfer_buffer_ = 0;
  LinearAddress data_segment_base_ = 0;
  std::uint32_t data_limit_ = 0;
  std::uint32_t code_limit_ = 0;
  bool flat_ = false;
  freestanding::FrameHandshake handshake_;
};

}  // namespace platform::dos
