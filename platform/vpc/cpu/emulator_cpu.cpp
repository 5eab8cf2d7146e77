#include "platform/vpc/cpu/emulator_cpu.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/vpc/base/fault.h"
#include "platform/vpc/base/format.h"
#include "platform/vpc/cpu/emulator_trap.h"
#include "platform/vpc/cpu/engine_quirks.h"
#include "platform/vpc/cpu/segment_descriptor.h"
#include "platform/vpc/cpu/x86_instructions.h"

namespace vpc {
namespace {

constexpr std::array kRegisterIds = {
    UC_X86_REG_EAX, UC_X86_REG_EBX,    UC_X86_REG_ECX, UC_X86_REG_EDX,
    UC_X86_REG_ESI, UC_X86_REG_EDI,    UC_X86_REG_EBP, UC_X86_REG_ESP,
    UC_X86_REG_EIP, UC_X86_REG_EFLAGS, UC_X86_REG_CS,  UC_X86_REG_DS,
    UC_X86_REG_ES,  UC_X86_REG_FS,     UC_X86_REG_GS,  UC_X86_REG_SS};

int id_of(CpuRegister r) { return kRegisterIds[static_cast<std::size_t>(r)]; }

// Where the emulator's own memory map holds the program's memory twice, over the same host
// memory: at its linear address without execute permission, which code is translated from (so
// the code guard sees each byte the translator fetches), and 4 GiB up with it, which the data
// accesses reach (so a store drops the translations made from what it overwrites, which the
// emulator does only through executable memory). The TLB is ours: each page's fetches and data
// accesses go to their own copy, and a page nothing is mapped at, or a write to read-only
// memory, is refused there, before the access, with EIP at its instruction.
constexpr std::uint64_t kData = 0x100000000ull;
// While a refused access is run again to name its byte address and size: nothing is mapped
// here, so the emulator's own report of an unmapped access has both.
constexpr std::uint64_t kProbe = 0x200000000ull;
constexpr std::uint64_t kPage = Engine::kPageSize;
constexpr std::uint32_t kVirtual8086 = 0x00020000;  // EFLAGS.VM

}  // namespace

// Unicorn calls back through plain functions; each hands over to the hooks and keeps what they
// throw for run(), since no exception may unwind through the emulator.
struct EmulatorCpu::Callbacks {
  static void interrupt(uc_engine*, std::uint32_t vector, void* self_pointer) {
    auto& self = *static_cast<EmulatorCpu*>(self_pointer);
    // Every INT n is an exit of the code guard, done in place (at_guarded_instruction()):
    // what arrives here is an exception, or INT3 and INTO, which end the run as the
    // breakpoint and overflow exceptions.
    self.fail(x86::exception_name(vector));
  }

  static std::uint32_t port_in(uc_engine*, std::uint32_t port, int size, void* self_pointer) {
    auto& self = *static_cast<EmulatorCpu*>(self_pointer);
    try {
      return self.hooks_.port_in(static_cast<std::uint16_t>(port), static_cast<PortWidth>(size));
    } catch (...) {
      self.keep(std::current_exception());
      return floating_bus(static_cast<PortWidth>(size));
    }
  }

  static void port_out(uc_engine*, std::uint32_t port, int size, std::uint32_t value,
                       void* self_pointer) {
    auto& self = *static_cast<EmulatorCpu*>(self_pointer);
    try {
      self.hooks_.port_out(static_cast<std::uint16_t>(port), value, static_cast<PortWidth>(size));
    } catch (...) {
      self.keep(std::current_exception());
    }
  }

  static std::uint64_t watched_read(uc_engine*, std::uint64_t offset, unsigned size,
                                    void* self_pointer) {
    auto& self = *static_cast<EmulatorCpu*>(self_pointer);
    try {
      return self.hooks_.watched_read(static_cast<std::uint32_t>(offset), size);
    } catch (...) {
      self.keep(std::current_exception());
      return 0;
    }
  }

  static void watched_write(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value,
                            void* self_pointer) {
    auto& self = *static_cast<EmulatorCpu*>(self_pointer);
    try {
      self.hooks_.watched_write(static_cast<std::uint32_t>(offset), size, value);
    } catch (...) {
      self.keep(std::current_exception());
    }
  }

