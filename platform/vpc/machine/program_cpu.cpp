#include "platform/vpc/machine/program_cpu.h"

#include "platform/vpc/base/fault.h"
#include "platform/vpc/cpu/kvm.h"

namespace vpc {
namespace {

// KVM's refusals, while it runs the program, as the machine's faults.
template <typename Call>
auto kvm_faults(Call call) {
  try {
    return call();
  } catch (const KvmError& e) {
    throw Fault(e.what());
  }
}

}  // namespace

ProgramCpu::ProgramCpu(EngineHooks hooks, CpuEngine engine)
    : hooks_(std::move(hooks)), emulator_(hooks_) {
  if (engine == CpuEngine::emulator) return;
  if (engine == CpuEngine::automatic && !kvm_runs_natively()) return;
  try {
    kvm_ = std::make_unique<KvmCpu>(hooks_);
  } catch (const KvmError& e) {
    if (engine == CpuEngine::automatic) return;
    throw Fault(e.what());
  }
}

void ProgramCpu::map(std::uint32_t linear, std::span<std::byte> memory, bool writable) {
  emulator_.map(linear, memory, writable);
  if (kvm_) kvm_faults([&] { kvm_->map(linear, memory, writable); });
}

void ProgramCpu::map_watched(std::uint32_t linear, std::uint32_t size) {
  emulator_.map_watched(linear, size);
  if (kvm_) kvm_faults([&] { kvm_->map_watched(linear, size); });
}

void ProgramCpu::unmap(std::uint32_t linear, std::uint32_t size) {
  emulator_.unmap(linear, size);
  if (kvm_) kvm_faults([&] { kvm_->unmap(linear, size); });
}

void ProgramCpu::set_gdt(std::uint32_t linear, std::uint16_t limit) {
  emulator_.set_gdt(linear, limit);
  if (kvm_) kvm_faults([&] { kvm_->set_gdt(linear, limit); });
}

Engine& ProgramCpu::holder() {
  if (kvm_holds_state_) return *kvm_;
  return emulator_;
}

std::uint32_t ProgramCpu::get(CpuRegister r) {
  return kvm_faults([&] { return holder().get(r); });
}

bool ProgramCpu::set(CpuRegister r, std::uint32_t value) {
  return kvm_faults([&] { return holder().set(r, value); });
}

CpuRegisters ProgramCpu::registers() {
  return kvm_faults([&] { return holder().registers(); });
}

void ProgramCpu::load(const CpuRegisters& registers) {
  kvm_faults([&] { holder().load(registers); });
}

void ProgramCpu::stop() { holder().stop(); }

void ProgramCpu::emulator_takes_over() {
  const CpuRegisters registers = kvm_faults([&] { return kvm_->registers(); });
  kvm_holds_state_ = false;
  emulator_.load(registers);
}

Exit ProgramCpu::run(std::optional<std::uint64_t> budget) {
  if (budget || !kvm_) {
    if (kvm_holds_state_) emulator_takes_over();
    return emulator_.run(budget);
  }
  for (;;) {
    if (!kvm_holds_state_) {
      // The emulator runs the instruction KVM handed over, and the machine's own ring-0 code
      // (the program's entry) an instruction at a time: it is at the program's privilege
      // whenever it takes over from KVM.
      while (emulator_steps_ || (emulator_.get(CpuRegister::cs) & 3) == 0 ||
             (emulator_.get(CpuRegister::ss) & 3) == 0) {
        emulator_steps_ = false;
        const Exit exit = emulator_.run(1);
        if (exit.kind == Exit::Kind::budget) continue;
        // After a stop the emulator goes on with the next instruction; an INT n was the step.
        emulator_steps_ = exit.kind == Exit::Kind::stopped;
        return exit;
      }
      kvm_faults([&] { kvm_->load(emulator_.registers()); });
      kvm_holds_state_ = true;
    }
    const Exit exit = kvm_faults([&] { return kvm_->run(); });
    if (exit.kind == Exit::Kind::stopped || exit.kind == Exit::Kind::interrupt) return exit;
    // Exact faults: the emulator runs the instruction KVM stopped at and names its fault, if
    // any, as it always does; else the program goes on on KVM.
    emulator_takes_over();
    emulator_steps_ = true;
  }
}

}  // namespace vpc
