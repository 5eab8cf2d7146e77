/*
 * Sets up a DOS executable in the virtual PC's memory and runs it, answering what it asks of the
 * machine. The constructor allocates the selectors, builds the DPMI and DOS handlers and the
 * memory maps, and leaves the processor at a short entry routine that drops into the program.
 * Running is a loop around the processor: a software interrupt comes back as an exit and is
 * dispatched, while port accesses and accesses to the watched first page arrive through hooks
 * during the run. The program's end, faults and failed output leave the loop as exceptions; a
 * chosen keyboard poll can stop it and return.
 */
#include "platform/vpc/machine/dos_program.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/vpc/base/fault.h"
#include "platform/vpc/base/format.h"

namespace vpc {
namespace {

constexpr std::uint32_t kPage = Engine::kPageSize;
constexpr std::uint32_t kRomArea = 0xC0000;
constexpr std::uint32_t kBdaHead = Keyboard::kBda + Keyboard::kHead;
constexpr std::uint32_t kBdaTail = Keyboard::kBda + Keyboard::kTail;
// EFLAGS the program starts with: interrupts on, I/O privilege 3 (the host lets it reach the
// ports directly), bit 1 always set.
constexpr std::uint32_t kProgramFlags = 0x3202;
constexpr std::uint32_t kEntryCode = DosLayout::kSystemBase + DescriptorTable::kEntries * 8;
constexpr std::uint32_t kEntryFrame = 0x100;  // the IRET frame, in the entry code's page

// Rounds up to a whole number of units: 10001h in units of 10000h gives 20000h. The sum is taken
// in 64 bits, so it does not wrap before the division.
std::uint32_t round_up(std::uint64_t value, std::uint32_t unit) {
  return static_cast<std::uint32_t>((value + unit - 1) / unit * unit);
}

void put16(std::span<std::byte> at, std::uint32_t offset, std::uint32_t value) {
  at[offset] = std::byte(value & 0xFF);
  at[offset + 1] = std::byte((value >> 8) & 0xFF);
}

void put32(std::span<std::byte> at, std::uint32_t offset, std::uint32_t value) {
  put16(at, offset, value & 0xFFFF);
  put16(at, offset + 2, value >> 16);
}

}  // namespace

DosProgram::DosProgram(VirtualPC& machine, const DosExecutable& exe, const std::string& tail,
                       DosOutput output, CpuEngine engine)
    : machine_(machine),
      name_(exe.name),
      block_(round_up(std::max(exe.image_end, DosLayout::kMinimumBlock), 0x10000)),
      entry_page_(kPage) {
  // The hooks capture this, so the object must stay at its address for as long as the processor
  // may call them.
  EngineHooks hooks;
  hooks.port_in = [this](std::uint16_t p, PortWidth w) { return port_in(p, w); };
  hooks.port_out = [this](std::uint16_t p, std::uint32_t v, PortWidth w) { port_out(p, v, w); };
  hooks.watched_read = [this](std::uint32_t o, unsigned s) { return watched_read(o, s); };
  hooks.watched_write = [this](std::uint32_t o, unsigned s, std::uint64_t v) {
    watched_write(o, s, v);
  };
  cpu_ = std::make_unique<ProgramCpu>(std::move(hooks), engine);
  client_ = std::make_unique<ClientMemory>(*cpu_);

  // A segment limit is the last valid offset, not the size: a block of 20000h bytes has the limit
  // 1FFFFh.
  const auto block_limit = static_cast<std::uint32_t>(block_.size() - 1);
  code_ = *descriptors_.allocate(DescriptorTable::code(DosLayout::kBlockBase, block_limit));
  data_ = *descriptors_.allocate(DescriptorTable::data(DosLayout::kBlockBase, block_limit, true));
  stub_info_ = *descriptors_.allocate(
      DescriptorTable::data(DosLayout::kStubInfo, DosExecutable::kStubInfoSize - 1, false));
  // The mode switch's SS, as a host gives it: the real-mode segment's 64 KiB, with the B bit.
  stack_ = *descriptors_.allocate(
      DescriptorTable::data(std::uint32_t{DosLayout::kTransferSegment} << 4, 0xFFFF, true));
  psp_ = *descriptors_.allocate(
      DescriptorTable::data(std::uint32_t{DosLayout::kPspSegment} << 4, 0xFF, false));
  transfer_ = *descriptors_.allocate(DescriptorTable::data(
      std::uint32_t{DosLayout::kTransferSegment} << 4, DosLayout::kTransferSize - 1u, false));

  dpmi_ = std::make_unique<DpmiCalls>(
      *cpu_, descriptors_, *client_, machine_.memory(), machine_, machine_.dpmi().grants(),
      DosMemoryPool{DosLayout::kDosPoolSegment, DosLayout::kDosPoolEnd}, machine_.trace());
  dos_ = std::make_unique<DosCalls>(*cpu_, descriptors_, *client_, machine_, machine_.trace(),
                                    output, name_);

  // Real-mode DOS interrupts that the program issues through DPMI end up in the same DosCalls as
  // its INT 21h. This can be connected only here, once both objects exist.
  dpmi_->set_real_mode_dos([this](std::uint8_t interrupt, platform::RealModeRegs& regs) {
    return dos_->real_mode_call(interrupt, regs);
  });
  // The order matters from here on: the selectors allocated above go into the stub info and the
  // entry code, the memory listener needs dpmi_, and build_memory gives the processor its
  // descriptor table before write_entry_code sets CS and SS.
  write_psp(tail);
  build_memory();
  load(exe);
  write_stub_info(exe);
  write_entry_code(exe.entry);
}

DosProgram::~DosProgram() = default;

void DosProgram::build_memory() {
  PhysicalMemory& memory = machine_.memory();
  const std::span<std::byte> ram = memory.conventional();
  client_->add_system(DosLayout::kSystemBase, descriptors_.bytes());
  client_->add_system(kEntryCode, entry_page_);
  cpu_->set_gdt(DosLayout::kSystemBase,
                static_cast<std::uint16_t>(descriptors_.bytes().size() - 1));
  // The interrupt vectors and the BIOS data area: watched, for the keyboard buffer's head.
  client_->add(Backing{0, ram.first(kPage), true, true});
  // Ordinary RAM stops at the VGA window, whose pages are left to the listener below. The area
  // from kRomArea up is backed without write access.
  client_->add(Backing{kPage, ram.subspan(kPage, kVgaWindow - kPage), true, false});
  client_->add(
      Backing{kRomArea, ram.subspan(kRomArea, kConventionalSize - kRomArea), false, false});
  client_->add(Backing{DosLayout::kBlockBase, block_, true, false});
  // The VGA window's linear pages, and the 0800h mappings, follow the address space: a bank
  // switch or a mode set moves the window under the program, from a port write or a video
  // BIOS call, and only the pages whose memory changed are mapped again.
  memory_listener_ = std::make_unique<HostMemoryListener>(*client_, *dpmi_);
  // listening_ is declared after memory_listener_, so it is destroyed first, while the listener it
  // was made with still exists.
  listening_ = memory.listen(*memory_listener_);
}

// Section addresses are offsets into the block, which is also the base of the program's code and
// data segments. Zeroing comes after the copy, so a section marked zeroed ends up all zero over
// its size even if it brought bytes.
void DosProgram::load(const DosExecutable& exe) {
  for (const ExecutableSection& s : exe.sections) {
    const std::span<const std::byte> bytes = exe.bytes_of(s);
    std::copy(bytes.begin(), bytes.end(), block_.begin() + s.address);
    if (s.zeroed) std::fill_n(block_.begin() + s.address, s.size, std::byte{0});
  }
}

void DosProgram::write_psp(const std::string& given) {
  // The tail is cut to the PSP's room for it. The length byte at 80h leaves out the closing
  // carriage return: a tail of 3 characters gives 3 at 80h, text at 81h-83h and the return at 84h.
  const std::string tail = given.substr(0, kCommandTailMax);
  const std::span<std::byte> psp =
      machine_.memory().span(std::uint32_t{DosLayout::kPspSegment} << 4, 0x100);
  std::fill(psp.begin(), psp.end(), std::byte{0});
  psp[0] = std::byte{0xCD};  // INT 20h, where a program returning from its PSP ends
  psp[1] = std::byte{0x20};
  put16(psp, 0x02, 0xA000);  // the first segment past the program's memory
  psp[0x80] = std::byte(tail.size());
  std::transform(tail.begin(), tail.end(), psp.begin() + 0x81, [](char c) { return std::byte(c); });
  psp[0x81 + tail.size()] = std::byte{'\r'};
}

void DosProgram::write_stub_info(const DosExecutable& exe) {
  const std::span<std::byte> info =
      machine_.memory().span(DosLayout::kStubInfo, DosExecutable::kStubInfoSize);
  if (exe.stub_info) {
    std::copy(exe.stub_info->begin(), exe.stub_info->end(), info.begin());
  } else {
    std::fill(info.begin(), info.end(), std::byte{0});
    constexpr char kMagic[] = "go32stub, v 2.05";
    // The terminating NUL is left out, so the magic fills exactly the 16 bytes before the first
    // field at 10h.
    std::transform(std::begin(kMagic), std::end(kMagic) - 1, info.begin(),
                   [](char c) { return std::byte(c); });
  }
  // These fields are written over the executable's own copy as well, since they describe this
  // particular load: the block's size and the selectors just allocated.
  put32(info, 0x10, DosExecutable::kStubInfoSize);
  put32(info, 0x18, 0);  // memory_handle: the block is the loader's, not a DPMI allocation
  put32(info, 0x1C, static_cast<std::uint32_t>(block_.size()));
  put16(info, 0x20, DosLayout::kTransferSize);
  // A selector and a real-mode segment for the same transfer buffer, at linear 1600h (0160h << 4),
  // so the program can fill it in protected mode and name it in real-mode calls.
  put16(info, 0x22, transfer_);
  put16(info, 0x24, DosLayout::kTransferSegment);
  put16(info, 0x26, psp_);
  put16(info, 0x28, code_);
  put16(info, 0x2A, 0);  // no environment
}

void DosProgram::write_entry_code(std::uint32_t entry) {
  // Ring 0 code of the host: load the data segment registers, then IRET into the program
  // at ring 3 with its stack.
  const std::uint8_t code[] = {
      0x66,
      0xB8,
      static_cast<std::uint8_t>(data_),
      static_cast<std::uint8_t>(data_ >> 8),  // mov ax, data
      0x8E,
      0xD8,  // mov ds, ax
      0x8E,
      0xC0,  // mov es, ax
      0x66,
      0xB8,
      static_cast<std::uint8_t>(stub_info_),
      static_cast<std::uint8_t>(stub_info_ >> 8),
      0x8E,
      0xE0,  // mov fs, ax
      0x31,
      0xC0,  // xor eax, eax
      0x8E,
      0xE8,  // mov gs, ax
      0xCF,  // iretd
  };
  std::transform(std::begin(code), std::end(code), entry_page_.begin(),
                 [](std::uint8_t b) { return std::byte{b}; });
  // In the order IRET pops them when it goes to an outer ring: EIP, CS, EFLAGS, ESP, SS.
  const std::uint32_t frame[] = {entry, code_, kProgramFlags, DosLayout::kStubStackPointer, stack_};
  for (std::size_t i = 0; i < std::size(frame); ++i) {
    put32(entry_page_, static_cast<std::uint32_t>(kEntryFrame + 4 * i), frame[i]);
  }
  cpu_->set(CpuRegister::cs, DescriptorTable::kHostCode);
  cpu_->set(CpuRegister::ss, DescriptorTable::kHostData);
  // ESP points straight at the frame. The entry code pushes nothing, so its closing IRET finds EIP
  // on top; its 19 bytes end well short of the frame at 100h.
  cpu_->set(CpuRegister::esp, kEntryCode + kEntryFrame);
  cpu_->set(CpuRegister::eip, kEntryCode);
}

template <typename Run>
void DosProgram::naming_faults(Run run) {
  try {
    run();
  } catch (const Fault& fault) {
    throw Fault(name_ + ": " + fault.what());
  }
}

void DosProgram::run(std::uint64_t budget) {
  try {
    naming_faults([&] {
      // run_to_stop returns only after a stop, and then the program simply goes on. The way out of
      // this loop is an exception.
      for (;;) run_to_stop(budget);
    });
  } catch (const ProgramEnded&) {
    // Output the program was told went short still fails the run, as the runtime's own do.
    if (!dos_->output_failure().empty()) throw OutputFailed(name_ + ": " + dos_->output_failure());
    throw;
  } catch (const OutputFailed& failed) {
    // An OutputFailed thrown by the handler above does not come here, because handlers of one try
    // block do not catch each other's exceptions. The name is therefore added once in either case.
    throw OutputFailed(name_ + ": " + failed.what());
  }
  std::abort();  // not reached: the program ends by ProgramEnded or a Fault
}

// watched_read compares the count with stop_at_poll_ and stops the processor when they meet. With
// 10 polls counted and 12 asked for, the 11th passes and the 12th stops; if the count is already
// there, nothing runs.
void DosProgram::run_until_poll(std::uint64_t poll) {
  stop_at_poll_ = poll;
  naming_faults([&] {
    while (machine_.keyboard_polls() < poll) run_to_stop(0);
  });
  stop_at_poll_ = 0;
}

void DosProgram::run_to_stop(std::uint64_t budget) {
  std::uint64_t executed = 0;
  for (;;) {
    std::optional<std::uint64_t> left;
    // The min keeps the subtraction from wrapping: of a budget of 100, 60 executed leave 40 and
    // 101 leave 0. Without a budget, left stays empty rather than 0, because any value in it makes
    // ProgramCpu run on the emulator alone.
    if (budget != 0) left = budget - std::min(executed, budget);
    // An INT n may be the instruction past the budget: answered, and then the budget is spent.
    const Exit exit =
        executed > budget && budget != 0 ? Exit{.kind = Exit::Kind::budget} : cpu_->run(left);
    executed += exit.executed;
    switch (exit.kind) {
      case Exit::Kind::stopped: return;
      case Exit::Kind::interrupt: interrupt(exit.vector); break;
      case Exit::Kind::budget:
        throw Fault("the program did not end within " + std::to_string(budget) +
                    " instructions; it was at EIP=" + hex(cpu_->get(CpuRegister::eip), 8) +
                    " (CS=" + hex(static_cast<std::uint16_t>(cpu_->get(CpuRegister::cs)), 4) + ")");
      default: throw Fault("the processor stopped with no exit the machine answers");
    }
  }
}

void DosProgram::interrupt(std::uint8_t vector) {
  switch (vector) {
    case 0x31: dpmi_->call(); break;
    case 0x21: dos_->call(); break;
    case 0x20: dos_->terminate(); break;
    case 0x27: dos_->stay_resident(0); break;
    case 0x10: reflect_int10(); break;
    case 0x16: reflect_int16(); break;
    default:
      // EIP is already past the two-byte INT n, so 2 is taken off to name the instruction itself:
      // 1002h is reported as 1000h.
      throw Fault("INT " + hex(vector, 2) + "h, which this machine does not provide, at EIP=" +
                  hex(cpu_->get(CpuRegister::eip) - 2, 8));
  }
}

void DosProgram::reflect_int10() {
  platform::Registers regs;
  regs.eax = cpu_->get(CpuRegister::eax);
  regs.ebx = cpu_->get(CpuRegister::ebx);
  regs.ecx = cpu_->get(CpuRegister::ecx);
  regs.edx = cpu_->get(CpuRegister::edx);
  regs.esi = cpu_->get(CpuRegister::esi);
  regs.edi = cpu_->get(CpuRegister::edi);
  regs.ebp = cpu_->get(CpuRegister::ebp);
  regs.carry = (cpu_->get(CpuRegister::eflags) & Engine::kCarry) != 0;
  machine_.int10(regs);
  cpu_->set(CpuRegister::eax, regs.eax);
  cpu_->set(CpuRegister::ebx, regs.ebx);
  cpu_->set(CpuRegister::ecx, regs.ecx);
  cpu_->set(CpuRegister::edx, regs.edx);
  cpu_->set(CpuRegister::esi, regs.esi);
  cpu_->set(CpuRegister::edi, regs.edi);
  cpu_->set(CpuRegister::ebp, regs.ebp);
  // Carry is the one flag handed back; the program's other flags stay as they were before the INT.
  cpu_->set_flag(Engine::kCarry, regs.carry);
}

void DosProgram::reflect_int16() {
  CpuState state;
  state.eax = cpu_->get(CpuRegister::eax);
  state.ebx = cpu_->get(CpuRegister::ebx);
  state.ecx = cpu_->get(CpuRegister::ecx);
  state.edx = cpu_->get(CpuRegister::edx);
  state.flags = static_cast<std::uint16_t>(cpu_->get(CpuRegister::eflags));
  // Kept for the trace, as the call may overwrite AX in state.
  const std::uint16_t ax = state.ax();
  machine_.keyboard().interrupt(state);
  // Only EAX and the zero flag go back to the program. The zero flag has to, because the BIOS's
  // key check answers through it whether a key is waiting.
  cpu_->set(CpuRegister::eax, state.eax);
  cpu_->set_flag(Engine::kZero, state.flag(CpuState::kZero));
  machine_.trace().line("int16 ax=%04X -> ax=%04X zf=%d", ax, state.ax(),
                        state.flag(CpuState::kZero) ? 1 : 0);
}

std::uint32_t DosProgram::port_in(std::uint16_t port, PortWidth width) {
  // The port is read once and the value kept for the trace, since reading a device register can
  // change the device's state.
  const std::uint32_t value = machine_.io().in(port, width);
  machine_.trace().line("in%c port=%03X -> value=%0*X",
                        width == 1   ? 'b'
                        : width == 2 ? 'w'
                                     : 'd',
                        port, static_cast<int>(width * 2), value);
  return value;
}

void DosProgram::port_out(std::uint16_t port, std::uint32_t value, PortWidth width) {
  // Byte writes go through the machine's own outb and leave no trace line here; wider ones go
  // straight to the I/O bus and are traced below with two hex digits a byte.
  if (width == 1) return machine_.outb(port, static_cast<std::uint8_t>(value));
  machine_.io().out(port, value, width);
  machine_.trace().line("out%c port=%03X value=%0*X", width == 2 ? 'w' : 'd', port,
                        static_cast<int>(width * 2), value);
}

std::uint64_t DosProgram::watched_read(std::uint32_t offset, unsigned size) {
  // A read that takes in the keyboard buffer's head word is the program's keyboard poll.
  if (offset < kBdaHead + 2 && offset + size > kBdaHead) {
    machine_.count_keyboard_poll();
    // The poll is counted before the comparison, so a stop_at_poll_ of 0 never matches. The read
    // still completes with its value after the stop request.
    if (machine_.keyboard_polls() == stop_at_poll_) cpu_->stop();
    PhysicalMemory& memory = machine_.memory();
    machine_.trace().line("kbd-poll head=%04X tail=%04X", memory.read16(kBdaHead),
                          memory.read16(kBdaTail));
  }
  // Cleared first, so the bytes above a read narrower than 8 come back as zero. The watched page
  // starts at linear 0, which makes the offset a direct index into conventional memory.
  std::uint64_t value = 0;
  std::memcpy(&value, machine_.memory().conventional().data() + offset, size);
  return value;
}

// Writes are only passed through to memory and never count as polls; they arrive here because the
// whole page is watched.
void DosProgram::watched_write(std::uint32_t offset, unsigned size, std::uint64_t value) {
  std::memcpy(machine_.memory().conventional().data() + offset, &value, size);
}

}  // namespace vpc
