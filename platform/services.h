// The services a 32-bit protected-mode DOS program gets from its runtime, the DPMI host,
// the video BIOS and the VGA ports. The display layer and the demo reach the machine only
// through this interface, so the same code runs over a real DOS runtime or over the
// virtual PC of platform/vpc.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

static_assert(std::endian::native == std::endian::little, "the PC is little-endian");

// An offset in the program's data segment. linear = flat + data-segment base, modulo 2^32.
using FlatAddress = std::uint32_t;
using LinearAddress = std::uint32_t;
using PhysicalAddress = std::uint32_t;

// The DPMI 0.9 real-mode call structure (function 0300h), 32h bytes, little-endian.
#pragma pack(push, 1)
struct RealModeRegs {
  std::uint32_t edi;
  std::uint32_t esi;
  std::uint32_t ebp;
  std::uint32_t reserved;
  std::uint32_t ebx;
  std::uint32_t edx;
  std::uint32_t ecx;
  std::uint32_t eax;
  std::uint16_t flags;
  std::uint16_t es;
  std::uint16_t ds;
  std::uint16_t fs;
  std::uint16_t gs;
  std::uint16_t ip;
  std::uint16_t cs;
  std::uint16_t sp;
  std::uint16_t ss;
};
#pragma pack(pop)

static_assert(offsetof(RealModeRegs, edi) == 0x00);
static_assert(offsetof(RealModeRegs, esi) == 0x04);
static_assert(offsetof(RealModeRegs, ebp) == 0x08);
static_assert(offsetof(RealModeRegs, reserved) == 0x0C);
static_assert(offsetof(RealModeRegs, ebx) == 0x10);
static_assert(offsetof(RealModeRegs, edx) == 0x14);
static_assert(offsetof(RealModeRegs, ecx) == 0x18);
static_assert(offsetof(RealModeRegs, eax) == 0x1C);
static_assert(offsetof(RealModeRegs, flags) == 0x20);
static_assert(offsetof(RealModeRegs, es) == 0x22);
static_assert(offsetof(RealModeRegs, ds) == 0x24);
static_assert(offsetof(RealModeRegs, fs) == 0x26);
static_assert(offsetof(RealModeRegs, gs) == 0x28);
static_assert(offsetof(RealModeRegs, ip) == 0x2A);
static_assert(offsetof(RealModeRegs, cs) == 0x2C);
static_assert(offsetof(RealModeRegs, sp) == 0x2E);
static_assert(offsetof(RealModeRegs, ss) == 0x30);
static_assert(sizeof(RealModeRegs) == 0x32);

// Low and high halves of 32-bit registers, as the BIOS calling conventions name them.
constexpr std::uint16_t low_word(std::uint32_t r) { return static_cast<std::uint16_t>(r); }
constexpr std::uint8_t high_byte(std::uint32_t r) { return static_cast<std::uint8_t>(r >> 8); }
constexpr std::uint32_t with_low_word(std::uint32_t r, std::uint16_t w) {
  return (r & 0xFFFF0000u) | w;
}

// General registers of a software interrupt issued in protected mode and reflected to the
// real-mode handler: passed through unchanged both ways, segment registers not translated.
struct Registers {
  std::uint32_t eax = 0;
  std::uint32_t ebx = 0;
  std::uint32_t ecx = 0;
  std::uint32_t edx = 0;
  std::uint32_t esi = 0;
  std::uint32_t edi = 0;
  std::uint32_t ebp = 0;
  bool carry = false;
};

// Result of DPMI 0800h: carry set is failure; linear is BX:CX on return.
struct PhysicalMapping {
  bool carry = true;
  LinearAddress linear = 0;
};

class Services {
 public:
  virtual ~Services() = default;

  // --- runtime ---
  // Linear address of the 4000h-byte transfer buffer below 1 MB.
  virtual LinearAddress transfer_buffer() const = 0;
  // Linear address at which the program's data segment begins; fixed for the run.
  virtual LinearAddress data_segment_base() const = 0;
  // Makes flat addresses reach all linear memory. 1 on success, 0 when the host refuses.
  virtual int flat_access_on() = 0;
  virtual void flat_access_off() = 0;
  // Nonzero when a keystroke is waiting; the keystroke stays in the buffer.
  virtual int keyboard_poll() = 0;
  // Ends the process with status AND FFh; never returns.
  [[noreturn]] virtual void program_exit(int status) = 0;

  // --- DPMI host ---
  // Function 0300h with BL = interrupt, BH = 0, CX = 0, ES:EDI = regs. Returns the carry flag.
  virtual bool simulate_real_mode_interrupt(std::uint8_t interrupt, RealModeRegs& regs) = 0;
  // Function 0800h: BX:CX = physical, SI:DI = size in bytes.
  virtual PhysicalMapping map_physical(PhysicalAddress physical, std::uint32_t size) = 0;
  // Function 0801h: BX:CX = linear address from 0800h. Returns the carry flag.
  virtual bool free_physical(LinearAddress linear) = 0;

  // --- video BIOS, INT 10h issued in protected mode and reflected ---
  virtual void int10(Registers& regs) = 0;

  // --- ports ---
  virtual void outb(std::uint16_t port, std::uint8_t value) = 0;

  // --- memory through flat addresses ---
  // The size bytes from a flat address on, as the program may touch them directly. On DOS
  // this is the identity; a host that checks accesses refuses a range that is not mapped.
  virtual std::span<std::byte> flat_memory(FlatAddress address, std::uint32_t size) = 0;
};

}  // namespace platform
