/*
 * Runs 32-bit protected-mode code on a Unicorn engine over memory the caller lends, and turns
 * whatever stops that code into a Fault with the place it happened. The caller maps memory, sets
 * the descriptor table, loads registers and then calls run(), which blocks while static callbacks
 * pass interrupts, port accesses and watched pages to the hooks. A callback can't throw through
 * the emulator, so it records a fault text or an exception in the object and asks the engine to
 * stop. run() clears those records at its start and, once the engine has returned, reads them in a
 * fixed order to choose between rethrowing, faulting and returning normally.
 */
#include "platform/vpc/cpu/protected_mode_cpu.h"

#include <unicorn/unicorn.h>

#include <array>
#include <cstring>

#include "platform/vpc/base/fault.h"
#include "platform/vpc/base/format.h"
#include "platform/vpc/cpu/emulator_trap.h"
#include "platform/vpc/cpu/engine_quirks.h"
#include "platform/vpc/cpu/x86_instructions.h"

namespace vpc {
namespace {

// Indexed by the numeric value of CpuRegister, so the order here must match that enum entry for
// entry; a swap would compile and silently access the wrong register.
constexpr std::array kRegisterIds = {
    UC_X86_REG_EAX, UC_X86_REG_EBX,    UC_X86_REG_ECX, UC_X86_REG_EDX,
    UC_X86_REG_ESI, UC_X86_REG_EDI,    UC_X86_REG_EBP, UC_X86_REG_ESP,
    UC_X86_REG_EIP, UC_X86_REG_EFLAGS, UC_X86_REG_CS,  UC_X86_REG_DS,
    UC_X86_REG_ES,  UC_X86_REG_FS,     UC_X86_REG_GS,  UC_X86_REG_SS};

int id_of(CpuRegister r) { return kRegisterIds[static_cast<std::size_t>(r)]; }

// Called only for the invalid-memory events, so what falls to the default is a fetch, unmapped or
// protected.
const char* access_name(uc_mem_type type) {
  switch (type) {
    case UC_MEM_READ_UNMAPPED:
    case UC_MEM_READ_PROT: return "read";
    case UC_MEM_WRITE_UNMAPPED:
    case UC_MEM_WRITE_PROT: return "write";
    default: return "instruction fetch";
  }
}

}  // namespace

// Unicorn calls back through plain functions; each hands over to the hooks and keeps what they
// throw for run(), since no exception may unwind through the emulator.
struct ProtectedModeCpu::Callbacks {
  static void interrupt(uc_engine*, std::uint32_t vector, void* self_pointer) {
    auto& self = *static_cast<ProtectedModeCpu*>(self_pointer);
    // INT n arrives with EIP past its two bytes; an exception with EIP at the instruction
    // that raised it, under the same vector numbers.
    const std::uint32_t eip = self.get(CpuRegister::eip);
    // The instruction bytes lie at a linear address, so the base of CS has to be added to the EIP
    // offset before reading them.
    const std::uint32_t cs_base =
        self.segment_base(static_cast<std::uint16_t>(self.get(CpuRegister::cs)));
    std::array<std::uint8_t, 2> before{};
    // The two bytes before EIP decide. INT 21h at offset 1000h arrives with EIP 1002h, and the
    // bytes at 1000h are CD 21, which match vector 21h. Where they can't be read, or the vector
    // doesn't fit a byte, the event counts as an exception. The range check also keeps the later
    // cast to eight bits from losing anything.
    const bool software = vector < 256 &&
                          self.read(cs_base + eip - 2, std::as_writable_bytes(std::span(before))) &&
                          x86::is_software_interrupt(before, vector, false);
    if (!software) {
      self.fail(x86::exception_name(vector));
      return;
    }
    try {
      self.hooks_.interrupt(static_cast<std::uint8_t>(vector));
    } catch (...) {
      self.keep(std::current_exception());
    }
  }

