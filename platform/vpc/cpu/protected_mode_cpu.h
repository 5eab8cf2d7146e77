// A 32-bit protected-mode x86 processor (Unicorn) over memory the machine lends it. Only the
// pages mapped here are reachable; a page mapped as watched reaches the machine's callbacks
// on every access. Software interrupts and port accesses go to the machine; a processor
// exception or a reach outside what is mapped stops the run with a Fault naming EIP and the
// address.
//
// The processor checks descriptors when a segment register is loaded, but not segment limits
// on each access: whoever owns the descriptors maps only what their limits reach.
//
// Where KVM is chosen the program's ring-3 code runs natively (KvmCpu), the emulator beside it
// on the same memory: at whatever KVM stops on that could be a fault the emulator takes over
// for that instruction, so every fault is the emulator's own, word for word. The machine's
// ring-0 code and every run with a budget run on the emulator alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vpc/bus/port_device.h"
#include "platform/vpc/cpu/code_guard.h"

struct uc_struct;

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

// Which processor runs the program: automatic is KVM where it runs natively, else the emulator.
enum class CpuEngine { automatic, kvm, emulator };

// "auto", "kvm" or "emulator".
std::optional<CpuEngine> cpu_engine_named(std::string_view name);

// Why KVM cannot run the program here (its device missing or refused), or empty when it can:
// found once per process by making a VM.
const std::string& kvm_unusable_reason();

// Whether KVM runs the program's code natively here: where the host has no virtualization
// hardware, KVM's own instruction emulator runs it, far slower than the emulator here. Found
// once per process by timing a short loop.
bool kvm_runs_natively();

class KvmCpu;

struct ProtectedModeHooks {
  // INT n issued by the program; EIP is past the instruction, registers as it left them.
  std::function<void(std::uint8_t vector)> interrupt;
  std::function<std::uint32_t(std::uint16_t port, PortWidth width)> port_in;
  std::function<void(std::uint16_t port, std::uint32_t value, PortWidth width)> port_out;
  // Accesses to a watched page, by offset in it.
  std::function<std::uint64_t(std::uint32_t linear, unsigned size)> watched_read;
  std::function<void(std::uint32_t linear, unsigned size, std::uint64_t value)> watched_write;
};

class ProtectedModeCpu {
 public:
  static constexpr std::uint32_t kPageSize = 0x1000;
  static constexpr std::uint32_t kCarry = 0x0001;
  static constexpr std::uint32_t kZero = 0x0040;

  // CpuEngine::kvm where KVM cannot be used is a Fault naming why; automatic takes KVM only
  // where it runs natively.
  explicit ProtectedModeCpu(ProtectedModeHooks hooks, CpuEngine engine = CpuEngine::automatic);
  ~ProtectedModeCpu();
  ProtectedModeCpu(const ProtectedModeCpu&) = delete;
  ProtectedModeCpu& operator=(const ProtectedModeCpu&) = delete;

  // Page-aligned ranges. The memory must outlive the mapping.
  void map(std::uint32_t linear, std::span<std::byte> memory, bool writable);
  void map_watched(std::uint32_t linear, std::uint32_t size);
  void unmap(std::uint32_t linear, std::uint32_t size);

  // The descriptor table the segment registers load from, at a linear address mapped here.
  void set_gdt(std::uint32_t linear, std::uint16_t limit);

  std::uint32_t get(CpuRegister r) const;
  // A segment register is loaded as by MOV: its descriptor is read from the table again.
  // False when the processor refuses the selector.
  bool set(CpuRegister r, std::uint32_t value);
  void set_flag(std::uint32_t flag, bool on);

  // Runs from CS:EIP until a hook calls stop(), a hook throws (rethrown here), or the processor
  // stops: then Fault. budget 0 is no limit; otherwise a run that has not stopped after that
  // many instructions is a Fault too.
  void run(std::uint64_t budget = 0);
  // From a hook: ends run() once the current instruction is done.
  void stop();

  // Bytes of mapped memory at a linear address, false where nothing is mapped.
  bool read(std::uint32_t linear, std::span<std::byte> out) const;

  // Whether the program's code runs on KVM (false: on the emulator alone).
  bool on_kvm() const { return kvm_ != nullptr; }

 private:
  struct Callbacks;
  // The emulator's run; with budget_ends false, a run ended by its budget returns false
  // instead of faulting. True: a hook stopped it.
  bool run_emulated(std::uint64_t budget, bool budget_ends = true);
  // One instruction on the emulator; true: a hook stopped it.
  bool step_emulated();
  void emulator_takes_over();
  struct Region {
    std::uint64_t first, end;
    std::byte* memory;  // nullptr: watched
    bool writable;
  };
  // Why the TLB refused a page.
  enum class Refusal { none, unmapped, read_only, watched_fetch };
  // The selector's descriptor in the table, false where the table does not reach it.
  bool descriptor(std::uint16_t selector, std::span<std::byte, 8> out) const;
  std::uint32_t segment_base(std::uint16_t selector) const;
  std::string where() const;
  // uc_emu_start from CS:EIP, its result.
  int start();
  // The access the TLB refused, named by its byte address and size.
  std::string refused_access();
  void fail(std::string what);
  void keep(std::exception_ptr error);
  void map_region(std::uint64_t linear, std::uint64_t size, std::byte* memory, bool writable);
  void regions_changed();
  const Region* region_at(std::uint64_t linear) const;
  bool at_guarded_instruction(std::uint64_t linear);
  void iret_once(std::uint64_t linear, bool operand32);
  bool iretd_in_place();
  void count_instructions();

  uc_struct* uc_ = nullptr;
  std::unique_ptr<CodeGuard> guard_;
  // What is mapped, by first linear address.
  std::map<std::uint64_t, Region> regions_;
  // Pages code was translated from through the 4 GiB wrap, whose stores the TLB sees.
  std::set<std::uint64_t> wrapped_code_;
  std::uint64_t stepping_ = ~0ull;  // the exit whose instruction runs once without it
  // The budget, counted by a code hook of ours: the emulator's own count would not span the
  // code guard's restarts, and it drops every translation when it changes.
  bool counting_ = false;
  bool ran_ = false;
  std::uint64_t budget_ = 0;
  std::uint64_t executed_ = 0;
  bool retranslate_ = false;
  ProtectedModeHooks hooks_;
  std::uint32_t gdt_ = 0;
  std::uint16_t gdt_limit_ = 0;
  bool stopped_ = false;
  std::exception_ptr pending_;
  std::string fault_;
  Refusal refused_ = Refusal::none;  // the access that stopped the run
  int refused_type_ = 0;             // its uc_mem_type
  std::uint64_t refused_page_ = 0;
  bool running_ = false;
  bool probing_ = false;
  bool fetch_probed_ = false;  // the run stopped at a fetch the emulator reported itself
  int changing_map_ = 0;       // map_region() and unmap() under way
  struct ChangingMap {
    explicit ChangingMap(ProtectedModeCpu& cpu) : cpu(cpu) { ++cpu.changing_map_; }
    ~ChangingMap() { --cpu.changing_map_; }
    ChangingMap(const ChangingMap&) = delete;
    ChangingMap& operator=(const ChangingMap&) = delete;
    ProtectedModeCpu& cpu;
  };
  std::uint64_t probed_address_ = 0;
  int probed_size_ = 0;
  std::unique_ptr<KvmCpu> kvm_;
  bool kvm_holds_state_ = false;  // the registers are KVM's, not the emulator's
};

}  // namespace vpc
