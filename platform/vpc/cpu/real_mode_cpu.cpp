#include "platform/vpc/cpu/real_mode_cpu.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>

#include "platform/vpc/base/fault.h"
#include "platform/vpc/base/format.h"
#include "platform/vpc/cpu/emulator_trap.h"
#include "platform/vpc/cpu/engine_quirks.h"
#include "platform/vpc/cpu/segment_descriptor.h"
#include "platform/vpc/cpu/x86_instructions.h"

namespace vpc {
namespace {

// A 32-bit jump can take EIP past FFFFh; the emulator does not fault on it.
std::string at(std::uint32_t cs, std::uint32_t ip) {
  return hex(cs & 0xFFFF, 4) + ":" + (ip > 0xFFFF ? hex(ip, 8) : hex(ip, 4));
}

std::string exception_text(std::uint32_t vector) { return x86::exception_name(vector, true); }

std::uint32_t read_reg(uc_engine* uc, int id) {
  std::uint32_t v = 0;
  uc_reg_read(uc, id, &v);
  return v;
}

void write_reg(uc_engine* uc, int id, std::uint32_t v) {
  check_engine(uc_reg_write(uc, id, &v), "writing a register");
}

// The registers run() hands to the processor and takes back, besides EFLAGS and IP.
template <class Field>
struct RegisterField {
  int id;
  Field X86Registers::*field;
};
constexpr RegisterField<std::uint32_t> kWideRegisters[] = {
    {UC_X86_REG_EAX, &X86Registers::eax}, {UC_X86_REG_EBX, &X86Registers::ebx},
    {UC_X86_REG_ECX, &X86Registers::ecx}, {UC_X86_REG_EDX, &X86Registers::edx},
    {UC_X86_REG_ESI, &X86Registers::esi}, {UC_X86_REG_EDI, &X86Registers::edi},
    {UC_X86_REG_EBP, &X86Registers::ebp}, {UC_X86_REG_ESP, &X86Registers::esp}};
constexpr RegisterField<std::uint16_t> kSegmentRegisters[] = {
    {UC_X86_REG_CS, &X86Registers::cs}, {UC_X86_REG_SS, &X86Registers::ss},
    {UC_X86_REG_DS, &X86Registers::ds}, {UC_X86_REG_ES, &X86Registers::es},
    {UC_X86_REG_FS, &X86Registers::fs}, {UC_X86_REG_GS, &X86Registers::gs}};

constexpr std::uint32_t kInterruptFlags = 0x0300;  // IF and TF, cleared on an interrupt
constexpr std::uint64_t kPage = 0x1000;

// Whether two pages hold the same bytes: a loop of its own, without the early exit of memcmp,
// which the sanitizers' and the fuzzer's interceptors would follow byte by byte.
bool same_page(const std::byte* a, const std::byte* b) {
  std::uint64_t differ = 0;
  for (std::uint64_t i = 0; i < kPage; i += sizeof differ) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, sizeof x);
    std::memcpy(&y, b + i, sizeof y);
    differ |= x ^ y;
  }
  return differ == 0;
}

}  // namespace

struct RealModeCpu::Callbacks {
  static void code(uc_engine*, std::uint64_t address, std::uint32_t, void* self_pointer) {
    auto& self = *static_cast<RealModeCpu*>(self_pointer);
    self.current_ = address;
    if (!self.undo_.empty() && self.restore_protected()) {
      // The emulator may have translated this instruction, or the next, from the bytes the
      // write left: the run goes on from here with them translated again.
      self.retranslate_ = true;
      uc_emu_stop(self.uc_);
      return;
    }
    if (self.executed_ == self.budget_) {
      self.stop("no return within " + std::to_string(self.budget_) + " instructions (stopped at " +
                self.where() + ")");
      return;
    }
    ++self.executed_;
    const std::uint64_t page = address / kPage;
    if (page != self.last_page_) self.entered(page);
    // The same address twice running is a repeated string instruction, or a jump to itself.
    if (address == self.last_address_) {
      std::array<std::uint8_t, 3> bytes{};
      self.bytes_at(address, bytes);
      const bool jumps_to_itself = (bytes[0] == 0xEB && bytes[1] == 0xFE) ||
                                   (bytes[0] == 0xE9 && bytes[1] == 0xFD && bytes[2] == 0xFF);
      if (jumps_to_itself) {
        self.stop("a jump to itself at " + self.where() + ": it would never return");
        return;
      }
    }
    self.last_address_ = address;
  }