  static std::uint32_t port_in(uc_engine*, std::uint32_t port, int size, void* self_pointer) {
    auto& self = *static_cast<ProtectedModeCpu*>(self_pointer);
    try {
      return self.hooks_.port_in(static_cast<std::uint16_t>(port), static_cast<PortWidth>(size));
    } catch (...) {
      self.keep(std::current_exception());
      // The emulator needs some value back even though the run is ending; run() rethrows the kept
      // exception, so the caller gets that and not a normal return.
      return floating_bus(static_cast<PortWidth>(size));
    }
  }

  static void port_out(uc_engine*, std::uint32_t port, int size, std::uint32_t value,
                       void* self_pointer) {
    auto& self = *static_cast<ProtectedModeCpu*>(self_pointer);
    try {
      self.hooks_.port_out(static_cast<std::uint16_t>(port), value, static_cast<PortWidth>(size));
    } catch (...) {
      self.keep(std::current_exception());
    }
  }

  // The offset counts from the start of the watched range, not from linear 0, so a hook serving
  // several ranges can't tell them apart by it.
  static std::uint64_t watched_read(uc_engine*, std::uint64_t offset, unsigned size,
                                    void* self_pointer) {
    auto& self = *static_cast<ProtectedModeCpu*>(self_pointer);
    try {
      return self.hooks_.watched_read(static_cast<std::uint32_t>(offset), size);
    } catch (...) {
      self.keep(std::current_exception());
      return 0;
    }
  }

  static void watched_write(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value,
                            void* self_pointer) {
    auto& self = *static_cast<ProtectedModeCpu*>(self_pointer);
    try {
      self.hooks_.watched_write(static_cast<std::uint32_t>(offset), size, value);
    } catch (...) {
      self.keep(std::current_exception());
    }
  }

  // Does nothing on purpose: its being registered is what matters, not its being called.
  static void exact_eip(uc_engine*, uc_mem_type, std::uint64_t, int, std::int64_t, void*) {}

  // A Pentium has neither instruction (engine quirk 6).
  static void fast_system_call(uc_engine*, void* self_pointer) {
    static_cast<ProtectedModeCpu*>(self_pointer)->fail(x86::exception_name(x86::kInvalidOpcode));
  }

  // Only notes the access and returns false, which makes the emulator end the run with an error.
  // The place is added later by run(), after the emulator has stopped. A four-byte store to an
  // unmapped page thus reads as a write of its linear address, "(4 bytes)", where nothing is
  // mapped; a single byte gets no size.
  static bool invalid_memory(uc_engine*, uc_mem_type type, std::uint64_t address, int size,
                             std::int64_t, void* self_pointer) {
    auto& self = *static_cast<ProtectedModeCpu*>(self_pointer);
    const bool refused =
        type == UC_MEM_WRITE_PROT || type == UC_MEM_READ_PROT || type == UC_MEM_FETCH_PROT;
    // A fetch stops with EIP at the offset it went to, never read as linear.
    self.eip_is_offset_ = type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT;
    self.access_ = std::string(access_name(type)) + " of linear " +
                   hex(static_cast<std::uint32_t>(address), 8) +
                   (size > 1 ? " (" + std::to_string(size) + " bytes)" : std::string()) +
                   (refused ? ", which is read-only" : ", where nothing is mapped");
    return false;
  }
};

// Each hook is given this object's address as its user data, so the object must stay where it was
// built for as long as the engine lives.
ProtectedModeCpu::ProtectedModeCpu(ProtectedModeHooks hooks) : hooks_(std::move(hooks)) {
  try {
    uc_ = open_engine(UC_MODE_32);
  } catch (const std::exception&) {
    throw Fault("the processor emulator cannot start");
  }
  try {
    // A begin above the end, as in the defaults 1 and 0, tells Unicorn to call the hook for every
    // address. Instruction hooks take the instruction's id as one more variadic argument, hence
    // the two calls.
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
    add(UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&Callbacks::invalid_memory));
    // With a memory hook present the emulator keeps EIP exact at every access, so a fault
    // names the instruction that made it (engine quirk 4); this one covers a single byte
    // nothing is mapped at.
    add(UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&Callbacks::exact_eip),
        0xFFFFFFFF, 0xFFFFFFFF);
    refuse_fast_system_calls(uc_, &Callbacks::fast_system_call, this);
  } catch (const std::exception& e) {
    // The destructor doesn't run for an object whose constructor throws, so the engine has to be
    // closed here.
    uc_close(uc_);
    throw Fault(e.what());
  }
}

