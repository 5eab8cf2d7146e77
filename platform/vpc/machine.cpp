/*
 * Wires the adapter, physical memory, DPMI host, keyboard and video BIOS into one machine and
 * answers a program's service calls with them. A call typically copies the caller's registers into
 * a CpuState, lets the BIOS service work on it, copies the result back and writes a trace line.
 * The front-end gets control from inside two calls, the keyboard poll and the retrace wait, so it
 * may change the keyboard buffer while the program's call is still in progress. The program ends
 * by an exception that unwinds through its own frames.
 */
#include "platform/vpc/machine.h"

#include <algorithm>
#include <set>

#include "platform/vpc/fault.h"
#include "platform/vpc/profile_bios.h"
#include "platform/vpc/scanout.h"

namespace vpc {
namespace {

// A VGA without VBE still has its 256 KiB.
constexpr std::uint32_t kVgaOnlyMemory = 256u << 10;

// The profile counts video memory in 64 KiB units: 64 units give 64 * 65536 = 4 MiB. The clamp is
// done in 64 bits, before the narrowing, so a large count ends at the maximum and a tiny one still
// leaves the VGA its 256 KiB.
std::uint32_t video_memory_size(const AdapterProfile& profile) {
  if (!profile.vbe) return kVgaOnlyMemory;
  const std::uint64_t reported = std::uint64_t{profile.vbe->total_memory} * 65536;
  return static_cast<std::uint32_t>(
      std::clamp<std::uint64_t>(reported, kVgaOnlyMemory, VirtualPC::kMaxVideoMemory));
}

CpuState cpu_from(const platform::RealModeRegs& r) {
  CpuState cpu;
  cpu.eax = r.eax;
  cpu.ebx = r.ebx;
  cpu.ecx = r.ecx;
  cpu.edx = r.edx;
  cpu.esi = r.esi;
  cpu.edi = r.edi;
  cpu.ebp = r.ebp;
  cpu.es = r.es;
  cpu.ds = r.ds;
  cpu.fs = r.fs;
  cpu.gs = r.gs;
  cpu.flags = r.flags;
  return cpu;
}

void copy_back(const CpuState& cpu, platform::RealModeRegs& r) {
  r.eax = cpu.eax;
  r.ebx = cpu.ebx;
  r.ecx = cpu.ecx;
  r.edx = cpu.edx;
  r.esi = cpu.esi;
  r.edi = cpu.edi;
  r.ebp = cpu.ebp;
  r.es = cpu.es;
  r.ds = cpu.ds;
  r.fs = cpu.fs;
  r.gs = cpu.gs;
  r.flags = cpu.flags;
}

}  // namespace

// The initialisers of adapter_ and dpmi_ read profile_, and the parameter has been moved from by
// then, so profile_ must stay declared ahead of both in the class.
VirtualPC::VirtualPC(AdapterProfile profile, MachineOptions options)
    : profile_(std::move(profile)),
      options_(std::move(options)),
      adapter_(video_memory_size(profile_)),
      dpmi_(memory_, profile_.dpmi),
      keyboard_(memory_) {
  memory_.attach("VGA window", kVgaWindow, adapter_.vga_memory());
  if (profile_.vbe) {
    // The frame buffer answers at every base address the BIOS reports for a mode.
    std::set<platform::PhysicalAddress> bases;
    // Modes often share one base address; the set reduces them so that each address is attached
    // once.
    for (const ModeProfile& m : profile_.vbe->modes) bases.insert(m.phys_base);
    for (platform::PhysicalAddress base : bases) {
      memory_.attach("linear frame buffer", base, adapter_.video_memory());
    }
  }
  keyboard_.power_on();
  // The BIOS keeps a callback into this object for its retrace waits, which is how a wait inside a
  // video call reaches the front-end.
  video_bios_ = std::make_unique<ProfileVideoBios>(profile_, adapter_, memory_,
                                                   [this] { wait_for_retrace(); });
  // Power-on: the BIOS leaves the screen in 80 x 25 text.
  CpuState cpu;
  // AH=00h is the BIOS mode set and AL=03h the text mode. It goes through the same entry as a
  // program's call, so the adapter must already be attached to memory here.
  cpu.eax = 0x0003;
  video_bios_->interrupt(cpu);
}

VirtualPC::~VirtualPC() = default;

int VirtualPC::flat_access_on() {
  const int granted = dpmi_.flat_access_on();
  options_.trace.line("flat-on -> %d", granted);
  return granted;
}

void VirtualPC::flat_access_off() {
  dpmi_.flat_access_off();
  options_.trace.line("flat-off");
}

// The count goes up first, so the hook sees 1 on the first poll. The hook and the front-end run
// before the buffer is examined, so a key they press is reported by this same poll.
int VirtualPC::keyboard_poll() {
  ++polls_;
  if (options_.on_keyboard_poll) options_.on_keyboard_poll(polls_);
  if (options_.front_end != nullptr) options_.front_end->keyboard_poll(*this);

  int waiting = 0;
  // Equal head and tail mean an empty buffer, and the BIOS call is skipped. Otherwise INT 16h
  // function 11h looks at the next key without removing it and sets the zero flag if there is
  // none.
  if (keyboard_.head() != keyboard_.tail()) {
    CpuState cpu;
    cpu.eax = 0x1100;
    real_mode_interrupt(0x16, cpu);
    waiting = cpu.flag(CpuState::kZero) ? 0 : 1;
  }
  options_.trace.line("kbd-poll -> %d", waiting);
  return waiting;
}

// Only the low byte survives, as in a DOS return code: 256 becomes 00h and -1 becomes FFh. The
// throw means this call does not return to the program.
void VirtualPC::program_exit(int status) {
  const int code = status & 0xFF;
  options_.trace.line("exit status=%02X", code);
  throw ProgramEnded{code};
}

void VirtualPC::real_mode_interrupt(std::uint8_t interrupt, CpuState& cpu) {
  switch (interrupt) {
    case 0x10: video_bios_->interrupt(cpu); break;
    case 0x16: keyboard_.interrupt(cpu); break;
    default: break;
  }
}

// Returns the carry. On failure regs is left as it came in; the copy taken first lets the trace
// show the call's input after the BIOS has overwritten regs.
bool VirtualPC::simulate_real_mode_interrupt(std::uint8_t interrupt,
                                             platform::RealModeRegs& regs) {
  const platform::RealModeRegs in = regs;
  // Only the BIOS services the program uses are present; for any other interrupt the host
  // reports failure rather than pretend.
  const bool carry = interrupt != 0x10 && interrupt != 0x16;
  if (!carry) {
    CpuState cpu = cpu_from(regs);
    real_mode_interrupt(interrupt, cpu);
    copy_back(cpu, regs);
  }
  options_.trace.line("dpmi-0300 int=%02X eax=%08X ecx=%08X es=%04X edi=%08X -> cf=%d eax=%08X",
                      interrupt, in.eax, in.ecx, in.es, in.edi, carry ? 1 : 0, regs.eax);
  return carry;
}

platform::PhysicalMapping VirtualPC::map_physical(platform::PhysicalAddress physical,
                                                  std::uint32_t size) {
  const platform::PhysicalMapping result = dpmi_.map_physical(physical, size);
  options_.trace.line("dpmi-0800 phys=%08X size=%08X -> cf=%d linear=%08X", physical, size,
                      result.carry ? 1 : 0, result.linear);
  return result;
}

bool VirtualPC::free_physical(platform::LinearAddress linear) {
  const bool carry = dpmi_.free_physical(linear);
  options_.trace.line("dpmi-0801 linear=%08X -> cf=%d", linear, carry ? 1 : 0);
  return carry;
}

// Of the flags, only the carry travels in and out. The segment registers are not passed, so the
// BIOS sees the CpuState defaults for them.
void VirtualPC::int10(platform::Registers& regs) {
  const platform::Registers in = regs;
  CpuState cpu;
  cpu.eax = regs.eax;
  cpu.ebx = regs.ebx;
  cpu.ecx = regs.ecx;
  cpu.edx = regs.edx;
  cpu.esi = regs.esi;
  cpu.edi = regs.edi;
  cpu.ebp = regs.ebp;
  cpu.set_flag(CpuState::kCarry, regs.carry);
  video_bios_->interrupt(cpu);
  regs.eax = cpu.eax;
  regs.ebx = cpu.ebx;
  regs.ecx = cpu.ecx;
  regs.edx = cpu.edx;
  regs.esi = cpu.esi;
  regs.edi = cpu.edi;
  regs.ebp = cpu.ebp;
  regs.carry = cpu.flag(CpuState::kCarry);
  options_.trace.line("int10 ax=%04X bx=%04X cx=%04X dx=%04X -> ax=%04X",
                      platform::low_word(in.eax), platform::low_word(in.ebx),
                      platform::low_word(in.ecx), platform::low_word(in.edx),
                      platform::low_word(regs.eax));
}

void VirtualPC::outb(std::uint16_t port, std::uint8_t value) {
  // A write to a port nothing decodes goes nowhere, as on the bus.
  adapter_.out(port, value);
  options_.trace.line("outb port=%03X value=%02X", port, value);
}

std::span<std::byte> VirtualPC::flat_memory(platform::FlatAddress address, std::uint32_t size) {
  return dpmi_.flat_memory(address, size);
}

Image VirtualPC::screen() const { return scanout(adapter_); }

double VirtualPC::refresh_rate() const {
  return adapter_.screen_mode() == ScreenMode::linear ? 60.0 : 70.0;
}

void VirtualPC::key_press(std::uint8_t scan_code, std::uint8_t ascii) {
  keyboard_.press(scan_code, ascii);
}

// The retrace is counted before the front-end runs, so a screen drawn from the callback already
// sees the new count in the adapter.
void VirtualPC::wait_for_retrace() {
  adapter_.count_retrace();
  if (options_.front_end != nullptr) options_.front_end->vertical_retrace(*this);
}

}  // namespace vpc
