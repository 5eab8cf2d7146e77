// A 32-bit protected-mode x86 processor (Unicorn) over memory the machine lends it. Only the
// pages mapped here are reachable; a page mapped as watched reaches the machine's callbacks
// on every access. Software interrupts end the run as exits; a processor exception or a reach
// outside what is mapped is a Fault naming EIP and the address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/vpc/cpu/code_guard.h"
#include "platform/vpc/cpu/engine.h"

struct uc_struct;

namespace vpc {

class EmulatorCpu final : public Engine {
 public:
  // hooks must outlive the engine.
  explicit EmulatorCpu(const EngineHooks& hooks);
  ~EmulatorCpu() override;
  EmulatorCpu(const EmulatorCpu&) = delete;
  EmulatorCpu& operator=(const EmulatorCpu&) = delete;

  void map(std::uint32_t linear, std::span<std::byte> memory, bool writable) override;
  void map_watched(std::uint32_t linear, std::uint32_t size) override;
  void unmap(std::uint32_t linear, std::uint32_t size) override;
  void set_gdt(std::uint32_t linear, std::uint16_t limit) override;

  std::uint32_t get(CpuRegister r) override { return value(r); }
  bool set(CpuRegister r, std::uint32_t value) override;
  CpuRegisters registers() override;
  // Another engine may have run the program's code since: what was translated is made again.
  void load(const CpuRegisters& registers) override;

  // Exits: stopped, interrupt, budget; every exception and unmapped access is a Fault. The
  // budget counts across the code guard's restarts.
  Exit run(std::optional<std::uint64_t> budget = std::nullopt) override;
  void stop() override;

  // Bytes of mapped memory at a linear address, false where nothing is mapped.
  bool read(std::uint32_t linear, std::span<std::byte> out) const;

 private:
  struct Callbacks;
  std::uint32_t value(CpuRegister r) const;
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
  // Whether the run stopped at an exit of the code guard; INT n sets interrupt_ to its vector.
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
  bool limited_ = false;  // this run has a budget
  bool ran_ = false;
  std::uint64_t budget_ = 0;
  std::uint64_t executed_ = 0;
  bool retranslate_ = false;
  const EngineHooks& hooks_;
  int interrupt_ = -1;  // the INT n that ended the run, -1: none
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
    explicit ChangingMap(EmulatorCpu& cpu) : cpu(cpu) { ++cpu.changing_map_; }
    ~ChangingMap() { --cpu.changing_map_; }
    ChangingMap(const ChangingMap&) = delete;
    ChangingMap& operator=(const ChangingMap&) = delete;
    EmulatorCpu& cpu;
  };
  std::uint64_t probed_address_ = 0;
  int probed_size_ = 0;
};

}  // namespace vpc
