// What the machine asks of a processor engine that runs a 32-bit protected-mode program over
// memory it lends: map and unmap linear ranges, the registers, and a run that ends in an exit.
// Port accesses and watched memory are answered in the middle of an instruction (EngineHooks):
// an IN needs its value before the instruction goes on, and the emulator asks for it from
// inside translated code, where ending the run at each access would cost a restart.
//
// The processor checks descriptors when a segment register is loaded, but not segment limits
// on each access: whoever owns the descriptors maps only what their limits reach.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "platform/vpc/bus/port_device.h"

namespace vpc {

enum class CpuRegister {
  eax,
  ebx,
  ecx,
  edx,
  esi,
  edi,
  ebp,
  esp,
  eip,
  eflags,
  cs,
  ds,
  es,
  fs,
  gs,
  ss
};

// The program's registers in CpuRegister order, as the engines hand them to each other.
using CpuRegisters = std::array<std::uint32_t, 16>;

// Which processor runs the program: automatic is KVM where it runs natively, else the emulator.
enum class CpuEngine { automatic, kvm, emulator };

// "auto", "kvm" or "emulator".
std::optional<CpuEngine> cpu_engine_named(std::string_view name);

struct EngineHooks {
  std::function<std::uint32_t(std::uint16_t port, PortWidth width)> port_in;
  std::function<void(std::uint16_t port, std::uint32_t value, PortWidth width)> port_out;
  // Accesses to a watched page, by offset in it.
  std::function<std::uint64_t(std::uint32_t linear, unsigned size)> watched_read;
  std::function<void(std::uint32_t linear, unsigned size, std::uint64_t value)> watched_write;
};

// Why a run ended. EIP is an offset in the code segment, as get(CpuRegister::eip) has it.
struct Exit {
  enum class Kind {
    stopped,     // a hook called stop(); the instruction it was in is done
    interrupt,   // INT n, done: EIP past it, the registers as the program left them
    budget,      // the run's budget of instructions is spent; EIP at the next one
    exception,   // the processor raised vector (error_code where it pushes one) at EIP
    unfinished,  // an access or instruction at EIP this engine does not complete
  };
  Kind kind = Kind::stopped;
  std::uint8_t vector = 0;
  std::uint32_t error_code = 0;
  std::uint32_t eip = 0;
  // Instructions run, counted under a budget only.
  std::uint64_t executed = 0;
};

class Engine {
 public:
  static constexpr std::uint32_t kPageSize = 0x1000;
  static constexpr std::uint32_t kCarry = 0x0001;
  static constexpr std::uint32_t kZero = 0x0040;

  virtual ~Engine() = default;

  // Page-aligned ranges. The memory must outlive the mapping.
  virtual void map(std::uint32_t linear, std::span<std::byte> memory, bool writable) = 0;
  virtual void map_watched(std::uint32_t linear, std::uint32_t size) = 0;
  virtual void unmap(std::uint32_t linear, std::uint32_t size) = 0;

  // The descriptor table the segment registers load from, at a linear address mapped here.
  virtual void set_gdt(std::uint32_t linear, std::uint16_t limit) = 0;

  virtual std::uint32_t get(CpuRegister r) = 0;
  // A segment register is loaded as by MOV: its descriptor is read from the table again.
  // False when the processor refuses the selector.
  virtual bool set(CpuRegister r, std::uint32_t value) = 0;
  // A Fault where the processor refuses EFLAGS.
  void set_flag(std::uint32_t flag, bool on);

  // All of them, and all of them taken from another engine: the segment registers' descriptors
  // are read from the table as it is now.
  virtual CpuRegisters registers() = 0;
  virtual void load(const CpuRegisters& registers) = 0;

  // Runs from CS:EIP to the next exit: with a budget, `budget` once more than that many
  // instructions would have run (0: before the first). What a hook throws passes through; a
  // fault the engine names in its own words is a Fault.
  virtual Exit run(std::optional<std::uint64_t> budget = std::nullopt) = 0;
  // From a hook: the run ends, an exit `stopped`, once the current instruction is done.
  virtual void stop() = 0;
};

}  // namespace vpc