  static void count(uc_engine* uc, std::uint64_t, std::uint32_t, void* self_pointer) {
    auto& self = *static_cast<EmulatorCpu*>(self_pointer);
    if (self.limited_ && ++self.executed_ > self.budget_) uc_emu_stop(uc);
  }

  // Every byte the translator fetches, the memory being mapped without execute permission:
  // once per translation, never while translated code runs.
  static bool fetch(uc_engine*, uc_mem_type, std::uint64_t address, int size, std::int64_t,
                    void* self_pointer) {
    auto& self = *static_cast<EmulatorCpu*>(self_pointer);
    const Region* region = self.region_at(address);
    if (region == nullptr) return false;
    // While an exit's instruction runs once without it, nothing else is translated.
    if (self.stepping_ != ~0ull) {
      return address >= self.stepping_ && address < self.stepping_ + x86::kLongestInstruction;
    }
    if (size != 1) return true;
    if (self.guard_->fetching(address)) return true;
    self.retranslate_ = true;
    return false;
  }

  // A Pentium has neither instruction (engine quirk 6).
  static void fast_system_call(uc_engine*, void* self_pointer) {
    static_cast<EmulatorCpu*>(self_pointer)->fail(x86::exception_name(x86::kInvalidOpcode));
  }

  // The emulator's TLB, filled a page at a time: what a page's fetches, reads or writes
  // reach, or false where the processor refuses them (the run ends with EIP at the
  // instruction, nothing done of it).
  static bool fill_tlb(uc_engine* uc, std::uint64_t address, uc_mem_type type, uc_tlb_entry* entry,
                       void* self_pointer) {
    auto& self = *static_cast<EmulatorCpu*>(self_pointer);
    // A code fetch past 4 GiB (CS's base and EIP added) wraps, as data accesses do.
    const std::uint64_t page = address & 0xFFFFFFFF;
    const Region* region = self.region_at(page);
    const bool fetch = type == UC_MEM_FETCH;
    const bool write = type == UC_MEM_WRITE;
    Refusal why = Refusal::none;
    if (region == nullptr) {
      why = Refusal::unmapped;
    } else if (region->memory == nullptr) {
      if (fetch) why = Refusal::watched_fetch;
    } else if (write && !region->writable) {
      why = Refusal::read_only;
    }
    if (why != Refusal::none) {
      // Only the program's own accesses are refused, not the emulator's lookups of what to
      // drop when the map changes (from a hook too): a refusal there would stay the
      // emulator's error and fail its next mapping.
      // A fetch is not refused here either: the emulator also looks up the page before a
      // translation's start, which need not hold code. Led to where nothing is mapped, a
      // fetch that is one stops with the emulator's own report of it (probed()), before the
      // instruction, and that lookup finds no memory.
      if (self.running_ && self.changing_map_ == 0 && !self.probing_ && !fetch) {
        self.refused_ = why;
        self.refused_type_ = type;
        self.refused_page_ = page;
        return false;
      }
      entry->paddr = page + kProbe;
      entry->perms = UC_PROT_ALL;
      return true;
    }
    if (region->memory == nullptr) {
      entry->paddr = page;
      entry->perms = static_cast<uc_prot>(UC_PROT_READ | UC_PROT_WRITE);
    } else if (fetch) {
      entry->paddr = page;
      entry->perms = UC_PROT_EXEC;
      // The emulator sees a store over code only where the store's page is the address the
      // code was translated at; code reached through the 4 GiB wrap is translated at another.
      // Its page's stores come here until one does (the TLB flushed so that they do).
      if (address != page && self.wrapped_code_.insert(page).second) uc_ctl_flush_tlb(uc);
    } else {
      entry->paddr = page + kData;
      bool writable = region->writable;
      if (self.wrapped_code_.contains(page)) {
        if (write) {
          self.wrapped_code_.erase(page);
          drop_translations(uc, page, page + kPage);
          uc_ctl_flush_tlb(uc);
        } else {
          writable = false;
        }
      }
      entry->perms = static_cast<uc_prot>(UC_PROT_READ | (writable ? UC_PROT_WRITE : 0));
    }
    return true;
  }