ProtectedModeCpu::~ProtectedModeCpu() { uc_close(uc_); }

// Nothing is copied: the emulator reads and writes the caller's bytes directly. Unicorn refuses a
// misaligned or overlapping range, which becomes a Fault.
void ProtectedModeCpu::map(std::uint32_t linear, std::span<std::byte> memory, bool writable) {
  const std::uint32_t perms = UC_PROT_READ | UC_PROT_EXEC | (writable ? UC_PROT_WRITE : 0);
  if (uc_mem_map_ptr(uc_, linear, memory.size(), perms, memory.data()) != UC_ERR_OK) {
    throw Fault("the processor cannot map linear " + hex(linear, 8));
  }
}

void ProtectedModeCpu::map_watched(std::uint32_t linear, std::uint32_t size) {
  if (uc_mmio_map(uc_, linear, size, &Callbacks::watched_read, this, &Callbacks::watched_write,
                  this) != UC_ERR_OK) {
    throw Fault("the processor cannot watch linear " + hex(linear, 8));
  }
}

void ProtectedModeCpu::unmap(std::uint32_t linear, std::uint32_t size) {
  if (uc_mem_unmap(uc_, linear, size) != UC_ERR_OK) {
    throw Fault("the processor cannot unmap linear " + hex(linear, 8));
  }
}

// The table's place is kept here as well as in the emulator, because segment_base() walks the
// table itself. Segment registers already loaded keep their old descriptors until they are set
// again.
void ProtectedModeCpu::set_gdt(std::uint32_t linear, std::uint16_t limit) {
  gdt_ = linear;
  gdt_limit_ = limit;
  uc_x86_mmr gdtr{0, linear, limit, 0};
  if (uc_reg_write(uc_, UC_X86_REG_GDTR, &gdtr) != UC_ERR_OK) {
    throw Fault("the processor refuses its descriptor table at linear " + hex(linear, 8));
  }
}

std::uint32_t ProtectedModeCpu::get(CpuRegister r) const {
  std::uint32_t value = 0;
  uc_reg_read(uc_, id_of(r), &value);
  return value;
}

bool ProtectedModeCpu::set(CpuRegister r, std::uint32_t value) {
  return uc_reg_write(uc_, id_of(r), &value) == UC_ERR_OK;
}

// The flag is a mask, and the other bits are kept: with EFLAGS 0246h, turning off kZero (0040h)
// writes 0206h.
void ProtectedModeCpu::set_flag(std::uint32_t flag, bool on) {
  const std::uint32_t flags = get(CpuRegister::eflags);
  if (!set(CpuRegister::eflags, on ? flags | flag : flags & ~flag)) {
    throw Fault("the processor refuses EFLAGS");
  }
}

bool ProtectedModeCpu::read(std::uint32_t linear, std::span<std::byte> out) const {
  return uc_mem_read(uc_, linear, out.data(), out.size()) == UC_ERR_OK;
}

// The low three bits of a selector are not part of the offset, so 001Bh selects the descriptor at
// 18h. The limit is the table's last valid byte, so that one needs a limit of at least 1Fh. The
// base is scattered over bytes 2, 3, 4 and 7. A descriptor out of reach gives 0, the same as a
// flat segment.
std::uint32_t ProtectedModeCpu::segment_base(std::uint16_t selector) const {
  const std::uint32_t offset = selector & ~7u;
  std::array<std::byte, 8> d{};
  if (offset + 7 > gdt_limit_ || !read(gdt_ + offset, d)) return 0;
  const auto byte = [&](int i) { return std::to_integer<std::uint32_t>(d[i]); };
  return byte(2) | byte(3) << 8 | byte(4) << 16 | byte(7) << 24;
}

