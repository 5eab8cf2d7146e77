// The program's processor run natively through KVM: the same pages, ports, interrupts and
// watched memory as ProtectedModeCpu, at the processor's own speed. It runs the program's
// ring-3 code; whatever would stop the emulator with a fault (a processor exception, a segment
// limit, a read of memory not mapped) stops it too, with the program's state at that
// instruction, so that the emulator can run it from there and name the fault in its own words.
//
// Paging is off (not every host's KVM runs a guest with paging on): guest-physical addresses are
// linear ones, a mapped range a memory slot (read-only where mapped so), a watched range no slot,
// so that its accesses exit here. A write to memory not mapped or read-only is seen only once
// its instruction is done: that write is a Fault of this engine's, naming the access as the
// emulator does and the instruction as the one before EIP. The engine's own IDT, interrupt
// stubs, TSS and ring-0 stack are two pages at kOwnBase.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/vpc/bus/page_memory.h"
#include "platform/vpc/cpu/kvm.h"
#include "platform/vpc/cpu/protected_mode_cpu.h"
#include "platform/vpc/cpu/segment_descriptor.h"

namespace vpc {

// The program's registers in CpuRegister order, as the engines hand them to each other.
using CpuRegisters = std::array<std::uint32_t, 16>;

class KvmCpu {
 public:
  // The engine's own pages, guest-physical and linear, and three the hardware may need for
  // itself; nothing else may be mapped there.
  static constexpr std::uint32_t kOwnBase = 0xFFFF8000;
  static constexpr std::uint32_t kOwnSize = 0x5000;

  // Throws KvmError when KVM cannot be used. hooks must outlive the engine.
  explicit KvmCpu(const ProtectedModeHooks& hooks);

  // As ProtectedModeCpu's; KvmError when KVM refuses or the range is the engine's own.
  void map(std::uint32_t linear, std::span<std::byte> memory, bool writable);
  void map_watched(std::uint32_t linear, std::uint32_t size);
  void unmap(std::uint32_t linear, std::uint32_t size);
  void set_gdt(std::uint32_t linear, std::uint16_t limit);

  std::uint32_t get(CpuRegister r);
  // A segment register is loaded from the descriptor table, refused as a MOV would be.
  bool set(CpuRegister r, std::uint32_t value);

  CpuRegisters registers();
  // The segment registers' descriptors are read from the table as they are now.
  void load(const CpuRegisters& registers);

  enum class Outcome { stopped, hand_over };
  // Runs the program until a hook calls stop() (stopped) or the processor reaches what the
  // emulator must decide (hand_over, the registers at that instruction). What the hooks throw
  // passes through; a write to memory not mapped or read-only is a Fault.
  Outcome run();
  void stop() { stop_ = true; }

  // Bytes of mapped (not watched) memory, false where any is missing.
  bool read(std::uint32_t linear, std::span<std::byte> out) const;

 private:
  struct Slot {
    std::uint32_t id;
    std::uint32_t linear;
    std::span<std::byte> memory;
    bool writable;
  };
  struct Watched {
    std::uint32_t linear;
    std::uint32_t size;
  };
  void add_slot(std::uint32_t linear, std::span<std::byte> memory, bool writable);
  std::byte* host(std::uint32_t linear, std::size_t size) const;
  bool find_host_selectors();
  // The descriptor a selector selects in the table, nullopt for none (the null one too).
  std::optional<SegmentDescriptor> descriptor(std::uint16_t selector) const;
  kvm_segment segment(std::uint16_t selector) const;
  // EAX to EIP in CpuRegister order.
  std::array<__u64*, 9> general_registers();
  void fetch();
  void flush();
  // The IRET back into the program, then its INT n to the hook; true: an exception.
  bool interrupt(std::uint32_t vector);
  void port_io();
  bool memory_io();

  const ProtectedModeHooks& hooks_;
  KvmVm vm_;
  KvmVcpu vcpu_;
  PageMemory own_;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_ids_;
  std::uint32_t next_id_ = 1;
  std::vector<Watched> watched_;
  std::uint32_t gdt_ = 0;
  std::uint16_t gdt_limit_ = 0;
  std::uint16_t host_code_ = 0, host_data_ = 0;  // ring-0 flat selectors of the table, 0: none
  kvm_regs regs_{};
  kvm_sregs sregs_{};
  bool fetched_ = true;   // regs_ and sregs_ are the vCPU's
  bool dirty_ = false;    // ... and changed since
  bool pending_ = false;  // the last exit's access waits to be completed by the next entry
  bool stop_ = false;
};

}  // namespace vpc
