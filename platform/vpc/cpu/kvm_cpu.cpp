#include "platform/vpc/cpu/kvm_cpu.h"

#include <algorithm>
#include <cstring>

#include "platform/vpc/base/fault.h"
#include "platform/vpc/base/format.h"
#include "platform/vpc/cpu/x86_instructions.h"

namespace vpc {
namespace {

constexpr std::uint32_t kPage = 0x1000;
// The first vector that is not an exception's: its gate is the program's to reach with INT n.
constexpr std::uint32_t kFirstSoftware = 0x20;
// The engine's pages, by offset from kOwnBase.
constexpr std::uint32_t kIdt = 0x0000;
constexpr std::uint32_t kStubs = 0x0800;  // one HLT per vector
// The 256 gates of 8 bytes fill 0x000 to 0x7FF, the stubs 0x800 to 0x8FF, and the 104-byte TSS
// starts at 0xC00, so all three share the first page and leave the second to the stack.
constexpr std::uint32_t kTss = 0x0C00;
constexpr std::uint32_t kStackTop = 0x2000;  // the ring-0 stack, the second page
constexpr std::uint32_t kSlotSize = 0x2000;
// Three pages some hardware needs for itself, outside every slot (KVM_SET_TSS_ADDR).
constexpr std::uint32_t kHardwarePages = kSlotSize;
// 0x2000 + 3 * 0x1000 is exactly 0x5000: growing the slot means growing kOwnSize too, or map()
// would let program memory overlap the hardware's pages.
static_assert(kHardwarePages + 3 * kPage <= KvmCpu::kOwnSize);

constexpr std::uint64_t kCr0 = 0x00000011;  // ET, PE: as the emulator has it
// Bit 1 of EFLAGS is reserved and reads as one on every x86 processor; each path that takes EFLAGS
// from a caller sets it.
constexpr std::uint32_t kFlagsAlwaysSet = 0x0002;
constexpr std::uint32_t kVirtual8086 = 0x20000;

// CPUID as the emulator answers it for its Pentium: leaves 0 and 1 (every higher basic and
// extended leaf reads as the highest basic one, as KVM does for this vendor), and no
// hypervisor leaf.
constexpr kvm_cpuid_entry2 cpuid_entry(std::uint32_t function, std::uint32_t eax, std::uint32_t ebx,
                                       std::uint32_t ecx, std::uint32_t edx) {
  kvm_cpuid_entry2 e{};
  e.function = function;
  e.eax = eax;
  e.ebx = ebx;
  e.ecx = ecx;
  e.edx = edx;
  return e;
}
constexpr kvm_cpuid_entry2 kCpuid[] = {
    cpuid_entry(0, 1, 0x756E6547, 0x6C65746E, 0x49656E69),  // "GenuineIntel"
    cpuid_entry(1, 0x00000543, 0x00000800, 0x02182200, 0x07088100),
    cpuid_entry(0x40000000, 0, 0, 0, 0),
};

std::uint32_t read32(const std::byte* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void write32(std::byte* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// Relies on CpuRegister listing the segment registers last, starting with cs.
bool is_segment(CpuRegister r) { return r >= CpuRegister::cs; }

}  // namespace

KvmCpu::KvmCpu(const EngineHooks& hooks)
    : hooks_(hooks), vcpu_(vm_.create_vcpu()), own_(kSlotSize) {
  vm_.set_tss_address(kOwnBase + kHardwarePages);
  vm_.set_slot(0, kOwnBase, own_, false);
  std::fill_n(own_.data() + kStubs, 256, std::byte{x86::kHlt});
  write32(own_.data() + kTss + 4, kOwnBase + kStackTop);  // ESP0
  write32(own_.data() + kTss + 0x64, 104 << 16);          // no I/O permission bitmap
  try {
    vcpu_.set_cpuid(kCpuid);
  } catch (const KvmError&) {
    // Some hosts' KVM takes no CPUID table (nor MSRs that would make CPUID fault): CPUID then
    // answers as that KVM does, the one difference from the emulator left (README.md).
  }

  regs_ = vcpu_.regs();
  sregs_ = vcpu_.sregs();
  sregs_.cr0 = kCr0;
  sregs_.cr3 = 0;
  sregs_.cr4 = 0;
  sregs_.efer = 0;
  sregs_.idt = {kOwnBase + kIdt, 256 * 8 - 1, {}};
  sregs_.tr = kvm_segment{};
  sregs_.tr.base = kOwnBase + kTss;
  sregs_.tr.limit = 103;
  sregs_.tr.type = 11;  // busy 32-bit TSS
  sregs_.tr.present = 1;
  sregs_.ldt = kvm_segment{};
  sregs_.ldt.unusable = 1;
  fetched_ = true;
  dirty_ = true;
}

// Takes a freed id before a new one, since KVM's slots are limited. Ids start at 1 because slot 0
// holds the engine's own pages, which never appear in slots_.
void KvmCpu::add_slot(std::uint32_t linear, std::span<std::byte> memory, bool writable) {
  std::uint32_t id;
  if (!free_ids_.empty()) {
    id = free_ids_.back();
    free_ids_.pop_back();
  } else {
    id = next_id_++;
  }
  if (id >= vm_.slots()) {
    // Gives the id back, so that it can be tried again rather than next_id_ climbing with each
    // failure.
    free_ids_.push_back(id);
    throw KvmError("KVM has no memory slot left for linear " + hex(linear, 8));
  }
  vm_.set_slot(id, linear, memory, !writable);
  slots_.push_back({id, linear, memory, writable});
}

void KvmCpu::map(std::uint32_t linear, std::span<std::byte> memory, bool writable) {
  // Kept in 64 bits: a page at 0xFFFFF000 ends at 0x100000000, which would wrap to 0 in 32 bits
  // and spoil the overlap test.
  const std::uint64_t end = std::uint64_t{linear} + memory.size();
  if (linear < std::uint64_t{kOwnBase} + kOwnSize && end > kOwnBase) {
    throw KvmError("linear " + hex(linear, 8) + " is the KVM engine's own");
  }
  // KVM takes slots only in whole pages, and the host address must be aligned as well as the guest
  // one.
  if (linear % kPage != 0 || memory.size() % kPage != 0 ||
      reinterpret_cast<std::uintptr_t>(memory.data()) % kPage != 0) {
    throw KvmError("the memory for linear " + hex(linear, 8) + " is not in whole pages");
  }
  add_slot(linear, memory, writable);
}

void KvmCpu::map_watched(std::uint32_t linear, std::uint32_t size) {
  watched_.push_back({linear, size});
}

// Removes a range that may cut through slots and watched ranges, keeping what lies outside it.
// Unmapping 0x1000 bytes at 0x11000 from a slot covering 0x10000 to 0x14000 leaves 0x10000 to
// 0x11000 and 0x12000 to 0x14000. KVM cannot shrink a slot, so the old one is cleared and each
// remainder added as a new one.
void KvmCpu::unmap(std::uint32_t linear, std::uint32_t size) {
  const std::uint64_t first = linear, end = first + size;
  // Calls keep with the part below the removed range and the part above it, skipping either when
  // it is empty; a range wholly inside yields no call.
  const auto outside = [&](std::uint64_t at, std::uint64_t at_end, auto keep) {
    if (at < first) keep(at, std::min(at_end, first));
    if (at_end > end) keep(std::max(at, end), at_end);
  };
  // The cut slots are set aside first, because add_slot() appends to slots_ and must not do so
  // while erase_if walks it.
  std::vector<Slot> cut;
  std::erase_if(slots_, [&](const Slot& s) {
    const std::uint64_t s_end = std::uint64_t{s.linear} + s.memory.size();
    if (s_end <= first || s.linear >= end) return false;
    cut.push_back(s);
    return true;
  });
  for (const Slot& s : cut) {
    // The old slot goes before its remainders are added, as KVM refuses overlapping slots; its id
    // is freed in time for the first remainder to use.
    vm_.clear_slot(s.id);
    free_ids_.push_back(s.id);
    outside(s.linear, std::uint64_t{s.linear} + s.memory.size(),
            [&](std::uint64_t a, std::uint64_t b) {
              add_slot(static_cast<std::uint32_t>(a), s.memory.subspan(a - s.linear, b - a),
                       s.writable);
            });
  }
  std::vector<Watched> kept;
  for (const Watched& w : watched_) {
    const std::uint64_t w_end = std::uint64_t{w.linear} + w.size;
    if (w_end <= first || w.linear >= end) {
      kept.push_back(w);
      continue;
    }
    outside(w.linear, w_end, [&](std::uint64_t a, std::uint64_t b) {
      kept.push_back({static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b - a)});
    });
  }
  watched_ = std::move(kept);
}

void KvmCpu::set_gdt(std::uint32_t linear, std::uint16_t limit) {
  gdt_ = linear;
  gdt_limit_ = limit;
  // Forgets the selectors found in the former table, which makes the next run() search the new one
  // and rewrite the gates and SS0.
  host_code_ = host_data_ = 0;
  // The copy must be current before one field of it changes, since flush() writes back all the
  // registers, not just that field.
  fetch();
  sregs_.gdt = {linear, limit, {}};
  dirty_ = true;
}

// Finds the host address of a range lying wholly within one slot. A range spanning two adjacent
// slots gives nullptr, as do watched memory and the engine's own pages.
std::byte* KvmCpu::host(std::uint32_t linear, std::size_t size) const {
  for (const Slot& s : slots_) {
    if (linear >= s.linear && std::uint64_t{linear} + size <= s.linear + s.memory.size()) {
      return s.memory.data() + (linear - s.linear);
    }
  }
  return nullptr;
}

// All or nothing: on false, out is left untouched.
bool KvmCpu::read(std::uint32_t linear, std::span<std::byte> out) const {
  const std::byte* p = host(linear, out.size());
  if (p == nullptr) return false;
  std::memcpy(out.data(), p, out.size());
  return true;
}

bool KvmCpu::find_host_selectors() {
  // The machine's table has a flat ring-0 code and data segment for its own code: the
  // interrupt gates enter the stubs through the first, the TSS's stack is in the second.
  for (std::uint32_t offset = 8; offset + 7 <= gdt_limit_; offset += 8) {
    const std::byte* bytes = host(gdt_ + offset, 8);
    if (bytes == nullptr) return false;
    const auto d = SegmentDescriptor::decode(std::span<const std::byte, 8>(bytes, 8));
    if (!d.present || d.dpl != 0 || d.base != 0 || d.limit != 0xFFFFFFFF || !d.big) continue;
    if (d.code() && host_code_ == 0) host_code_ = static_cast<std::uint16_t>(offset);
    if (d.writable() && host_data_ == 0) host_data_ = static_cast<std::uint16_t>(offset);
  }
  if (host_code_ == 0 || host_data_ == 0) {
    host_code_ = host_data_ = 0;
    return false;
  }
  for (std::uint32_t v = 0; v < 256; ++v) {
    const std::uint32_t stub = kOwnBase + kStubs + v;
    std::byte* gate = own_.data() + kIdt + 8 * v;
    // A 32-bit interrupt gate. The exceptions' (00h-1Fh) at privilege 0, as the DOS host has
    // them: the program's INT n there is a general-protection fault naming the gate (error
    // code n * 8 + 2), so that a stub below 20h is reached by an exception only. The rest at
    // privilege 3, reached by INT n only.
    write32(gate, (stub & 0xFFFF) | std::uint32_t{host_code_} << 16);
    write32(gate + 4, (stub & 0xFFFF0000) | (v < kFirstSoftware ? 0x8E00 : 0xEE00));
  }
  write32(own_.data() + kTss + 8, host_data_);  // SS0
  return true;
}

std::optional<SegmentDescriptor> KvmCpu::descriptor(std::uint16_t selector) const {
  const auto offset = global_table_offset(selector, gdt_limit_);
  const std::byte* bytes = !offset || *offset == 0 ? nullptr : host(gdt_ + *offset, 8);
  if (bytes == nullptr) return std::nullopt;
  return SegmentDescriptor::decode(std::span<const std::byte, 8>(bytes, 8));
}

kvm_segment KvmCpu::segment(std::uint16_t selector) const {
  kvm_segment s{};
  s.selector = selector;
  const auto d = descriptor(selector);
  if (!d) {
    s.unusable = 1;
    return s;
  }
  s.base = d->base;
  s.limit = d->limit;
  s.type = d->type;
  s.present = d->present;
  s.dpl = d->dpl;
  s.db = d->big;
  s.s = !d->system;
  s.g = d->pages;
  s.avl = d->available;
  s.unusable = !d->present;
  return s;
}

// Must come before any use of regs_ or sregs_ after an exit. Fetching only on demand spares port
// and watched-memory exits the system calls.
void KvmCpu::fetch() {
  if (fetched_) return;
  regs_ = vcpu_.regs();
  sregs_ = vcpu_.sregs();
  fetched_ = true;
}

// Must come before each entry, or changes made by hooks or by interrupt() would be lost when the
// next fetch() overwrites the copy.
void KvmCpu::flush() {
  if (!dirty_) return;
  vcpu_.set_regs(regs_);
  vcpu_.set_sregs(sregs_);
  dirty_ = false;
}

// The pointers lead into regs_, so writes through them count only once dirty_ is set. EFLAGS and
// the segments are left out because they need masking or a descriptor.
std::array<__u64*, 9> KvmCpu::general_registers() {
  return {&regs_.rax, &regs_.rbx, &regs_.rcx, &regs_.rdx, &regs_.rsi,
          &regs_.rdi, &regs_.rbp, &regs_.rsp, &regs_.rip};
}

std::uint32_t KvmCpu::get(CpuRegister r) {
  fetch();
  switch (r) {
    case CpuRegister::eax: return static_cast<std::uint32_t>(regs_.rax);
    case CpuRegister::ebx: return static_cast<std::uint32_t>(regs_.rbx);
    case CpuRegister::ecx: return static_cast<std::uint32_t>(regs_.rcx);
    case CpuRegister::edx: return static_cast<std::uint32_t>(regs_.rdx);
    case CpuRegister::esi: return static_cast<std::uint32_t>(regs_.rsi);
    case CpuRegister::edi: return static_cast<std::uint32_t>(regs_.rdi);
    case CpuRegister::ebp: return static_cast<std::uint32_t>(regs_.rbp);
    case CpuRegister::esp: return static_cast<std::uint32_t>(regs_.rsp);
    case CpuRegister::eip: return static_cast<std::uint32_t>(regs_.rip);
    case CpuRegister::eflags: return static_cast<std::uint32_t>(regs_.rflags);
    case CpuRegister::cs: return sregs_.cs.selector;
    case CpuRegister::ds: return sregs_.ds.selector;
    case CpuRegister::es: return sregs_.es.selector;
    case CpuRegister::fs: return sregs_.fs.selector;
    case CpuRegister::gs: return sregs_.gs.selector;
    case CpuRegister::ss: return sregs_.ss.selector;
  }
  return 0;
}

bool KvmCpu::set(CpuRegister r, std::uint32_t value) {
  fetch();
  if (!is_segment(r)) {
    if (r == CpuRegister::eflags) {
      regs_.rflags = (value | kFlagsAlwaysSet) & ~kVirtual8086;
    } else {
      *general_registers()[static_cast<std::size_t>(r)] = value;
    }
    dirty_ = true;
    return true;
  }
  const auto selector = static_cast<std::uint16_t>(value);
  const auto d = descriptor(selector);
  const unsigned cpl = sregs_.ss.dpl;
  kvm_segment* target = nullptr;
  switch (r) {
    case CpuRegister::cs:
      // The machine's own write, not a jump: any code segment there is.
      if (!d || !d->code() || !d->present) return false;
      target = &sregs_.cs;
      break;
    case CpuRegister::ss:
      if (load_fault(SegmentRegister::ss, selector, cpl, d)) return false;
      target = &sregs_.ss;
      break;
    default: {
      if (load_fault(SegmentRegister::ds, selector, cpl, d)) return false;
      kvm_segment* const data[] = {&sregs_.ds, &sregs_.es, &sregs_.fs, &sregs_.gs};
      target = data[static_cast<std::size_t>(r) - static_cast<std::size_t>(CpuRegister::ds)];
    }
  }
  *target = segment(selector);
  dirty_ = true;
  return true;
}

CpuRegisters KvmCpu::registers() {
  CpuRegisters values{};
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = get(static_cast<CpuRegister>(i));
  return values;
}

// Replaces the whole program state at once. Unlike set(), it does not check the selectors: a bad
// one becomes an unusable segment.
void KvmCpu::load(const CpuRegisters& values) {
  // An access the last exit left pending would land on the new state at the next entry.
  if (pending_) {
    flush();
    vcpu_.complete_pending();
    // Completing the access may have changed registers, so the copy is stale. The fetch() below
    // brings in the control registers, IDT and TSS, which flush() will write back with the new
    // values.
    fetched_ = false;
    pending_ = false;
  }
  fetch();
  const auto gprs = general_registers();
  for (std::size_t i = 0; i < gprs.size(); ++i) *gprs[i] = values[i];
  regs_.rflags =
      (values[static_cast<std::size_t>(CpuRegister::eflags)] | kFlagsAlwaysSet) & ~kVirtual8086;
  // In CpuRegister order from cs on, since the loop takes values[cs + i]; ss comes last.
  kvm_segment* const segments[] = {&sregs_.cs, &sregs_.ds, &sregs_.es,
                                   &sregs_.fs, &sregs_.gs, &sregs_.ss};
  for (std::size_t i = 0; i < std::size(segments); ++i) {
    *segments[i] =
        segment(static_cast<std::uint16_t>(values[static_cast<std::size_t>(CpuRegister::cs) + i]));
  }
  dirty_ = true;
}

Exit KvmCpu::run(std::optional<std::uint64_t> budget) {
  if (budget) throw KvmError("KVM counts no instructions: a run with a budget is the emulator's");
  stop_ = false;
  const auto unfinished = [&] {
    fetch();
    return Exit{.kind = Exit::Kind::unfinished, .eip = static_cast<std::uint32_t>(regs_.rip)};
  };
  if (host_code_ == 0 && !find_host_selectors()) return unfinished();
  for (;;) {
    flush();
    vcpu_.run();
    fetched_ = false;
    pending_ = false;
    kvm_run& exit = vcpu_.run_area();
    switch (exit.exit_reason) {
      case KVM_EXIT_IO:
        pending_ = true;
        port_io();
        break;
      case KVM_EXIT_MMIO:
        pending_ = true;
        if (!memory_io()) return unfinished();
        break;
      case KVM_EXIT_HLT: {
        fetch();
        const std::uint64_t vector = regs_.rip - 1 - (kOwnBase + kStubs);
        if (vector >= 256) {
          // The program's own HLT, where KVM lets it halt: the emulator refuses it.
          regs_.rip -= 1;
          dirty_ = true;
          return unfinished();
        }
        return interrupt(static_cast<std::uint32_t>(vector));
      }
      case KVM_EXIT_INTR: break;
      // An access KVM cannot complete itself, e.g. code fetched from watched memory.
      case KVM_EXIT_INTERNAL_ERROR: return unfinished();
      case KVM_EXIT_FAIL_ENTRY:
        throw KvmError(
            "KVM could not enter the program (hardware reason " +
            hex(static_cast<std::uint32_t>(exit.fail_entry.hardware_entry_failure_reason), 8) +
            ")");
      case KVM_EXIT_SHUTDOWN: throw KvmError("the program's processor shut down");
      default:
        throw KvmError("KVM stopped the program for reason " + std::to_string(exit.exit_reason));
    }
    if (stop_) {
      if (pending_) {
        flush();
        vcpu_.complete_pending();
        fetched_ = false;
        pending_ = false;
      }
      fetch();
      return Exit{.kind = Exit::Kind::stopped, .eip = static_cast<std::uint32_t>(regs_.rip)};
    }
  }
}

Exit KvmCpu::interrupt(std::uint32_t vector) {
  // The stub's frame on the ring-0 stack: EIP, CS, EFLAGS, ESP and SS of the program, after an
  // error code where the exception pushes one.
  const auto depth = static_cast<std::uint32_t>(kOwnBase + kStackTop - regs_.rsp);
  if (depth != 20 && depth != 24) throw KvmError("the KVM engine's own code faulted");
  const bool error_code = depth == 24;
  const std::byte* frame = own_.data() + kStackTop - depth + (error_code ? 4 : 0);
  const std::uint32_t eip = read32(frame);
  // The IRET, done here.
  regs_.rip = eip;
  regs_.rflags = read32(frame + 8);
  regs_.rsp = read32(frame + 12);
  sregs_.cs = segment(static_cast<std::uint16_t>(read32(frame + 4)));
  sregs_.ss = segment(static_cast<std::uint16_t>(read32(frame + 16)));
  dirty_ = true;
  const std::uint32_t at = static_cast<std::uint32_t>(sregs_.cs.base) + eip;
  const auto software = [&](std::uint8_t n) {
    return Exit{
        .kind = Exit::Kind::interrupt, .vector = n, .eip = static_cast<std::uint32_t>(regs_.rip)};
  };
  if (vector >= kFirstSoftware) return software(static_cast<std::uint8_t>(vector));
  // INT n below 20h: the fault names the gate, EIP is at the instruction.
  const std::uint32_t code = error_code ? read32(own_.data() + kStackTop - depth) : 0;
  std::array<std::uint8_t, x86::kLongestInstruction> bytes{};
  const bool readable = read(at, std::as_writable_bytes(std::span(bytes)));
  std::size_t i = 0;
  while (readable && i + 1 < bytes.size() && i <= x86::kMostPrefixes && x86::is_prefix(bytes[i])) {
    ++i;
  }
  constexpr std::uint32_t kThroughTheTable = 2;  // the error code's IDT bit
  if (vector == x86::kGeneralProtection && error_code && (code & 7) == kThroughTheTable &&
      readable && bytes[i] == x86::kInt && bytes[i + 1] == code >> 3) {
    regs_.rip = eip + i + 2;
    return software(bytes[i + 1]);
  }
  // KVM's own instruction emulator, where the host has no virtualization hardware, has no INT n
  // in protected mode and raises #UD at it; no processor does, whatever the gate.
  if (vector == x86::kInvalidOpcode && readable && bytes[i] == x86::kInt) {
    regs_.rip = eip + i + 2;
    return software(bytes[i + 1]);
  }
  // Everything else (INT3 and INTO through their gates too, with EIP at them) the emulator
  // runs again, and names.
  return Exit{.kind = Exit::Kind::exception,
              .vector = static_cast<std::uint8_t>(vector),
              .error_code = code,
              .eip = eip};
}

// A repeated string instruction can deliver several items in one exit, packed in the shared run
// area. Values for an IN are left there, and the next entry hands them to the program.
void KvmCpu::port_io() {
  kvm_run& exit = vcpu_.run_area();
  std::byte* data = reinterpret_cast<std::byte*>(&exit) + exit.io.data_offset;
  const PortWidth width = exit.io.size;
  for (std::uint32_t i = 0; i < exit.io.count; ++i, data += width) {
    std::uint32_t value = 0;
    if (exit.io.direction == KVM_EXIT_IO_OUT) {
      std::memcpy(&value, data, width);
      hooks_.port_out(exit.io.port, value, width);
    } else {
      value = hooks_.port_in(exit.io.port, width);
      std::memcpy(data, &value, width);
    }
  }
}

// Serves an access that hit no slot, or a write to a read-only one. The address is linear because
// paging is off, and the whole access must lie within one watched range.
bool KvmCpu::memory_io() {
  kvm_run& exit = vcpu_.run_area();
  const std::uint64_t address = exit.mmio.phys_addr;
  const auto w = std::find_if(watched_.begin(), watched_.end(), [&](const Watched& w) {
    return address >= w.linear && address + exit.mmio.len <= std::uint64_t{w.linear} + w.size;
  });
  if (w == watched_.end()) {
    // A read has not happened yet: the emulator reads again. A write has, but for its bytes.
    if (!exit.mmio.is_write) return false;
    fetch();
    // A slot found here means that the memory is mapped but refused the write; no slot means that
    // nothing is mapped.
    const bool read_only = host(static_cast<std::uint32_t>(address), exit.mmio.len) != nullptr;
    throw Fault("write of linear " + hex(static_cast<std::uint32_t>(address), 8) +
                (exit.mmio.len > 1 ? " (" + std::to_string(exit.mmio.len) + " bytes)" : "") +
                (read_only ? ", which is read-only" : ", where nothing is mapped") +
                ", by the instruction before EIP=" + hex(static_cast<std::uint32_t>(regs_.rip), 8) +
                " (CS=" + hex(sregs_.cs.selector, 4) + ")");
  }
  const auto offset = static_cast<std::uint32_t>(address - w->linear);
  // Starts at zero so that an access shorter than 8 bytes is zero-extended; the copies below fill
  // or take only the low bytes.
  std::uint64_t value = 0;
  if (exit.mmio.is_write) {
    std::memcpy(&value, exit.mmio.data, exit.mmio.len);
    hooks_.watched_write(offset, exit.mmio.len, value);
  } else {
    value = hooks_.watched_read(offset, exit.mmio.len);
    std::memcpy(exit.mmio.data, &value, exit.mmio.len);
  }
  return true;
}

}  // namespace vpc
