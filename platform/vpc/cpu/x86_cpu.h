// A real-mode x86 processor (libx86emu) over memory the machine lends it: only the ranges
// mapped here are reachable, port accesses go to the machine's callbacks, and every run has
// an instruction budget. Whatever stops a run other than HLT is a Fault naming CS:IP.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/vpc/bus/port_device.h"

struct x86emu_s;

namespace vpc {

struct X86Registers {
  std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0, ebp = 0, esp = 0;
  std::uint32_t eflags = 0x0002;
  std::uint16_t cs = 0, ip = 0, ss = 0, ds = 0, es = 0, fs = 0, gs = 0;
};

class X86Cpu {
 public:
  using PortIn = std::function<std::uint32_t(std::uint16_t port, PortWidth width)>;
  using PortOut = std::function<void(std::uint16_t port, std::uint32_t value, PortWidth width)>;

  X86Cpu(PortIn in, PortOut out);
  ~X86Cpu();
  X86Cpu(const X86Cpu&) = delete;
  X86Cpu& operator=(const X86Cpu&) = delete;

  // Makes [base, base + memory.size()) reachable, shadowing what was mapped there before. The
  // memory must outlive the processor.
  void map(std::uint32_t base, std::span<std::byte> memory);
  // Writes to [base, base + size) are dropped from now on, as on write-protected shadow RAM.
  void write_protect(std::uint32_t base, std::uint32_t size);

  // Runs from regs.cs:ip until a HLT; regs then hold the state after it. Returns the number
  // of instructions run, each repetition of a repeated string instruction counted. Throws
  // Fault on a processor exception, a reach outside mapped memory, a jump to itself, or when
  // budget instructions did not reach a HLT.
  std::uint64_t run(X86Registers& regs, std::uint64_t budget);
  // Ends the current run as a Fault with the message, from within a port callback.
  void stop(std::string what) { stop_with(std::move(what)); }

 private:
  struct Range {
    std::uint32_t base;
    std::uint32_t size;
    bool contains(std::uint64_t address, std::uint32_t bytes) const {
      return address >= base && address + bytes <= std::uint64_t{base} + size;
    }
  };
  struct Mapped {
    Range range;
    std::byte* memory;
  };
  static unsigned memory_or_port(x86emu_s* emu, std::uint32_t address, std::uint32_t* value,
                                 unsigned type);
  static int interrupt(x86emu_s* emu, std::uint8_t number, unsigned type);
  // Runs before each instruction: stops the ones libx86emu would divide on the host with,
  // and counts the repetitions of a repeated string instruction against the budget.
  static int check_instruction(x86emu_s* emu);
  std::string budget_exhausted(std::uint16_t cs, std::uint32_t ip) const;
  // The host bytes behind [address, address + bytes), or nullptr when one mapping does not
  // hold them all.
  std::byte* locate(std::uint32_t address, std::uint32_t bytes) const;
  void stop_with(std::string what);

  x86emu_s* emu_;
  PortIn in_;
  PortOut out_;
  std::vector<Mapped> mapped_;  // the latest first: it shadows earlier ones
  std::vector<Range> protected_;
  std::string fault_;         // the first thing that stopped the current run
  std::uint64_t budget_ = 0;  // of the current run
};

}  // namespace vpc
