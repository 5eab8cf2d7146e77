// The processor a DOS program runs on: the emulator alone, or KVM with the emulator beside it
// on the same memory. Chosen here (CpuEngine), and handed over here: at whatever KVM stops on
// that could be a fault the emulator takes over for that instruction, so that every fault is
// the emulator's own, word for word. The machine's ring-0 code and every run with a budget run
// on the emulator alone.
#pragma once

#include <memory>
#include <optional>

#include "platform/vpc/cpu/emulator_cpu.h"
#include "platform/vpc/cpu/engine.h"
#include "platform/vpc/cpu/kvm_cpu.h"

namespace vpc {

class ProgramCpu final : public Engine {
 public:
  // CpuEngine::kvm where KVM cannot be used is a Fault naming why; automatic takes KVM only
  // where it runs natively.
  explicit ProgramCpu(EngineHooks hooks, CpuEngine engine = CpuEngine::automatic);

  // Both engines' maps, KVM's refusals as Faults.
  void map(std::uint32_t linear, std::span<std::byte> memory, bool writable) override;
  void map_watched(std::uint32_t linear, std::uint32_t size) override;
  void unmap(std::uint32_t linear, std::uint32_t size) override;
  void set_gdt(std::uint32_t linear, std::uint16_t limit) override;

  // The registers of the engine that holds them.
  std::uint32_t get(CpuRegister r) override;
  bool set(CpuRegister r, std::uint32_t value) override;
  CpuRegisters registers() override;
  void load(const CpuRegisters& registers) override;

  // Exits: stopped, interrupt and budget; an exception or unfinished instruction on KVM is
  // run on the emulator, whose fault, if any, is the run's.
  Exit run(std::optional<std::uint64_t> budget = std::nullopt) override;
  void stop() override;

  // Whether the program's code runs on KVM (false: on the emulator alone).
  bool on_kvm() const { return kvm_ != nullptr; }

 private:
  Engine& holder();
  void emulator_takes_over();

  EngineHooks hooks_;
  EmulatorCpu emulator_;
  std::unique_ptr<KvmCpu> kvm_;
  bool kvm_holds_state_ = false;  // the registers are KVM's, not the emulator's
  // The emulator runs the next instruction before KVM goes on: the one KVM handed over.
  bool emulator_steps_ = true;
};

}  // namespace vpc
