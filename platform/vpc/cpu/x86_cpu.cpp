#include "platform/vpc/cpu/x86_cpu.h"

#include <x86emu.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "platform/vpc/base/fault.h"
#include "platform/vpc/base/format.h"

// x86emu.h names its integer types with macros; keep them out of the rest of this file.
#undef u8
#undef u16
#undef u32
#undef u64
#undef s8
#undef s16
#undef s32
#undef s64

namespace vpc {
namespace {

std::string at(std::uint16_t cs, std::uint32_t ip) {
  return hex(cs, 4) + ":" + hex(ip & 0xFFFF, 4);
}

std::string exception_name(std::uint8_t number) {
  switch (number) {
    case 0: return "divide error (#DE)";
    case 1: return "debug exception (#DB)";
    case 4: return "overflow (#OF)";
    case 5: return "bound range exceeded (#BR)";
    case 6: return "invalid opcode (#UD)";
    case 7: return "device not available (#NM)";
    case 8: return "double fault (#DF)";
    case 10: return "invalid TSS (#TS)";
    case 11: return "segment not present (#NP)";
    case 12: return "stack-segment fault (#SS)";
    case 13: return "general protection fault (#GP)";
    case 14: return "page fault (#PF)";
    case 16: return "x87 floating-point error (#MF)";
    case 17: return "alignment check (#AC)";
    default: return "processor exception " + hex(number, 2) + "h";
  }
}

unsigned width_bytes(unsigned type) {
  switch (type & 0xFF) {
    case X86EMU_MEMIO_16: return 2;
    case X86EMU_MEMIO_32: return 4;
    default: return 1;
  }
}

}  // namespace

X86Cpu::X86Cpu(PortIn in, PortOut out)
    : emu_(x86emu_new(X86EMU_PERM_RWX, 0)), in_(std::move(in)), out_(std::move(out)) {
  if (emu_ == nullptr) throw std::runtime_error("the x86 emulator could not be created");
  emu_->_private = this;
  // Every memory access and port access comes here: libx86emu's own memory is never used,
  // and its own port handler would reach the host's ports.
  x86emu_set_memio_handler(emu_, &X86Cpu::memory_or_port);
  x86emu_set_intr_handler(emu_, &X86Cpu::interrupt);
  x86emu_set_code_handler(emu_, &X86Cpu::check_instruction);
}

X86Cpu::~X86Cpu() { x86emu_done(emu_); }

void X86Cpu::map(std::uint32_t base, std::span<std::byte> memory) {
  mapped_.insert(mapped_.begin(),
                 Mapped{Range{base, static_cast<std::uint32_t>(memory.size())}, memory.data()});
}

void X86Cpu::write_protect(std::uint32_t base, std::uint32_t size) {
  protected_.push_back(Range{base, size});
}

std::byte* X86Cpu::locate(std::uint32_t address, std::uint32_t bytes) const {
  for (const Mapped& m : mapped_) {
    if (m.range.contains(address, bytes)) return m.memory + (address - m.range.base);
  }
  return nullptr;
}

void X86Cpu::stop_with(std::string what) {
  if (fault_.empty())
    fault_ = std::move(what) + " at " + at(emu_->x86.saved_cs, emu_->x86.saved_eip);
  x86emu_stop(emu_);
}

unsigned X86Cpu::memory_or_port(x86emu_s* emu, std::uint32_t address, std::uint32_t* value,
                                unsigned type) {
  auto& self = *static_cast<X86Cpu*>(emu->_private);
  const unsigned bytes = width_bytes(type);
  const unsigned kind = type & ~0xFFu;
  switch (kind) {
    case X86EMU_MEMIO_I: *value = self.in_(static_cast<std::uint16_t>(address), bytes); return 0;
    case X86EMU_MEMIO_O: self.out_(static_cast<std::uint16_t>(address), *value, bytes); return 0;
    default: break;
  }
  const bool write = kind == X86EMU_MEMIO_W;
  std::uint32_t result = 0;
  // Byte by byte only where an access straddles two mappings.
  std::byte* whole = self.locate(address, bytes);
  for (unsigned i = 0; i < bytes; ++i) {
    std::byte* p = whole != nullptr ? whole + i : self.locate(address + i, 1);
    if (p == nullptr) {
      const char* what = write                    ? "write to"
                         : kind == X86EMU_MEMIO_X ? "instruction fetch from"
                                                  : "read of";
      self.stop_with(std::string(what) + " unmapped memory " + hex(address + i, 8) + "h");
      if (!write) *value = 0xFFFFFFFFu;
      return 0;
    }
    if (!write) {
      result |= std::to_integer<std::uint32_t>(*p) << (8 * i);
    } else if (std::none_of(self.protected_.begin(), self.protected_.end(),
                            [&](const Range& r) { return r.contains(address + i, 1); })) {
      *p = static_cast<std::byte>(*value >> (8 * i));
    }
  }
  if (!write) *value = result;
  return 0;
}

int X86Cpu::interrupt(x86emu_s* emu, std::uint8_t number, unsigned type) {
  // Software interrupts go through the emulated interrupt vector table; exceptions end the
  // run. libx86emu marks a divide error as a restarting software interrupt.
  if ((type & 0xFF) != INTR_TYPE_FAULT && (type & INTR_MODE_RESTART) == 0) return 0;
  static_cast<X86Cpu*>(emu->_private)->stop_with(exception_name(number));
  return 1;
}

namespace {

// What check_instruction must know of a first byte.
enum class Lead : std::uint8_t {
  other,
  prefix,
  operand_size,
  address_size,
  repeat,
  aam,
  f7,
  string
};

constexpr std::array<Lead, 256> kLeads = [] {
  std::array<Lead, 256> leads{};
  for (const int b : {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0xF0}) leads[b] = Lead::prefix;
  leads[0x66] = Lead::operand_size;
  leads[0x67] = Lead::address_size;
  leads[0xF2] = leads[0xF3] = Lead::repeat;
  leads[0xD4] = Lead::aam;
  leads[0xF7] = Lead::f7;
  for (const int b :
       {0x6C, 0x6D, 0x6E, 0x6F, 0xA4, 0xA5, 0xA6, 0xA7, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF}) {
    leads[b] = Lead::string;
  }
  return leads;
}();

// A processor takes at most 15 bytes an instruction, so at most 14 prefixes.
constexpr std::uint32_t kMostPrefixes = 14;

}  // namespace

int X86Cpu::check_instruction(x86emu_s* emu) {
  auto& self = *static_cast<X86Cpu*>(emu->_private);
  auto& x86 = emu->x86;
  const bool code32 = ACC_D(x86.R_CS_ACC) != 0;
  const auto byte_at = [&](std::uint32_t i) -> int {
    const std::uint32_t ip = code32 ? x86.R_EIP + i : (x86.R_EIP + i) & 0xFFFF;
    const std::byte* p = self.locate(x86.R_CS_BASE + ip, 1);
    return p == nullptr ? -1 : std::to_integer<int>(*p);
  };
  const auto stop = [&](std::string what) {
    self.fault_ = std::move(what);
    x86emu_stop(emu);
    return 1;
  };
  bool operand32 = code32;
  bool address32 = code32;
  bool repeated = false;
  std::uint32_t i = 0;
  int opcode = byte_at(0);
  for (;; opcode = byte_at(++i)) {
    const Lead lead = opcode < 0 ? Lead::other : kLeads[static_cast<std::size_t>(opcode)];
    if (lead == Lead::operand_size) {
      operand32 = !code32;
    } else if (lead == Lead::address_size) {
      address32 = !code32;
    } else if (lead == Lead::repeat) {
      repeated = true;
    } else if (lead != Lead::prefix) {
      break;
    }
    // libx86emu decodes any number of prefixes, and a few hundred overrun its instruction
    // buffer into the host's memory; a processor raises #GP for an instruction that long.
    if (i == kMostPrefixes) return stop(exception_name(13) + " at " + at(x86.R_CS, x86.R_EIP));
  }
  const Lead lead = opcode < 0 ? Lead::other : kLeads[static_cast<std::size_t>(opcode)];

  // libx86emu divides on the host for AAM and IDIV without checking the two cases where the
  // host processor traps: AAM 0, and IDIV of the most negative dividend (whose quotient never
  // fits, whatever the divisor). Both raise #DE on a processor, so they stop the run as one.
  bool divide_error = false;
  if (lead == Lead::aam) {
    divide_error = byte_at(i + 1) == 0x00;
  } else if (lead == Lead::f7) {
    const int modrm = byte_at(i + 1);
    const bool idiv = modrm >= 0 && ((modrm >> 3) & 7) == 7;
    divide_error =
        idiv && (operand32 ? x86.R_EDX == 0x80000000u && x86.R_EAX == 0
                           : (x86.R_EDX & 0xFFFF) == 0x8000 && (x86.R_EAX & 0xFFFF) == 0);
  }
  if (divide_error) return stop(exception_name(0) + " at " + at(x86.R_CS, x86.R_EIP));

  // libx86emu runs a repeated string instruction to its end as one instruction, so a count
  // of 4G (ECX, with 32-bit addressing) would run for minutes whatever the budget. Each
  // repetition counts against the budget; a count larger than what is left stops the run.
  if (repeated && lead == Lead::string) {
    const std::uint64_t count = address32 ? x86.R_ECX : (x86.R_ECX & 0xFFFF);
    const std::uint64_t left = emu->max_instr > x86.R_TSC ? emu->max_instr - x86.R_TSC : 0;
    if (count > left) return stop(self.budget_exhausted(x86.R_CS, x86.R_EIP));
    x86.R_TSC += count;
  }
  return 0;
}

std::string X86Cpu::budget_exhausted(std::uint16_t cs, std::uint32_t ip) const {
  return "no return within " + std::to_string(budget_) + " instructions (stopped at " + at(cs, ip) +
         ")";
}

std::uint64_t X86Cpu::run(X86Registers& regs, std::uint64_t budget) {
  auto& x86 = emu_->x86;
  x86.R_EAX = regs.eax;
  x86.R_EBX = regs.ebx;
  x86.R_ECX = regs.ecx;
  x86.R_EDX = regs.edx;
  x86.R_ESI = regs.esi;
  x86.R_EDI = regs.edi;
  x86.R_EBP = regs.ebp;
  x86.R_ESP = regs.esp;
  x86.R_EFLG = regs.eflags | F_ALWAYS_ON;
  x86emu_set_seg_register(emu_, x86.R_CS_SEL, regs.cs);
  x86emu_set_seg_register(emu_, x86.R_SS_SEL, regs.ss);
  x86emu_set_seg_register(emu_, x86.R_DS_SEL, regs.ds);
  x86emu_set_seg_register(emu_, x86.R_ES_SEL, regs.es);
  x86emu_set_seg_register(emu_, x86.R_FS_SEL, regs.fs);
  x86emu_set_seg_register(emu_, x86.R_GS_SEL, regs.gs);
  x86.R_EIP = regs.ip;

  fault_.clear();
  budget_ = budget;
  const std::uint64_t start = x86.R_TSC;
  emu_->max_instr = start + budget;
  const unsigned stopped = x86emu_run(emu_, X86EMU_RUN_MAX_INSTR | X86EMU_RUN_LOOP);
  const std::uint64_t executed = x86.R_TSC - start;

  regs.eax = x86.R_EAX;
  regs.ebx = x86.R_EBX;
  regs.ecx = x86.R_ECX;
  regs.edx = x86.R_EDX;
  regs.esi = x86.R_ESI;
  regs.edi = x86.R_EDI;
  regs.ebp = x86.R_EBP;
  regs.esp = x86.R_ESP;
  regs.eflags = x86.R_EFLG;
  regs.cs = x86.R_CS;
  regs.ip = static_cast<std::uint16_t>(x86.R_EIP);
  regs.ss = x86.R_SS;
  regs.ds = x86.R_DS;
  regs.es = x86.R_ES;
  regs.fs = x86.R_FS;
  regs.gs = x86.R_GS;

  if (!fault_.empty()) throw Fault(fault_);
  if ((stopped & X86EMU_RUN_LOOP) != 0) {
    throw Fault("a jump to itself at " + at(regs.cs, regs.ip) + ": it would never return");
  }
  if ((stopped & X86EMU_RUN_MAX_INSTR) != 0) throw Fault(budget_exhausted(regs.cs, regs.ip));
  return executed;
}

}  // namespace vpc