  // A refused access run again (kProbe): its byte address and size.
  static bool probed(uc_engine*, uc_mem_type type, std::uint64_t address, int size, std::int64_t,
                     void* self_pointer) {
    auto& self = *static_cast<EmulatorCpu*>(self_pointer);
    if (address >= kProbe && address - kProbe <= 0xFFFFFFFF) {
      self.probed_address_ = address - kProbe;
      self.probed_size_ = size;
      if (type == UC_MEM_FETCH_UNMAPPED && !self.probing_) {
        const Region* region = self.region_at(self.probed_address_);
        self.refused_ = region != nullptr ? Refusal::watched_fetch : Refusal::unmapped;
        self.refused_type_ = UC_MEM_FETCH;
        self.refused_page_ = self.probed_address_;
        self.fetch_probed_ = true;
      }
    }
    return false;
  }
};

EmulatorCpu::EmulatorCpu(const EngineHooks& hooks) : hooks_(hooks) {
  try {
    uc_ = open_engine(UC_MODE_32);
  } catch (const std::exception&) {
    throw Fault("the processor emulator cannot start");
  }
  try {
    const auto add = [&](int type, void* callback, std::uint64_t begin = 1, std::uint64_t end = 0,
                         int instruction = 0) {
      uc_hook hook;
      check_engine(type == UC_HOOK_INSN
                       ? uc_hook_add(uc_, &hook, type, callback, this, begin, end, instruction)
                       : uc_hook_add(uc_, &hook, type, callback, this, begin, end),
                   "adding a hook");
    };
    add(UC_HOOK_INTR, reinterpret_cast<void*>(&Callbacks::interrupt));
    add(UC_HOOK_INSN, reinterpret_cast<void*>(&Callbacks::port_in), 1, 0, UC_X86_INS_IN);
    add(UC_HOOK_INSN, reinterpret_cast<void*>(&Callbacks::port_out), 1, 0, UC_X86_INS_OUT);
    guard_ = std::make_unique<CodeGuard>(uc_);
    check_engine(uc_ctl_tlb_mode(uc_, UC_TLB_VIRTUAL), "taking over the TLB");
    add(UC_HOOK_TLB_FILL, reinterpret_cast<void*>(&Callbacks::fill_tlb));
    add(UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void*>(&Callbacks::probed));
    add(UC_HOOK_MEM_FETCH_PROT, reinterpret_cast<void*>(&Callbacks::fetch));
    refuse_fast_system_calls(uc_, &Callbacks::fast_system_call, this);
  } catch (const std::exception& e) {
    guard_.reset();
    uc_close(uc_);
    throw Fault(e.what());
  }
}

EmulatorCpu::~EmulatorCpu() {
  guard_.reset();
  uc_close(uc_);
}

void EmulatorCpu::map_region(std::uint64_t linear, std::uint64_t size, std::byte* memory,
                             bool writable) {
  const ChangingMap changing(*this);
  const auto refused = [&] {
    throw Fault(std::string("the processor cannot ") + (memory == nullptr ? "watch" : "map") +
                " linear " + hex(static_cast<std::uint32_t>(linear), 8));
  };
  if (memory == nullptr) {
    if (uc_mmio_map(uc_, linear, size, &Callbacks::watched_read, this, &Callbacks::watched_write,
                    this) != UC_ERR_OK) {
      refused();
    }
  } else {
    // The executable copy first: the emulator files a translation under the first mapping it
    // finds of the host memory it was made from, and a store drops those filed under the
    // mapping it went through.
    if (uc_mem_map_ptr(uc_, linear + kData, size, UC_PROT_ALL, memory) != UC_ERR_OK) refused();
    if (uc_mem_map_ptr(uc_, linear, size, UC_PROT_READ, memory) != UC_ERR_OK) {
      uc_mem_unmap(uc_, linear + kData, size);
      refused();
    }
  }
  regions_[linear] = Region{linear, linear + size, memory, writable};
  // The TLB may still hold what was there before.
  uc_ctl_flush_tlb(uc_);
}

void EmulatorCpu::map(std::uint32_t linear, std::span<std::byte> memory, bool writable) {
  map_region(linear, memory.size(), memory.data(), writable);
  regions_changed();
}

void EmulatorCpu::map_watched(std::uint32_t linear, std::uint32_t size) {
  map_region(linear, size, nullptr, true);
  regions_changed();
}

void EmulatorCpu::unmap(std::uint32_t linear, std::uint32_t size) {
  const ChangingMap changing(*this);
  const std::uint64_t first = linear;
  const std::uint64_t end = first + size;
  // What is left of the regions it cuts, each mapping cut in the emulator's map too.
  std::vector<std::pair<std::uint64_t, Region>> kept;
  for (auto it = regions_.begin(); it != regions_.end() && it->first < end;) {
    const auto [at, r] = *it;
    if (r.end <= first) {
      ++it;
      continue;
    }
    const std::uint64_t cut_first = std::max(at, first);
    const std::uint64_t cut_size = std::min(r.end, end) - cut_first;
    const bool unmapped =
        uc_mem_unmap(uc_, cut_first, cut_size) == UC_ERR_OK &&
        (r.memory == nullptr || uc_mem_unmap(uc_, cut_first + kData, cut_size) == UC_ERR_OK);
    if (!unmapped) throw Fault("the processor cannot unmap linear " + hex(linear, 8));
    if (at < first) kept.emplace_back(at, Region{at, first, r.memory, r.writable});
    if (r.end > end) {
      kept.emplace_back(
          end,
          Region{end, r.end, r.memory == nullptr ? nullptr : r.memory + (end - at), r.writable});
    }
    it = regions_.erase(it);
  }
  regions_.insert(kept.begin(), kept.end());
  std::erase_if(wrapped_code_, [&](std::uint64_t page) { return page >= first && page < end; });
  uc_ctl_flush_tlb(uc_);
  regions_changed();
}

const EmulatorCpu::Region* EmulatorCpu::region_at(std::uint64_t linear) const {
  auto it = regions_.upper_bound(linear);
  if (it == regions_.begin()) return nullptr;
  --it;
  return linear < it->second.end ? &it->second : nullptr;
}

void EmulatorCpu::regions_changed() {
  std::vector<CodeGuard::Range> ranges;
  for (const auto& [at, r] : regions_) {
    if (r.memory != nullptr) ranges.push_back({at, r.end, r.memory});
  }
  guard_->set_ranges(std::move(ranges));
}

void EmulatorCpu::set_gdt(std::uint32_t linear, std::uint16_t limit) {
  gdt_ = linear;
  gdt_limit_ = limit;
  uc_x86_mmr gdtr{0, linear, limit, 0};
  if (uc_reg_write(uc_, UC_X86_REG_GDTR, &gdtr) != UC_ERR_OK) {
    throw Fault("the processor refuses its descriptor table at linear " + hex(linear, 8));
  }
}

std::uint32_t EmulatorCpu::value(CpuRegister r) const {
  std::uint32_t value = 0;
  uc_reg_read(uc_, id_of(r), &value);
  return value;
}

bool EmulatorCpu::set(CpuRegister r, std::uint32_t value) {
  return uc_reg_write(uc_, id_of(r), &value) == UC_ERR_OK;
}

bool EmulatorCpu::read(std::uint32_t linear, std::span<std::byte> out) const {
  return uc_mem_read(uc_, linear, out.data(), out.size()) == UC_ERR_OK;
}

bool EmulatorCpu::descriptor(std::uint16_t selector, std::span<std::byte, 8> out) const {
  const std::uint32_t offset = selector & ~7u;
  return offset + 7 <= gdt_limit_ && read(gdt_ + offset, out);
}

std::uint32_t EmulatorCpu::segment_base(std::uint16_t selector) const {
  std::array<std::byte, 8> d{};
  if (!descriptor(selector, d)) return 0;
  return SegmentDescriptor::decode(d).base;
}

std::string EmulatorCpu::where() const {
  const auto cs = static_cast<std::uint16_t>(value(CpuRegister::cs));
  return "EIP=" + hex(value(CpuRegister::eip), 8) + " (CS=" + hex(cs, 4) + ")";
}

void EmulatorCpu::fail(std::string what) {
  if (fault_.empty()) fault_ = std::move(what) + " at " + where();
  uc_emu_stop(uc_);
}

void EmulatorCpu::keep(std::exception_ptr error) {
  if (!pending_) pending_ = std::move(error);
  uc_emu_stop(uc_);
}

void EmulatorCpu::stop() {
  stopped_ = true;
  uc_emu_stop(uc_);
}

bool EmulatorCpu::at_guarded_instruction(std::uint64_t linear) {
  if (!guard_->stops_at(linear)) return false;
  std::array<std::uint8_t, x86::kLongestInstruction + 1> bytes{};
  const std::uint64_t wrapped = linear & 0xFFFFFFFF;
  const Region* region = region_at(wrapped);
  if (region == nullptr || region->memory == nullptr) return false;
  const auto n =
      static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), region->end - wrapped));
  std::memcpy(bytes.data(), region->memory + (wrapped - region->first), n);
  // The program's code segments are all 32-bit: 66h makes an IRET the 16-bit one.
  std::size_t i = 0;
  bool operand16 = false;
  for (; i < n && i <= x86::kMostPrefixes && x86::is_prefix(bytes[i]); ++i) {
    operand16 = operand16 || bytes[i] == 0x66;
  }
  if (i < n && bytes[i] == x86::kIret) {
    iret_once(linear, !operand16);
    return true;
  }
  // INT n, which the translator reached as an instruction: the run's exit, EIP past it.
  if (i + 1 < n && bytes[i] == x86::kInt) {
    if (counting_) ++executed_;
    if (!set(CpuRegister::eip, get(CpuRegister::eip) + static_cast<std::uint32_t>(i) + 2)) {
      throw Fault("the processor refuses EIP past an INT at " + where());
    }
    interrupt_ = bytes[i + 1];
    return true;
  }
  // Its bytes changed since it was made an exit.
  guard_->forget(linear);
  return true;
}