  static void interrupt(uc_engine* uc, std::uint32_t vector, void* self_pointer) {
    auto& self = *static_cast<RealModeCpu*>(self_pointer);
    const std::uint32_t cs = read_reg(uc, UC_X86_REG_CS);
    const std::uint32_t ip = read_reg(uc, UC_X86_REG_EIP) & 0xFFFF;
    // INT n, INT3 and INTO arrive with IP past them, an exception with IP at its instruction,
    // under the same vector numbers: a software interrupt is the instruction the code hook saw
    // last, when that is an INT n, INT3 or INTO that ends where IP now is.
    const std::uint64_t linear = self.code_segment().base + ip;
    std::array<std::uint8_t, x86::kLongestInstruction> last{};
    self.bytes_at(self.current_, last);
    std::size_t i = 0;
    while (i + 1 < last.size() && i <= x86::kMostPrefixes && x86::is_prefix(last[i])) ++i;
    const std::size_t length = last[i] == x86::kInt ? i + 2 : i + 1;
    const bool software =
        self.current_ != ~0ull && self.current_ + length == linear &&
        ((last[i] == x86::kInt && last[i + 1] == vector) ||
         (last[i] == x86::kInt3 && vector == 3) || (last[i] == x86::kInto && vector == 4));
    if (!software) {
      self.stop(exception_text(vector) + " at " + at(cs, ip));
      return;
    }
    // Through the vector table, as the processor does in real mode.
    const std::uint32_t flags = read_reg(uc, UC_X86_REG_EFLAGS);
    const std::uint32_t ss = read_reg(uc, UC_X86_REG_SS);
    const std::uint32_t sp = (read_reg(uc, UC_X86_REG_ESP) - 6) & 0xFFFF;
    const std::uint16_t frame[3] = {static_cast<std::uint16_t>(ip), static_cast<std::uint16_t>(cs),
                                    static_cast<std::uint16_t>(flags)};
    std::uint16_t target[2] = {0, 0};
    if (uc_mem_write(uc, (ss << 4) + sp, frame, sizeof frame) != UC_ERR_OK ||
        uc_mem_read(uc, vector * 4, target, sizeof target) != UC_ERR_OK) {
      self.stop("interrupt " + hex(vector, 2) + "h with its stack or vector unmapped at " +
                at(cs, ip));
      return;
    }
    write_reg(uc, UC_X86_REG_ESP, (read_reg(uc, UC_X86_REG_ESP) & 0xFFFF0000u) | sp);
    write_reg(uc, UC_X86_REG_EFLAGS, flags & ~kInterruptFlags);
    write_reg(uc, UC_X86_REG_CS, target[1]);
    write_reg(uc, UC_X86_REG_EIP, target[0]);
  }

  static std::uint32_t port_in(uc_engine*, std::uint32_t port, int size, void* self_pointer) {
    auto& self = *static_cast<RealModeCpu*>(self_pointer);
    try {
      return self.in_(static_cast<std::uint16_t>(port), static_cast<PortWidth>(size));
    } catch (const std::exception& e) {
      self.stop(e.what());
      return floating_bus(static_cast<PortWidth>(size));
    }
  }

  static void port_out(uc_engine*, std::uint32_t port, int size, std::uint32_t value,
                       void* self_pointer) {
    auto& self = *static_cast<RealModeCpu*>(self_pointer);
    try {
      self.out_(static_cast<std::uint16_t>(port), value, static_cast<PortWidth>(size));
    } catch (const std::exception& e) {
      self.stop(e.what());
    }
  }

  static bool invalid_memory(uc_engine* uc, uc_mem_type type, std::uint64_t address, int size,
                             std::int64_t, void* self_pointer) {
    auto& self = *static_cast<RealModeCpu*>(self_pointer);
    if (type == UC_MEM_WRITE_PROT) {
      // Shadow RAM that is write-protected: the write goes by, then its bytes come back.
      for (const Piece& p : self.pieces_) {
        if (address < p.first || address + size > p.end) continue;
        std::byte* at = p.memory + (address - p.first);
        for (int i = 0; i < size; ++i) {
          const bool dropped = std::any_of(
              self.protected_.begin(), self.protected_.end(),
              [&](const auto& r) { return address + i >= r.first && address + i < r.second; });
          if (dropped) self.undo_.push_back({address + i, at + i, at[i]});
        }
        return true;
      }
    }
    // A fetch is named where it went, the instruction that jumped there run.
    const std::string fetched_at =
        at(read_reg(uc, UC_X86_REG_CS),
           static_cast<std::uint32_t>(address -
                                      (std::uint64_t{read_reg(uc, UC_X86_REG_CS) & 0xFFFF} << 4)));
    if (type == UC_MEM_FETCH_PROT) {
      self.stop("instruction fetch from " + hex(static_cast<std::uint32_t>(address), 8) +
                "h, beyond what a real-mode code segment reaches, at " + fetched_at);
      return false;
    }
    const char* what = type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT ? "write to"
                       : type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT
                           ? "instruction fetch from"
                           : "read of";
    const bool fetch = type == UC_MEM_FETCH_UNMAPPED;
    self.stop(std::string(what) + " unmapped memory " +
              hex(static_cast<std::uint32_t>(address), 8) + "h at " +
              (fetch ? fetched_at : self.where()));
    return false;
  }
};

