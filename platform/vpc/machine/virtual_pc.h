// The virtual PC: memory, DPMI host, video BIOS, adapter and keyboard put together, offering
// the program the services it would get under DOS, and offering front-ends its screen.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/services.h"
#include "platform/vpc/base/trace.h"
#include "platform/vpc/bios/keyboard.h"
#include "platform/vpc/bios/video_bios.h"
#include "platform/vpc/bus/io_bus.h"
#include "platform/vpc/bus/pci_bus.h"
#include "platform/vpc/bus/physical_memory.h"
#include "platform/vpc/config/adapter_config.h"
#include "platform/vpc/config/profile.h"
#include "platform/vpc/devices/bochs_vga.h"
#include "platform/vpc/devices/display_device.h"
#include "platform/vpc/devices/profile_adapter.h"
#include "platform/vpc/host/dpmi_host.h"
#include "platform/vpc/machine/console.h"

namespace vpc {

struct MachineOptions {
  Trace trace;
  FrontEnd* front_end = nullptr;  // none: headless, nothing shown, no waiting
  // Runs at each keyboard poll, before the buffer is looked at, with the number of the poll
  // counted from 1. The runtime's --frames and --screenshot hang here.
  std::function<void(std::uint64_t poll)> on_keyboard_poll;
  // A ROM video BIOS's port traffic, debug text and runs go to the trace too (--trace-hw).
  bool trace_hardware = false;
};

class VirtualPC final : public platform::Services, public Console {
 public:
  // Video memory is TotalMemory x 64 KiB, up to this much.
  static constexpr std::uint32_t kMaxVideoMemory = 64u << 20;
  // The transfer buffer, 16 KiB of conventional memory as a DOS extender keeps for real-mode
  // calls, below the VGA window. Deliberately not on a paragraph boundary: its ES:DI is
  // 1A3Ch:0004h, so a program that drops the offset part writes to the wrong place and shows.
  static constexpr platform::LinearAddress kTransferBuffer = 0x1A3C4;
  static constexpr std::uint32_t kTransferBufferSize = 0x4000;
  // Where a ROM machine's PCI firmware placed the VGA device's frame buffer (its memory BAR).
  static constexpr platform::PhysicalAddress kRomFrameBuffer = 0xFD000000;
  // Where the ISA card decodes it, at an address of its own.
  static constexpr platform::PhysicalAddress kIsaFrameBuffer = 0xE0000000;

  // A profile adapter with the profile video BIOS, or the Bochs VGA device with a ROM video
  // BIOS, which runs its init here: a ROM that faults or hangs throws Fault.
  explicit VirtualPC(AdapterConfig adapter, MachineOptions options = {});
  ~VirtualPC() override;

  // --- platform::Services ---
  platform::LinearAddress transfer_buffer() const override { return kTransferBuffer; }
  platform::LinearAddress data_segment_base() const override { return DpmiHost::kDataSegmentBase; }
  int flat_access_on() override;
  void flat_access_off() override;
  int keyboard_poll() override;
  [[noreturn]] void program_exit(int status) override;
  bool simulate_real_mode_interrupt(std::uint8_t interrupt, platform::RealModeRegs& regs) override;
  platform::PhysicalMapping map_physical(platform::PhysicalAddress physical,
                                         std::uint32_t size) override;
  bool free_physical(platform::LinearAddress linear) override;
  void int10(platform::Registers& regs) override;
  void outb(std::uint16_t port, std::uint8_t value) override;
  std::span<std::byte> flat_memory(platform::FlatAddress address, std::uint32_t size) override;

  // --- Console ---
  Image screen() const override;
  std::optional<DirectFrame> direct_screen() const override { return device_->direct_frame(); }
  double refresh_rate() const override;
  void key_press(std::uint8_t scan_code, std::uint8_t ascii) override;
  std::string mode_name() const override;
  std::uint64_t frames() const override { return polls_; }

  // --- the machine's parts, for the runtime, tools and tests ---
  PhysicalMemory& memory() { return memory_; }
  DisplayDevice& display_device() { return *device_; }
  // The profile adapter; std::logic_error on a machine with a ROM video BIOS.
  ProfileAdapter& profile_adapter();
  const ProfileAdapter& profile_adapter() const;
  // The Bochs VGA device; std::logic_error on a machine with a profile adapter.
  BochsVga& bochs_vga();
  PciBus& pci() { return pci_; }
  VideoBios& video_bios() { return *video_bios_; }
  DpmiHost& dpmi() { return dpmi_; }
  Keyboard& keyboard() { return keyboard_; }
  IoBus& io() { return io_; }
  Trace& trace() { return options_.trace; }
  std::uint64_t keyboard_polls() const { return polls_; }
  // The key press that ends a run (the runtime's --frames): into the BIOS's keyboard buffer,
  // or, where the program left the buffer unable to take it, traced with why, and the program
  // ended with the status the key would have ended it with (ProgramEnded).
  void press_ending_key(std::uint8_t scan_code, std::uint8_t ascii, int status);
  // The program looks at the keyboard: the poll is counted, the runtime's hook and the
  // front-end run. keyboard_poll() does this first; an emulated program's poll is only its
  // read of the buffer's head word, so its machine calls this on that read.
  void count_keyboard_poll();

 private:
  void real_mode_interrupt(std::uint8_t interrupt, CpuState& cpu);
  // Every INT 10h goes here: the video BIOS, and a note of the mode it set.
  void video_interrupt(CpuState& cpu);
  void wait_for_retrace();
  void power_on_profile(const AdapterProfile& profile);
  void power_on_rom(const RomAdapter& rom);
  template <typename Device, typename Base>
  static Device& device_as(Base* device);

  AdapterConfig config_;
  MachineOptions options_;
  PhysicalMemory memory_;
  std::unique_ptr<DisplayDevice> device_;
  PciBus pci_;  // empty on a profile machine
  IoBus io_;
  DpmiHost dpmi_;
  Keyboard keyboard_;
  std::unique_ptr<VideoBios> video_bios_;
  std::uint64_t polls_ = 0;
  // The mode of the last mode set the video BIOS answered as done: a VBE mode number (with
  // 100h set) or a VGA mode; -1 before any.
  int mode_number_ = -1;
};

// The processor emulator the machine's engines run on, as --version names it.
std::string processor_engine_version();

}  // namespace vpc