bool EmulatorCpu::iretd_in_place() {
  // IRETD at CPL 3 returns to CPL 3: it pops EIP, CS and EFLAGS, and of EFLAGS takes only
  // what CPL 3 may change (IF only where IOPL is 3; IOPL and VM never). Anything the
  // processor would refuse (a task return, a selector it would not load into CS at CPL 3,
  // EIP past its limit, a frame not mapped) is left to the emulator.
  const std::uint32_t flags = get(CpuRegister::eflags);
  constexpr std::uint32_t kNestedTask = 0x4000;
  if ((get(CpuRegister::cs) & 3) != 3 || (flags & kNestedTask) != 0) return false;
  const std::uint32_t esp = get(CpuRegister::esp);
  const std::uint32_t frame = segment_base(static_cast<std::uint16_t>(get(CpuRegister::ss))) + esp;
  std::array<std::byte, 12> popped{};
  if (!read(frame, popped)) return false;
  const auto dword = [&](int i) {
    std::uint32_t v = 0;
    std::memcpy(&v, popped.data() + 4 * i, sizeof v);
    return v;
  };
  const std::uint32_t eip = dword(0);
  const auto selector = static_cast<std::uint16_t>(dword(1));
  const std::uint32_t image = dword(2);
  std::array<std::byte, 8> d{};
  if ((selector & 7) != 3 || !descriptor(selector, d)) return false;
  const SegmentDescriptor code = SegmentDescriptor::decode(d);
  if (load_fault(SegmentRegister::cs, selector, 3, code) || eip > code.limit) return false;
  constexpr std::uint32_t kTakenAtCpl3 = 0x00254DD5;  // CF PF AF ZF SF TF DF OF NT RF AC ID
  constexpr std::uint32_t kInterrupt = 0x0200;
  std::uint32_t taken = kTakenAtCpl3;
  if (((flags >> 12) & 3) == 3) taken |= kInterrupt;
  const std::uint32_t result = (flags & ~taken) | (image & taken) | 0x2;
  if (!set(CpuRegister::cs, selector) || !set(CpuRegister::eip, eip) ||
      !set(CpuRegister::eflags, result) || !set(CpuRegister::esp, esp + 12)) {
    throw Fault("the processor refuses the state an IRETD returns to at " + where());
  }
  if (counting_) ++executed_;
  return true;
}