RealModeCpu::RealModeCpu(PortIn in, PortOut out)
    : uc_(open_engine(UC_MODE_16)),
      in_(std::move(in)),
      out_(std::move(out)),
      code_pages_(kCodeReach / kPage, nullptr),
      snapshot_(std::make_unique_for_overwrite<std::byte[]>(kCodeReach)),
      entered_(kCodeReach / kPage, false) {
  try {
    const auto add = [&](int type, void* callback, int instruction = 0) {
      uc_hook hook;
      check_engine(type == UC_HOOK_INSN
                       ? uc_hook_add(uc_, &hook, type, callback, this, 1, 0, instruction)
                       : uc_hook_add(uc_, &hook, type, callback, this, 1, 0),
                   "adding a hook");
    };
    add(UC_HOOK_CODE, reinterpret_cast<void*>(&Callbacks::code));
    add(UC_HOOK_INTR, reinterpret_cast<void*>(&Callbacks::interrupt));
    add(UC_HOOK_INSN, reinterpret_cast<void*>(&Callbacks::port_in), UC_X86_INS_IN);
    add(UC_HOOK_INSN, reinterpret_cast<void*>(&Callbacks::port_out), UC_X86_INS_OUT);
    add(UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&Callbacks::invalid_memory));
  } catch (...) {
    uc_close(uc_);
    throw;
  }
}

RealModeCpu::~RealModeCpu() { uc_close(uc_); }

void RealModeCpu::map(std::uint32_t base, std::span<std::byte> memory) {
  const std::uint64_t first = base, end = first + memory.size();
  std::vector<Piece> pieces;
  for (const Piece& p : pieces_) {
    if (p.end <= first || p.first >= end) {
      pieces.push_back(p);
      continue;
    }
    if (p.first < first) pieces.push_back({p.first, first, p.memory, p.writable});
    if (p.end > end) pieces.push_back({end, p.end, p.memory + (end - p.first), p.writable});
  }
  pieces.push_back({first, end, memory.data(), true});
  std::sort(pieces.begin(), pieces.end(),
            [](const Piece& a, const Piece& b) { return a.first < b.first; });
  pieces_ = std::move(pieces);
  map_changed();
}

void RealModeCpu::write_protect(std::uint32_t base, std::uint32_t size) {
  // The emulator protects whole pages; a write to the rest of a page goes through (below).
  protected_.emplace_back(base, std::uint64_t{base} + size);
  const std::uint64_t first = base / kPage * kPage;
  const std::uint64_t end = (std::uint64_t{base} + size + kPage - 1) / kPage * kPage;
  std::vector<Piece> pieces;
  for (const Piece& p : pieces_) {
    const std::uint64_t a = std::max(p.first, first), b = std::min(p.end, end);
    if (a >= b) {
      pieces.push_back(p);
      continue;
    }
    if (p.first < a) pieces.push_back({p.first, a, p.memory, p.writable});
    pieces.push_back({a, b, p.memory + (a - p.first), false});
    if (p.end > b) pieces.push_back({b, p.end, p.memory + (b - p.first), p.writable});
  }
  pieces_ = std::move(pieces);
  map_changed();
}

void RealModeCpu::map_changed() {
  // Mapping is dear in the emulator (each page's TLB entries flushed, its address space made
  // again): the pieces a machine sets up one by one are mapped together before its next run,
  // and only a change while a run goes on (a device moving its window) is mapped at once.
  remap_pending_ = true;
  if (running_) remap();
}

