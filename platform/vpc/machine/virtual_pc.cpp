/*
 * Builds one of two machines from the adapter configuration and passes the program's service calls
 * on to its parts. A profile gets a ProfileAdapter with ProfileVideoBios, and a ROM gets a
 * BochsVga with RomVideoBios; the power-on step attaches the buses first and creates the BIOS
 * last. INT 10h calls from the program meet in video_interrupt, which also records the mode that
 * mode_name later reports. Services that change registers work on a CpuState copy and trace after
 * the call, so a trace line shows both request and answer. The front-end gets control at keyboard
 * polls and at the BIOS's waits for retrace.
 */
#include "platform/vpc/machine/virtual_pc.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <variant>

#include "platform/vpc/base/fault.h"
#include "platform/vpc/base/format.h"
#include "platform/vpc/bios/profile_bios.h"
#include "platform/vpc/bios/rom_bios.h"
#include "platform/vpc/cpu/engine_version.h"

namespace vpc {
namespace {

// The ROM machine's PCI bus 0: the host bridge at 00:00.0 and the VGA device at 00:02.0. The
// bus and the ROM's init, told its device's address in AX, both take it from here.
constexpr std::uint8_t kHostBridgeDevice = 0;
constexpr std::uint8_t kVgaDevice = 2;

// A VGA without VBE still has its 256 KiB.
constexpr std::uint32_t kVgaOnlyMemory = 256u << 10;

// Sizes are clamped in 64 bits before the cast, so narrowing loses nothing. A profile reporting 2
// blocks (128 KiB) gets 256 KiB, and one reporting 2048 blocks (128 MiB) gets 64 MiB.
std::uint32_t video_memory_size(const AdapterProfile& profile) {
  if (!profile.vbe) return kVgaOnlyMemory;
  const std::uint64_t reported = std::uint64_t{profile.vbe->total_memory} * 65536;
  return static_cast<std::uint32_t>(
      std::clamp<std::uint64_t>(reported, kVgaOnlyMemory, VirtualPC::kMaxVideoMemory));
}

// Pairs with copy_back: the interrupt runs on this copy, and the caller's registers change only
// when copy_back writes it over them.
CpuState cpu_from(const platform::RealModeRegs& r) {
  CpuState cpu;
  copy_registers(r, cpu);
  cpu.flags = r.flags;
  return cpu;
}

void copy_back(const CpuState& cpu, platform::RealModeRegs& r) {
  copy_registers(cpu, r);
  r.flags = cpu.flags;
}

DpmiGrants grants_of(const AdapterConfig& config) {
  if (const auto* profile = std::get_if<AdapterProfile>(&config)) return profile->dpmi;
  return DpmiGrants{};  // a ROM machine's host grants everything
}

// The constructor makes the same profile-or-ROM choice again for power-on. The two must agree,
// because power_on_profile calls profile_adapter(), which throws on another kind of device.
std::unique_ptr<DisplayDevice> make_device(const AdapterConfig& config) {
  if (const auto* profile = std::get_if<AdapterProfile>(&config)) {
    return std::make_unique<ProfileAdapter>(video_memory_size(*profile));
  }
  return std::make_unique<BochsVga>(std::get<RomAdapter>(config).video_memory);
}

}  // namespace

// Members are initialized in the order the class declares them. config_ has to come first, since
// the device and the DPMI grants are read from it after adapter has been moved from, and memory_
// has to precede dpmi_ and keyboard_, which are built on it.
VirtualPC::VirtualPC(AdapterConfig adapter, MachineOptions options)
    : config_(std::move(adapter)),
      options_(std::move(options)),
      device_(make_device(config_)),
      dpmi_(memory_, grants_of(config_)),
      keyboard_(memory_) {
  // The device's window and ports are in place before either power-on step, because both bring up
  // a video BIOS that works the device.
  device_->place_window_in(memory_);
  io_.attach(*device_);
  if (const auto* profile = std::get_if<AdapterProfile>(&config_)) {
    power_on_profile(*profile);
  } else {
    power_on_rom(std::get<RomAdapter>(config_));
  }
}

void VirtualPC::power_on_profile(const AdapterProfile& profile) {
  if (profile.vbe) {
    // The frame buffer answers at every base address the BIOS reports for a mode, above the
    // first megabyte only: a base below it (a VBE 1.2 BIOS reports 0) must not shadow
    // conventional memory or the VGA window.
    std::set<platform::PhysicalAddress> bases;
    // Modes may share a base, and the set keeps each one once: bases 0, E0000000h and E0000000h
    // lead to a single attachment at E0000000h.
    for (const ModeProfile& m : profile.vbe->modes) {
      if (m.phys_base >= kConventionalSize) bases.insert(m.phys_base);
    }
    for (platform::PhysicalAddress base : bases) {
      memory_.attach("linear frame buffer", base, device_->vram());
    }
  }
  keyboard_.power_on();
  // The callback captures this, which stays valid because the machine owns the BIOS and can be
  // neither copied nor moved.
  video_bios_ = std::make_unique<ProfileVideoBios>(profile.vbe, profile_adapter(), memory_,
                                                   [this] { wait_for_retrace(); });
  // Power-on: the BIOS leaves the screen in 80 x 25 text.
  CpuState cpu;
  // AH=00h sets a mode and AL=03h names it. Going through video_interrupt rather than straight to
  // the BIOS also sets mode_number_ to 3, so the machine has a mode name from the start.
  cpu.eax = 0x0003;
  video_interrupt(cpu);
}

void VirtualPC::power_on_rom(const RomAdapter& rom) {
  const auto vram_size = static_cast<std::uint32_t>(device_->vram().size());
  // One address serves both the PCI function's BAR and the memory attachment below, so the frame
  // buffer answers where configuration space says it is.
  const platform::PhysicalAddress frame_buffer = rom.device.pci ? kRomFrameBuffer : kIsaFrameBuffer;
  pci_.attach(kHostBridgeDevice, 0, host_bridge());
  if (rom.device.pci) {
    pci_.attach(kVgaDevice, 0,
                vga_function(rom.device.pci->vendor, rom.device.pci->device,
                             rom.device.frame_buffer_bar, frame_buffer, vram_size));
  }
  io_.attach(pci_);
  memory_.attach("linear frame buffer", frame_buffer, device_->vram());
  keyboard_.power_on();
  RomBiosSetup setup;
  setup.instruction_budget = rom.instruction_budget;
  setup.pci_address = pci_address(0, kVgaDevice, 0);
  setup.require_int10_handler = rom.require_int10_handler;
  if (options_.trace_hardware) setup.hardware_trace = options_.trace;
  // Creating the BIOS runs the ROM's init, so memory, ports, PCI and keyboard must be ready by
  // now. No mode set passes through video_interrupt here, so mode_number_ stays -1 until the
  // program sets one.
  video_bios_ = std::make_unique<RomVideoBios>(
      rom.image, memory_, io_, [this] { wait_for_retrace(); }, std::move(setup));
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

// keyboard_poll calls this before it looks at the buffer, so a key pressed by the hook or the
// front-end is seen by that same poll. The hook may also end the program here, through
// press_ending_key.
void VirtualPC::count_keyboard_poll() {
  ++polls_;
  if (options_.on_keyboard_poll) options_.on_keyboard_poll(polls_);
  if (options_.front_end != nullptr) options_.front_end->keyboard_poll(*this);
}

int VirtualPC::keyboard_poll() {
  count_keyboard_poll();

  int waiting = 0;
  // Equal head and tail mean an empty ring, and INT 16h is then not called at all.
  if (keyboard_.head() != keyboard_.tail()) {
    CpuState cpu;
    // AH=11h looks for a key without removing it and sets the zero flag when there is none, so the
    // key remains for a later read.
    cpu.eax = 0x1100;
    real_mode_interrupt(0x16, cpu);
    waiting = cpu.flag(CpuState::kZero) ? 0 : 1;
  }
  options_.trace.line("kbd-poll -> %d", waiting);
  return waiting;
}

// Leaves by exception, so nothing after a call to this runs. Only the low byte survives: -1
// becomes 255 and 256 becomes 0.
void VirtualPC::program_exit(int status) {
  const int code = status & 0xFF;
  options_.trace.line("exit status=%02X", code);
  throw ProgramEnded{code};
}

// An unlisted interrupt leaves cpu untouched. A new case here also needs adding to the carry test
// in simulate_real_mode_interrupt, which turns other numbers away first.
void VirtualPC::real_mode_interrupt(std::uint8_t interrupt, CpuState& cpu) {
  switch (interrupt) {
    case 0x10: video_interrupt(cpu); break;
    case 0x16: keyboard_.interrupt(cpu); break;
    default: break;
  }
}

bool VirtualPC::simulate_real_mode_interrupt(std::uint8_t interrupt, platform::RealModeRegs& regs) {
  const platform::RealModeRegs in = regs;
  // Only the BIOS services the program uses are present; for any other interrupt the host
  // reports failure rather than pretend.
  const bool carry = interrupt != 0x10 && interrupt != 0x16;
  if (!carry) {
    CpuState cpu = cpu_from(regs);
    real_mode_interrupt(interrupt, cpu);
    copy_back(cpu, regs);
  }
  // A controller-information answer names the VBE version the BIOS implements.
  std::string version;
  // Real-mode address: ES times 16 plus DI, so 1A3Ch:0004h gives 1A3C4h. It uses the registers as
  // passed in, and the result serves only the trace.
  const platform::PhysicalAddress block = (std::uint32_t{in.es} << 4) + platform::low_word(in.edi);
  // The version word at offset 4 is read only after a successful 4F00h call, and only if those two
  // bytes are mapped.
  if (options_.trace.enabled() && !carry && interrupt == 0x10 &&
      platform::low_word(in.eax) == 0x4F00 && platform::low_word(regs.eax) == 0x004F &&
      memory_.mapped(block + 4, 2)) {
    version = " version=" + hex(memory_.read16(block + 4), 4);
  }
  options_.trace.line("dpmi-0300 int=%02X eax=%08X ecx=%08X es=%04X edi=%08X -> cf=%d eax=%08X%s",
                      interrupt, in.eax, in.ecx, in.es, in.edi, carry ? 1 : 0, regs.eax,
                      version.c_str());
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

void VirtualPC::int10(platform::Registers& regs) {
  const platform::Registers in = regs;
  CpuState cpu;
  copy_general_registers(regs, cpu);
  // Carry goes in as well as out, so a service that leaves the flag alone returns the caller's own
  // value.
  cpu.set_flag(CpuState::kCarry, regs.carry);
  video_interrupt(cpu);
  copy_general_registers(cpu, regs);
  regs.carry = cpu.flag(CpuState::kCarry);
  options_.trace.line("int10 ax=%04X bx=%04X cx=%04X dx=%04X -> ax=%04X",
                      platform::low_word(in.eax), platform::low_word(in.ebx),
                      platform::low_word(in.ecx), platform::low_word(in.edx),
                      platform::low_word(regs.eax));
}

void VirtualPC::outb(std::uint16_t port, std::uint8_t value) {
  io_.out(port, value, 1);
  options_.trace.line("outb port=%03X value=%02X", port, value);
}

std::span<std::byte> VirtualPC::flat_memory(platform::FlatAddress address, std::uint32_t size) {
  return dpmi_.flat_memory(address, size);
}

void VirtualPC::video_interrupt(CpuState& cpu) {
  // AX and BX are saved first because the BIOS puts its status in AX, and the request is still
  // needed afterwards.
  const std::uint16_t ax = cpu.ax();
  const std::uint16_t bx = cpu.bx();
  video_bios_->interrupt(cpu);
  // A VBE mode set counts only if answered 004Fh; otherwise the earlier number stays. The mask
  // drops the request's flag bits: BX=4101h is recorded as 101h.
  if (ax == 0x4F02 && cpu.ax() == 0x004F) {
    mode_number_ = bx & 0x1FF;
  } else if ((ax >> 8) == 0x00) {
    mode_number_ = ax & 0x7F;  // bit 7 only keeps the screen's memory
  }
}

std::string VirtualPC::mode_name() const { return device_->mode_name(mode_number_); }

Image VirtualPC::screen() const { return device_->scanout(); }

double VirtualPC::refresh_rate() const { return device_->refresh_rate(); }

// Casting a pointer rather than a reference yields null on a mismatch, which becomes an error that
// says what is wrong.
template <typename Device, typename Base>
Device& VirtualPC::device_as(Base* device) {
  auto* wanted = dynamic_cast<Device*>(device);
  if (wanted == nullptr) throw std::logic_error("this machine's display device is another kind");
  return *wanted;
}

ProfileAdapter& VirtualPC::profile_adapter() { return device_as<ProfileAdapter>(device_.get()); }
const ProfileAdapter& VirtualPC::profile_adapter() const {
  return device_as<const ProfileAdapter>(static_cast<const DisplayDevice*>(device_.get()));
}
BochsVga& VirtualPC::bochs_vga() { return device_as<BochsVga>(device_.get()); }

// The result of press is not passed on, so a key the buffer cannot take is lost; press_ending_key
// is the call that acts on that.
void VirtualPC::key_press(std::uint8_t scan_code, std::uint8_t ascii) {
  keyboard_.press(scan_code, ascii);
}

void VirtualPC::press_ending_key(std::uint8_t scan_code, std::uint8_t ascii, int status) {
  if (keyboard_.press(scan_code, ascii)) return;
  // Traced before program_exit, which does not return. The buffer's bounds are read from the BIOS
  // data area in memory, so the line shows them as they stand now.
  options_.trace.line(
      "kbd-press scan=%02X ascii=%02X -> dropped: the keyboard buffer is full (head=%04X "
      "tail=%04X start=%04X end=%04X); the run ends as the key would end it",
      scan_code, ascii, keyboard_.head(), keyboard_.tail(),
      memory_.read16(Keyboard::kBda + Keyboard::kBufferStart),
      memory_.read16(Keyboard::kBda + Keyboard::kBufferEnd));
  program_exit(status);
}

// The retrace is counted before the front-end runs, so it sees the device already past it. Without
// a front-end this returns at once.
void VirtualPC::wait_for_retrace() {
  device_->count_retrace();
  if (options_.front_end != nullptr) options_.front_end->vertical_retrace(*this);
}

std::string processor_engine_version() { return engine_version(); }

}  // namespace vpc