void EmulatorCpu::iret_once(std::uint64_t linear, bool operand32) {
  // Done in place where it can be: running it on the emulator past its exit drops and
  // translates again the code around it and where it returns to, each time.
  if (operand32 && iretd_in_place()) return;
  // At CPL 3 a processor ignores VM in the EFLAGS that IRETD pops (engine quirk 10): the
  // image it pops has VM cleared for the one instruction, then put back as it was.
  const bool outer = (get(CpuRegister::cs) & 3) == 3;
  const std::uint32_t frame =
      segment_base(static_cast<std::uint16_t>(get(CpuRegister::ss))) + get(CpuRegister::esp);
  const unsigned slot = operand32 ? 4 : 2;
  std::array<std::byte, 4> popped_eip{};
  std::array<std::byte, 2> popped_cs{};
  std::array<std::byte, 4> image{};
  const std::uint32_t flags_at = frame + 2 * slot;
  const bool framed = read(frame, std::span(popped_eip).first(slot)) &&
                      read(frame + slot, popped_cs) && read(flags_at, image);
  const bool cleared =
      framed && outer && operand32 && (std::to_integer<unsigned>(image[2]) & (kVirtual8086 >> 16));
  if (cleared) {
    std::array<std::byte, 4> without = image;
    without[2] &= std::byte(~(kVirtual8086 >> 16) & 0xFF);
    uc_mem_write(uc_, flags_at, without.data(), without.size());
  }
  // The instruction runs without its exit; where it returns to is an exit for the while, so
  // the run stops there and the exit goes back. (The emulator's count of one would stop it
  // too, but it drops every translation when the count changes.)
  std::uint32_t eip = 0;
  std::memcpy(&eip, popped_eip.data(), sizeof eip);
  const auto selector = static_cast<std::uint16_t>(std::to_integer<unsigned>(popped_cs[0]) |
                                                   std::to_integer<unsigned>(popped_cs[1]) << 8);
  const std::uint64_t target = std::uint64_t{segment_base(selector)} + eip;
  const bool target_was_exit = guard_->stops_at(target);
  guard_->forget(linear);
  drop_translations(uc_, linear, linear + 1);
  if (framed) {
    guard_->restore(target);
    drop_translations(uc_, target, target + 1);
  }
  stepping_ = linear;
  start();
  stepping_ = ~0ull;
  if (framed && !target_was_exit) {
    guard_->forget(target);
    drop_translations(uc_, target, target + 1);
  }
  guard_->restore(linear);
  drop_translations(uc_, linear, linear + 1);
  if (cleared) uc_mem_write(uc_, flags_at, image.data(), image.size());
}

