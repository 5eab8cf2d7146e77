// A real-mode x86 processor (Unicorn, 16-bit) over memory the machine lends it: only the
// ranges mapped here are reachable, port accesses go to the machine's callbacks, software
// interrupts go through the interrupt vector table in that memory, and every run has an
// instruction budget. Whatever stops a run other than HLT is a Fault naming CS:IP.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/services.h"
#include "platform/vpc/bus/memory_listener.h"
#include "platform/vpc/bus/port_device.h"

struct uc_struct;

namespace vpc {

struct X86Registers {
  std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0, ebp = 0, esp = 0;
  std::uint32_t eflags = 0x0002;
  std::uint16_t cs = 0, ip = 0, ss = 0, ds = 0, es = 0, fs = 0, gs = 0;
};

class RealModeCpu final : public MemoryListener {
 public:
  static constexpr std::uint64_t kCodeReach = 0x110000;
  using PortIn = std::function<std::uint32_t(std::uint16_t port, PortWidth width)>;
  using PortOut = std::function<void(std::uint16_t port, std::uint32_t value, PortWidth width)>;

  RealModeCpu(PortIn in, PortOut out);
  ~RealModeCpu();
  RealModeCpu(const RealModeCpu&) = delete;
  RealModeCpu& operator=(const RealModeCpu&) = delete;

  // Makes [base, base + memory.size()) reachable, shadowing what was mapped there before. The
  // memory must outlive the processor; base and size are whole pages. Code runs only from
  // below kCodeReach, as far as a real-mode segment reaches.
  void map(std::uint32_t base, std::span<std::byte> memory);
  // As a listener of the physical address space (PhysicalMemory::listen): what answers there
  // now is mapped over what did, and nothing it reaches goes. A map between runs costs the
  // emulator nothing until the next run; one during a run (the ROM's own port write moving a
  // device's window) is made at once.
  void unmap(platform::PhysicalAddress, std::uint64_t) override {}
  void map(platform::PhysicalAddress base, std::span<std::byte> memory,
           bool /*writable: write_protect says*/) override {
    map(static_cast<std::uint32_t>(base), memory);
  }
  // Writes to [base, base + size) are dropped from now on, as on write-protected shadow RAM.
  void write_protect(std::uint32_t base, std::uint32_t size);

  // Runs from regs.cs:ip until a HLT; regs then hold the state after it. Returns the number
  // of instructions run, each repetition of a repeated string instruction counted. Throws
  // Fault on a processor exception, a reach outside mapped memory, a jump to itself, or when
  // budget instructions did not reach a HLT.
  std::uint64_t run(X86Registers& regs, std::uint64_t budget);
  // From a port callback: ends the run with a Fault saying what.
  void stop(std::string what);

 private:
  struct Callbacks;
  struct Piece {
    std::uint64_t first, end;
    std::byte* memory;  // at first
    bool writable;
  };
  struct CodeSegment {
    std::uint64_t base;
    bool big;  // 32-bit operands by default
  };
  void map_changed();
  void remap();
  CodeSegment code_segment() const;
  std::string where() const;
  bool restore_protected();
  void drop_restored_translations();
  // Code bytes from the host's memory (the emulator's reads are slow); zeros where unmapped.
  std::uint8_t bytes_at(std::uint64_t address, std::span<std::uint8_t> out) const;
  void entered(std::uint64_t page);
  void drop_changed_translations();

  uc_struct* uc_ = nullptr;
  PortIn in_;
  PortOut out_;
  std::vector<Piece> pieces_;   // what is mapped, in ascending order, none overlapping
  std::vector<Piece> mapped_;   // as the emulator holds it
  bool remap_pending_ = false;  // pieces_ changed since mapped_ was made
  bool running_ = false;
  std::vector<const std::byte*> code_pages_;  // each page below kCodeReach, where mapped
  // The pages code ran from, and their bytes as they were translated: what changes there
  // between runs is translated again.
  std::unique_ptr<std::byte[]> snapshot_;  // only the pages entered are ever written or read
  std::vector<bool> entered_;
  std::vector<std::uint64_t> entered_pages_;
  std::uint64_t last_page_ = ~0ull;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> protected_;
  // A write to protected memory happens, then is undone before the next instruction.
  struct Undo {
    std::uint64_t address;
    std::byte* memory;
    std::byte byte;
  };
  std::vector<Undo> undo_;
  std::vector<std::uint64_t> restored_;  // whose translations are to go
  bool retranslate_ = false;
  std::string fault_;
  std::uint64_t budget_ = 0;
  std::uint64_t executed_ = 0;
  std::uint64_t last_address_ = ~0ull;  // the instruction before the current one
  std::uint64_t current_ = ~0ull;       // linear address of the instruction the code hook saw last
};

}  // namespace vpc
