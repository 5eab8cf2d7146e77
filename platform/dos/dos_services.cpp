#include "platform/dos/dos_services.h"

#include "platform/dos/dpmi.h"
#include "platform/dos/stub_info.h"
#include "platform/i386/com1.h"
#include "platform/i386/runtime.h"

extern "C" void dos_int10(platform::Registers* regs);

namespace platform::dos {

static_assert(offsetof(Registers, eax) == 0 && offsetof(Registers, ebp) == 24 &&
                  offsetof(Registers, carry) == 28,
              "dos_int10 reads and writes the block at these offsets");

namespace {

constexpr std::uint32_t kFlatLimit = 0xFFFFFFFF;
// The BIOS keyboard buffer's head and tail words, 0040:001Ah and 0040:001Ch.
constexpr LinearAddress kKeyboardHead = 0x41A;
constexpr LinearAddress kKeyboardTail = 0x41C;
constexpr std::uint16_t kZeroFlag = 0x0040;

std::uint16_t read_word(LinearAddress address, LinearAddress base) {
  // The BIOS changes these words behind the program's back.
  return *reinterpret_cast<const volatile std::uint16_t*>(address - base);
}

// The handshake's machine: the BIOS's tick count and keyboard through the host, and COM1's
// UART directly, as on the bare PC (DOSBox carries COM1 to the runner).
struct DosMachine {
  DosServices& services;
  std::optional<std::uint16_t> ticks() { return services.timer_ticks(); }
  void idle() {}
  bool key_waiting() { return services.key_waiting(); }
  void write(std::string_view text) { freestanding::com1_write(text); }
};

}  // namespace

bool DosServices::start() {
  const BaseResult base = get_segment_base(data_selector());
  data_segment_base_ = base.base;
  data_limit_ = segment_limit(data_selector());
  code_limit_ = segment_limit(code_selector());
  transfer_buffer_ = LinearAddress{dos_stub_info.ds_segment} << 4;
  return !base.carry;
}

int DosServices::flat_access_on() {
  if (flat_) return 1;
  if (set_segment_limit(data_selector(), kFlatLimit)) return 0;
  if (set_segment_limit(code_selector(), kFlatLimit)) {
    set_segment_limit(data_selector(), data_limit_);
    reload_segment_registers();
    return 0;
  }
  reload_segment_registers();
  flat_ = true;
  return 1;
}

void DosServices::flat_access_off() {
  if (!flat_) return;
  set_segment_limit(code_selector(), code_limit_);
  set_segment_limit(data_selector(), data_limit_);
  reload_segment_registers();
  flat_ = false;
}

bool DosServices::key_waiting() {
  // The buffer words are reached through flat access; without it, only the BIOS can tell.
  if (flat_ && read_word(kKeyboardHead, data_segment_base_) ==
                   read_word(kKeyboardTail, data_segment_base_)) {
    return false;
  }
  RealModeRegs regs{};
  regs.eax = 0x1100;  // INT 16h AH = 11h: check for an enhanced keystroke, leaving it queued
  if (dos::simulate_real_mode_interrupt(0x16, regs)) return false;
  return (regs.flags & kZeroFlag) == 0;
}

std::optional<std::uint16_t> DosServices::timer_ticks() {
  RealModeRegs regs{};  // INT 1Ah AH = 00h: the tick count in CX:DX
  // A host that refuses the call has no timer to offer (dosrun's): no tick ever comes.
  if (dos::simulate_real_mode_interrupt(0x1A, regs)) return std::nullopt;
  return static_cast<std::uint16_t>(regs.edx);
}

int DosServices::keyboard_poll() {
  if (handshake_.asked()) {
    DosMachine machine{*this};
    handshake_.poll(machine);
  }
  return key_waiting() ? 1 : 0;
}

void DosServices::program_exit(int status) {
  freestanding::run_exit_processing();
  if (handshake_.asked()) {
    DosMachine machine{*this};
    freestanding::FrameHandshake::say_exit(machine, static_cast<std::uint8_t>(status));
  }
  asm volatile("int $0x21" : : "a"(0x4C00u | (static_cast<std::uint32_t>(status) & 0xFFu)));
  __builtin_unreachable();
}

bool DosServices::simulate_real_mode_interrupt(std::uint8_t interrupt, RealModeRegs& regs) {
  return dos::simulate_real_mode_interrupt(interrupt, regs);
}

PhysicalMapping DosServices::map_physical(PhysicalAddress physical, std::uint32_t size) {
  return map_physical_address(physical, size);
}

bool DosServices::free_physical(LinearAddress linear) { return free_physical_address(linear); }

void DosServices::int10(Registers& regs) { dos_int10(&regs); }

void DosServices::outb(std::uint16_t port, std::uint8_t value) {
  asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

std::span<std::byte> DosServices::flat_memory(FlatAddress address, std::uint32_t size) {
  // A flat address is an offset in the data segment: the program's own pointer.
  return {reinterpret_cast<std::byte*>(address), size};
}

}  // namespace platform::dos
