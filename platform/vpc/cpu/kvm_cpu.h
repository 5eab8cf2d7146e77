// The program's processor run natively through KVM: the same pages, ports, interrupts and
// watched memory as EmulatorCpu, at the processor's own speed. It runs the program's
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

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/vpc/bus/page_memory.h"
#include "platform/vpc/cpu/engine.h"
#include "platform/vpc/cpu/kvm.h"
#include "platform/vpc/cpu/segment_descriptor.h"

namespace vpc {

class KvmCpu final : public Engine {
 public:
  // The engine's own pages, guest-physical and linear, and three the hardware may need for
  // itself; nothing else may be mapped there.
  static constexpr std::uint32_t kOwnBase = 0xFFFF8000;
  static constexpr std::uint32_t kOwnSize = 0x5000;

  // Throws KvmError when KVM cannot be used. hooks must outlive the engine.
  explicit KvmCpu(const EngineHooks& hooks);

  // KvmError when KVM refuses or the range is the engine's own.
  void map(std::uint32_t linear, std::span<std::byte> memory, bool writable) override;
  void map_watched(std::uint32_t linear, std::uint32_t size) override;
  void unmap(std::uint32_t linear, std::uint32_t size) override;
  void set_gdt(std::uint32_t linear, std::uint16_t limit) override;

  std::uint32_t get(CpuRegister r) override;
  bool set(CpuRegister r, std::uint32_t value) override;

  CpuRegisters registers() override;
  void load(const CpuRegisters& registers) override;

  // Exits: stopped, interrupt, and at an instruction another engine must run and name (the
  // registers at it): exception where the processor raised one, unfinished for an access or
  // instruction KVM does not complete. A write to memory not mapped or read-only is a Fault.
  // KVM counts no instructions: a budget is a KvmError.
  Exit run(std::optional<std::uint64_t> budget = std::nullopt) override;
  void stop() override { stop_ = true; }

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
  // The IRET back into the program: its INT n, or the exception the emulator is to name.
  Exit interrupt(std::uint32_t vector);
  void port_io();
  bool memory_io();

  const EngineHooks& hooks_;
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