void EmulatorCpu::count_instructions() {
  // Code translated before the hook would not call it.
  if (ran_) {
    for (const auto& [first, r] : regions_) drop_translations(uc_, first, r.end);
  }
  uc_hook hook;
  check_engine(
      uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&Callbacks::count), this, 1, 0),
      "adding a hook");
  counting_ = true;
}

CpuRegisters EmulatorCpu::registers() {
  CpuRegisters registers{};
  for (std::size_t i = 0; i < registers.size(); ++i) {
    registers[i] = get(static_cast<CpuRegister>(i));
  }
  return registers;
}

void EmulatorCpu::load(const CpuRegisters& registers) {
  constexpr std::uint32_t kResume = 0x10000;  // RF, which the emulator does not model
  for (std::size_t i = 0; i < registers.size(); ++i) {
    const auto r = static_cast<CpuRegister>(i);
    if (r >= CpuRegister::cs) continue;
    std::uint32_t value = registers[i] & (r == CpuRegister::eflags ? ~kResume : ~0u);
    check_engine(uc_reg_write(uc_, id_of(r), &value), "taking over the registers");
  }
  // SS first: it sets the privilege the other segment registers are loaded at.
  for (const CpuRegister r : {CpuRegister::ss, CpuRegister::cs, CpuRegister::ds, CpuRegister::es,
                              CpuRegister::fs, CpuRegister::gs}) {
    std::uint32_t value = registers[static_cast<std::size_t>(r)];
    if (uc_reg_write(uc_, id_of(r), &value) != UC_ERR_OK) {
      throw Fault("the emulator refuses " + hex(value, 4) + " in a segment register at " + where());
    }
  }
  // The other engine ran the program's code and may have rewritten what was translated before.
  // Page by page: dropping them all at once clears the emulator's 1 GiB code buffer, seconds of
  // work when first touched.
  for (const auto& [first, r] : regions_) {
    if (r.memory != nullptr) drop_translations(uc_, first, r.end);
  }
}