void RealModeCpu::remap() {
  remap_pending_ = false;
  // The pieces as the emulator is to hold them: below kCodeReach executable, above it not.
  std::vector<Piece> wanted;
  for (const Piece& p : pieces_) {
    if (p.end <= kCodeReach || p.first >= kCodeReach) {
      wanted.push_back(p);
    } else {
      wanted.push_back({p.first, kCodeReach, p.memory, p.writable});
      wanted.push_back({kCodeReach, p.end, p.memory + (kCodeReach - p.first), p.writable});
    }
  }
  // Only what changed is mapped again, so that a device moving its window (from a port
  // write, while a run goes on) leaves the code being run and its translations alone.
  const auto same = [](const Piece& a, const Piece& b) {
    return a.first == b.first && a.end == b.end && a.memory == b.memory && a.writable == b.writable;
  };
  const auto in = [&](const std::vector<Piece>& pieces, const Piece& p) {
    return std::any_of(pieces.begin(), pieces.end(), [&](const Piece& q) { return same(p, q); });
  };
  std::vector<Piece> changed;
  for (const Piece& p : mapped_) {
    if (in(wanted, p)) continue;
    check_engine(uc_mem_unmap(uc_, p.first, p.end - p.first), "unmapping");
    changed.push_back(p);
  }
  for (const Piece& p : wanted) {
    if (in(mapped_, p)) continue;
    const bool executable = p.end <= kCodeReach;
    const std::uint32_t perms =
        UC_PROT_READ | (executable ? UC_PROT_EXEC : 0) | (p.writable ? UC_PROT_WRITE : 0);
    if (uc_mem_map_ptr(uc_, p.first, p.end - p.first, perms, p.memory) != UC_ERR_OK) {
      throw std::runtime_error("the x86 emulator cannot map " +
                               hex(static_cast<std::uint32_t>(p.first), 8) + "h");
    }
    changed.push_back(p);
  }
  mapped_ = std::move(wanted);

  for (const Piece& p : changed) {
    for (std::uint64_t a = p.first; a < std::min(p.end, kCodeReach); a += kPage)
      code_pages_[a / kPage] = nullptr;
  }
  for (const Piece& p : mapped_) {
    if (p.end > kCodeReach) continue;
    for (std::uint64_t a = p.first; a < p.end; a += kPage)
      code_pages_[a / kPage] = p.memory + (a - p.first);
  }
  // What was translated from before the new mapping may no longer be what is there.
  for (const Piece& p : changed) {
    if (p.first >= kCodeReach) continue;
    const std::uint64_t end = std::min(p.end, kCodeReach);
    drop_translations(uc_, p.first, end);
    for (std::uint64_t page = p.first / kPage; page < end / kPage; ++page) entered_[page] = false;
    std::erase_if(entered_pages_, [&](std::uint64_t page) {
      return page >= p.first / kPage && page < end / kPage;
    });
  }
}

std::uint8_t RealModeCpu::bytes_at(std::uint64_t address, std::span<std::uint8_t> out) const {
  // Code runs only from below kCodeReach, where every mapped page is in the table; what lies
  // outside reads as zeros.
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint64_t a = (address + i) & 0xFFFFFFFF;
    const std::byte* page = a < kCodeReach ? code_pages_[a / kPage] : nullptr;
    out[i] = page != nullptr ? std::to_integer<std::uint8_t>(page[a % kPage]) : 0;
  }
  return out.empty() ? 0 : out[0];
}

void RealModeCpu::entered(std::uint64_t page) {
  last_page_ = page;
  // A translation may run on into the next page before any of its instructions there runs.
  for (const std::uint64_t p : {page, page + 1}) {
    if (p >= entered_.size() || entered_[p] || code_pages_[p] == nullptr) continue;
    entered_[p] = true;
    entered_pages_.push_back(p);
    std::memcpy(snapshot_.get() + p * kPage, code_pages_[p], kPage);
  }
}

void RealModeCpu::drop_changed_translations() {
  // The machine, a DOS program on the other processor or a mapping may have written to code
  // this processor translated in an earlier run: its translations go.
  for (const std::uint64_t page : entered_pages_) {
    std::byte* kept = snapshot_.get() + page * kPage;
    if (same_page(kept, code_pages_[page])) continue;
    drop_translations(uc_, page * kPage, (page + 1) * kPage);
    std::memcpy(kept, code_pages_[page], kPage);
  }
}

bool RealModeCpu::restore_protected() {
  // A write the emulator undid itself (it stops before storing over code it runs) left the
  // byte as it was.
  bool restored = false;
  for (const Undo& u : undo_) {
    if (*u.memory == u.byte) continue;
    *u.memory = u.byte;
    restored_.push_back(u.address);
    restored = true;
  }
  undo_.clear();
  return restored;
}

