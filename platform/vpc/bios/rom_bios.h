// A video BIOS that is a real VGA BIOS ROM, run under x86 emulation: loaded at C0000h,
// initialised once at power-on, and its INT 10h handler run in real mode for every call, on
// the caller's registers and on the machine's own conventional memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "platform/services.h"
#include "platform/vpc/base/adapter_error.h"
#include "platform/vpc/base/trace.h"
#include "platform/vpc/bios/rom_image.h"
#include "platform/vpc/bios/video_bios.h"
#include "platform/vpc/bus/io_bus.h"
#include "platform/vpc/bus/physical_memory.h"
#include "platform/vpc/cpu/real_mode_cpu.h"
#include "platform/vpc/devices/display_device.h"

namespace vpc {

// A ROM that drives hardware the virtual PC does not model: an adapter that cannot be used,
// found while the ROM runs. what() names the ROM and the hardware.
class RomHardwareError : public AdapterError {
 public:
  using AdapterError::AdapterError;
};

struct RomBiosSetup {
  // Instructions one run (the init, or one INT 10h) may take before it counts as hung; the
  // adapter's choice (config/), so none here.
  std::uint64_t instruction_budget = 0;
  // The adapter's PCI bus/device/function (pci_address()), handed to the ROM's init in AX.
  std::uint16_t pci_address = 0;
  // Receives the ROM's port traffic, debug text and runs (--trace-hw); disabled: nothing.
  Trace hardware_trace;
  // Whether an init that sets no INT 10h handler is an error: a video BIOS always sets one,
  // unless it found none of the hardware it drives. ROMs written by hand may do as they like.
  bool require_int10_handler = false;
};

class RomVideoBios final : public VideoBios {
 public:
  static constexpr platform::PhysicalAddress kRomBase = 0xC0000;

  // Powers on: loads the ROM, sets up the interrupt vectors, the BIOS data area and a stack,
  // runs the ROM's init, then sets mode 03h. Throws Fault when the ROM faults or hangs.
  // The ROM reaches what answers in memory, the VGA window wherever the device's registers
  // move it and the frame buffers with it. wait_for_retrace runs before VBE 07h with BL = 80h: the
  // ROMs set the start at once.
  RomVideoBios(const RomImage& image, PhysicalMemory& memory, IoBus& io,
               std::function<void()> wait_for_retrace, RomBiosSetup setup);
  ~RomVideoBios() override;

  void interrupt(CpuState& cpu) override;

  // Instructions the ROM has run so far, init included.
  std::uint64_t instructions() const { return instructions_; }

 private:
  void power_on();
  void run(X86Registers& regs, platform::PhysicalAddress halt, const std::string& what);
  // Stops the run at an access to hardware the machine does not have.
  void stop_for(const char* device);

  std::string source_;
  std::uint32_t rom_size_;
  PhysicalMemory& memory_;
  IoBus& io_;
  std::function<void()> wait_for_retrace_;
  RomBiosSetup setup_;
  std::unique_ptr<RealModeCpu> cpu_;
  std::uint64_t instructions_ = 0;
  std::string missing_hardware_;  // what stopped the current run, when it was that
  // The processor follows the address space.
  PhysicalMemory::Listening listening_;
};

}  // namespace vpc