Exit EmulatorCpu::run(std::optional<std::uint64_t> budget) {
  if (budget && !counting_) count_instructions();
  ran_ = true;
  limited_ = budget.has_value();
  budget_ = budget.value_or(0);
  executed_ = 0;
  interrupt_ = -1;
  stopped_ = false;
  pending_ = nullptr;
  fault_.clear();
  refused_ = Refusal::none;
  fetch_probed_ = false;
  uc_err result = UC_ERR_OK;
  {
    sigjmp_buf jump;
    EmulatorTrap trap(jump);
    if (sigsetjmp(jump, 1) != 0) {
      // EIP is where the emulator last wrote it back: the start of the block it was in.
      fault_ = "divide error (a quotient out of range) at or after " + where();
    } else {
      for (;;) {
        retranslate_ = false;
        result = static_cast<uc_err>(start());
        if (pending_ || !fault_.empty() || stopped_) break;
        // The budget spent, at a guarded instruction too.
        if (limited_ && executed_ > budget_) break;
        // The code guard stopped a translation: again, now stopping at its new exit.
        if (retranslate_) continue;
        if (result != UC_ERR_OK) break;
        const std::uint64_t linear =
            std::uint64_t{segment_base(static_cast<std::uint16_t>(get(CpuRegister::cs)))} +
            get(CpuRegister::eip);
        if (!at_guarded_instruction(linear)) break;
        if (pending_ || !fault_.empty() || stopped_ || interrupt_ >= 0) break;
      }
    }
  }
  if (pending_) std::rethrow_exception(pending_);
  if (!fault_.empty()) throw Fault(fault_);
  const auto exit = [&](Exit::Kind kind) {
    return Exit{.kind = kind,
                .vector = static_cast<std::uint8_t>(interrupt_ < 0 ? 0 : interrupt_),
                .eip = get(CpuRegister::eip),
                .executed = limited_ ? executed_ : 0};
  };
  if (stopped_) return exit(Exit::Kind::stopped);
  if (interrupt_ >= 0) return exit(Exit::Kind::interrupt);
  switch (result) {
    case UC_ERR_OK: return exit(Exit::Kind::budget);
    case UC_ERR_INSN_INVALID: throw Fault("invalid opcode at " + where());
    default:
      if (refused_ != Refusal::none) throw Fault(refused_access() + " at " + where());
      throw Fault(std::string(uc_strerror(result)) + " at " + where());
  }
}

int EmulatorCpu::start() {
  running_ = true;
  // No address ends the run: only a hook, an exception, an exit of the code guard, a refused
  // access or the budget does.
  const uc_err result = uc_emu_start(uc_, get(CpuRegister::eip), 0xFFFFFFFFFFFFFFFFull, 0, 0);
  running_ = false;
  return result;
}

std::string EmulatorCpu::refused_access() {
  // A fetch was reported with its address already. Otherwise the TLB refused a page; the
  // access is run again with that page led to where nothing is mapped, and the emulator's
  // report of that names the byte and the size. EIP, at the instruction, stays there: the
  // instruction faults again before it does anything.
  if (!fetch_probed_) {
    probed_address_ = refused_page_;
    probed_size_ = 1;
    const std::uint32_t eip = get(CpuRegister::eip);
    const bool limited = limited_;
    limited_ = false;  // the instruction counted once already
    probing_ = true;
    uc_ctl_flush_tlb(uc_);
    start();
    probing_ = false;
    limited_ = limited;
    uc_ctl_flush_tlb(uc_);
    set(CpuRegister::eip, eip);
  }
  const auto address = static_cast<std::uint32_t>(probed_address_);
  const char* kind = refused_type_ == UC_MEM_FETCH   ? "instruction fetch"
                     : refused_type_ == UC_MEM_WRITE ? "write"
                                                     : "read";
  std::string what = std::string(kind) + " of linear " + hex(address, 8);
  if (refused_ == Refusal::watched_fetch) {
    return what + ", in a page the machine watches, where the processor runs no code";
  }
  if (probed_size_ > 1) what += " (" + std::to_string(probed_size_) + " bytes)";
  return what +
         (refused_ == Refusal::read_only ? ", which is read-only" : ", where nothing is mapped");
}

}  // namespace vpc