std::string ProtectedModeCpu::where() const {
  // After some exits (a data access with the memory hook, a trapped division) the emulator
  // leaves EIP as the linear address, CS's base added: an offset that reaches past the base
  // is taken for one.
  const auto cs = static_cast<std::uint16_t>(get(CpuRegister::cs));
  const std::uint32_t base = segment_base(cs);
  std::uint32_t eip = get(CpuRegister::eip);
  // With a base of 10000h, an EIP of 10234h is reported as 0234h. A flat segment needs no
  // correction, and after a failed fetch EIP is already an offset.
  if (base != 0 && eip >= base && !eip_is_offset_) eip -= base;
  return "EIP=" + hex(eip, 8) + " (CS=" + hex(cs, 4) + ")";
}

// The first fault of a run wins, since later ones may only follow from it. The place is taken now,
// while the registers still belong to the failing instruction.
void ProtectedModeCpu::fail(std::string what) {
  if (fault_.empty()) fault_ = std::move(what) + " at " + where();
  uc_emu_stop(uc_);
}

void ProtectedModeCpu::keep(std::exception_ptr error) {
  if (!pending_) pending_ = std::move(error);
  uc_emu_stop(uc_);
}

void ProtectedModeCpu::stop() {
  // The emulator returns UC_ERR_OK both for a requested stop and for a spent budget; this flag is
  // how run() tells them apart.
  stopped_ = true;
  uc_emu_stop(uc_);
}

void ProtectedModeCpu::run(std::uint64_t budget) {
  // What an earlier run left must go first, or it would be reported again. A stop() made before
  // run() is forgotten here too.
  stopped_ = false;
  pending_ = nullptr;
  fault_.clear();
  access_.clear();
  eip_is_offset_ = false;
  const std::uint32_t eip = get(CpuRegister::eip);
  uc_err result = UC_ERR_OK;
  {
    sigjmp_buf jump;
    EmulatorTrap trap(jump);
    // The direct call returns 0 and starts the emulator; a trapped signal comes back here with its
    // number. Passing 1 saves the signal mask, so that the jump out of a handler restores it.
    if (const int signal = sigsetjmp(jump, 1); signal != 0) {
      // EIP is where the emulator last wrote it back: the start of the block it was in.
      fault_ =
          signal == SIGFPE
              ? "divide error (a quotient out of range) at or after " + where()
              : "invalid opcode (a far call or jump through a register) at or after " + where();
    } else {
      // No address ends the run: only a hook, an exception or the budget does.
      result = uc_emu_start(uc_, eip, 0xFFFFFFFFFFFFFFFFull, 0, budget);
    }
  }
  // A hook's own exception comes before a fault text, and both before a stop, so that a hook which
  // called stop() and then threw is not taken for a normal end. After a trapped signal the result
  // is still UC_ERR_OK, so the fault text must be checked before the switch.
  if (pending_) std::rethrow_exception(pending_);
  if (!fault_.empty()) throw Fault(fault_);
  if (stopped_) return;
  switch (result) {
    case UC_ERR_OK:
      throw Fault("the program did not end within " + std::to_string(budget) +
                  " instructions; it was at " + where());
    case UC_ERR_INSN_INVALID: throw Fault("invalid opcode at " + where());
    default:
      // The recorded access names address and size, which the emulator's general error text lacks,
      // so that text serves only where no access was recorded.
      if (!access_.empty()) throw Fault(access_ + " at " + where());
      throw Fault(std::string(uc_strerror(result)) + " at " + where());
  }
}

}  // namespace vpc