void RealModeCpu::drop_restored_translations() {
  for (const std::uint64_t address : restored_) drop_translations(uc_, address, address + 1);
  restored_.clear();
}

RealModeCpu::CodeSegment RealModeCpu::code_segment() const {
  const std::uint32_t cs = read_reg(uc_, UC_X86_REG_CS) & 0xFFFF;
  constexpr std::uint32_t kProtectionEnable = 1;
  if ((read_reg(uc_, UC_X86_REG_CR0) & kProtectionEnable) == 0) {
    return {std::uint64_t{cs} << 4, false};
  }
  // A ROM may switch to protected mode: CS is then a selector of the descriptor table it
  // loaded (not the local one), whose descriptor gives the base and the default size.
  uc_x86_mmr gdtr{};
  std::array<std::byte, 8> d{};
  if (uc_reg_read(uc_, UC_X86_REG_GDTR, &gdtr) != UC_ERR_OK) return {0, false};
  const auto offset = global_table_offset(static_cast<std::uint16_t>(cs), gdtr.limit);
  if (!offset || uc_mem_read(uc_, gdtr.base + *offset, d.data(), d.size()) != UC_ERR_OK) {
    return {0, false};
  }
  const SegmentDescriptor segment = SegmentDescriptor::decode(d);
  return {segment.base, segment.big};
}

std::string RealModeCpu::where() const {
  // In the emulator's hooks EIP reads as the linear address; the code hook's is at hand.
  const std::uint32_t cs = read_reg(uc_, UC_X86_REG_CS) & 0xFFFF;
  return at(cs, static_cast<std::uint32_t>(current_ - code_segment().base));
}

void RealModeCpu::stop(std::string what) {
  if (fault_.empty()) fault_ = std::move(what);
  uc_emu_stop(uc_);
}

std::uint64_t RealModeCpu::run(X86Registers& regs, std::uint64_t budget) {
  for (const auto& [id, field] : kWideRegisters) write_reg(uc_, id, regs.*field);
  write_reg(uc_, UC_X86_REG_EFLAGS, regs.eflags | 0x0002);
  for (const auto& [id, field] : kSegmentRegisters) write_reg(uc_, id, regs.*field);

  if (remap_pending_) remap();
  fault_.clear();
  budget_ = budget;
  executed_ = 0;
  last_address_ = ~0ull;
  current_ = ~0ull;
  last_page_ = ~0ull;
  drop_changed_translations();
  uc_err result = UC_ERR_OK;
  running_ = true;
  {
    sigjmp_buf jump;
    EmulatorTrap trap(jump);
    if (sigsetjmp(jump, 1) != 0) {
      // The code hook saw the instruction last: a division on the host (engine quirk 2).
      const bool divides = current_ != ~0ull && [&] {
        std::array<std::uint8_t, x86::kLongestInstruction + 1> bytes{};
        bytes_at(current_, bytes);
        return divides_on_the_host(bytes, read_reg(uc_, UC_X86_REG_EAX),
                                   read_reg(uc_, UC_X86_REG_EDX), code_segment().big);
      }();
      fault_ = divides ? exception_text(x86::kDivideError) + " at " + where()
                       : "a division the processor emulator trapped on at or after " + where();
    } else {
      // The emulator starts at a linear address in 16-bit mode.
      std::uint64_t begin = (std::uint64_t{regs.cs} << 4) + regs.ip;
      for (;;) {
        retranslate_ = false;
        result = uc_emu_start(uc_, begin, 0, 0, 0);
        drop_restored_translations();
        if (!retranslate_ || result != UC_ERR_OK || !fault_.empty()) break;
        begin = current_;
      }
    }
  }
  running_ = false;
  restore_protected();
  drop_restored_translations();

  for (const auto& [id, field] : kWideRegisters) regs.*field = read_reg(uc_, id);
  regs.eflags = read_reg(uc_, UC_X86_REG_EFLAGS);
  for (const auto& [id, field] : kSegmentRegisters) {
    regs.*field = static_cast<std::uint16_t>(read_reg(uc_, id));
  }
  regs.ip = static_cast<std::uint16_t>(read_reg(uc_, UC_X86_REG_EIP));

  if (!fault_.empty()) throw Fault(fault_);
  if (result == UC_ERR_INSN_INVALID) {
    throw Fault(exception_text(x86::kInvalidOpcode) + " at " + where());
  }
  if (result != UC_ERR_OK) throw Fault(std::string(uc_strerror(result)) + " at " + where());
  return executed_;
}

}  // namespace vpc
