/*
 * Maps exact engine names to choices, and changes EFLAGS through the engine's own get and set.
 */
#include "platform/vpc/cpu/engine.h"

#include "platform/vpc/base/fault.h"

namespace vpc {

std::optional<CpuEngine> cpu_engine_named(std::string_view name) {
  if (name == "auto") return CpuEngine::automatic;
  if (name == "kvm") return CpuEngine::kvm;
  if (name == "emulator") return CpuEngine::emulator;
  return std::nullopt;
}

void Engine::set_flag(std::uint32_t flag, bool on) {
  // The other bits are kept: from 0x0041, clearing kCarry writes 0x0040.
  const std::uint32_t flags = get(CpuRegister::eflags);
  if (!set(CpuRegister::eflags, on ? flags | flag : flags & ~flag)) {
    throw Fault("the processor refuses EFLAGS");
  }
}

}  // namespace vpc
