// The protected-mode processor on its own, on each engine: a few bytes of ring-3 code and a
// register in, the exit out (the INT n the run ended in and EIP past it, or the fault).
// The code segment's base is not 0, so EIP is checked as an offset. KVM's rows are skipped
// where KVM cannot be used.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/vpc/base/fault.h"
#include "platform/vpc/base/format.h"
#include "platform/vpc/bus/page_memory.h"
#include "platform/vpc/cpu/kvm.h"
#include "platform/vpc/cpu/kvm_cpu.h"
#include "platform/vpc/cpu/segment_descriptor.h"
#include "platform/vpc/machine/program_cpu.h"

namespace {

using vpc::CpuRegister;

constexpr std::uint32_t kTable = 0x1000;     // the descriptor table's page
constexpr std::uint32_t kEntry = 0x2000;     // ring-0 code: IRETD to the program, its frame
constexpr std::uint32_t kProgram = 0x10000;  // the program's code segment's base; its stack
constexpr std::uint16_t kRing0Code = 0x08, kRing0Data = 0x10, kCode = 0x1B, kData = 0x23;

struct ExitCase {
  const char* what;
  std::vector<std::uint8_t> code;
  std::uint32_t ecx;
  std::string exit;
};

const ExitCase kExits[] = {
    {"int_21h", {0x90, 0xCD, 0x21}, 0, "INT 21h, EIP=00000003"},
    {"int_00h", {0xCD, 0x00}, 0, "INT 00h, EIP=00000002"},
    {"int_10h_after_a_prefix", {0x3E, 0xCD, 0x10}, 0, "INT 10h, EIP=00000003"},
    // The bytes of an INT n inside an instruction, then an exception of that vector.
    {"divide_error_after_the_bytes_of_int_00h",
     {0xB8, 0x00, 0x00, 0xCD, 0x00, 0xF7, 0xF1},
     0,
     "divide error at EIP=00000005 (CS=001B)"},
    {"invalid_opcode_after_the_bytes_of_int_06h",
     {0xB8, 0x00, 0x00, 0xCD, 0x06, 0x0F, 0x0B},
     0,
     "invalid opcode at EIP=00000005 (CS=001B)"},
    {"general_protection_after_the_bytes_of_int_0dh",
     {0xB8, 0x00, 0x00, 0xCD, 0x0D, 0xF4},
     0,
     "general-protection fault at EIP=00000005 (CS=001B)"},
    {"read_where_nothing_is_mapped",
     {0x90, 0x8B, 0x01},  // mov eax, [ecx]
     0x30000000,
     "read of linear 30000000 (4 bytes), where nothing is mapped at EIP=00000001 (CS=001B)"},
};

// The descriptor table, the ring-0 entry code and the program's segment with the code in it.
struct Memory {
  vpc::PageMemory table{vpc::PageMemory::kPageSize};
  vpc::PageMemory entry{vpc::PageMemory::kPageSize};
  vpc::PageMemory program{0x10000};

  explicit Memory(const std::vector<std::uint8_t>& code);
  void map_on(vpc::Engine& cpu) {
    cpu.map(kTable, table, false);
    cpu.map(kEntry, entry, false);
    cpu.map(kProgram, program, true);
    cpu.set_gdt(kTable, 5 * 8 - 1);
  }
};

Memory::Memory(const std::vector<std::uint8_t>& code) {
  const auto put = [&](std::uint16_t selector, vpc::SegmentDescriptor d) {
    const auto bytes = d.encode();
    std::memcpy(table.data() + selector / 8 * 8, bytes.data(), bytes.size());
  };
  const auto flat = [](bool code, std::uint8_t dpl, std::uint32_t base, std::uint32_t limit) {
    return vpc::SegmentDescriptor{
        .base = base,
        .limit = limit,
        .pages = limit > 0xFFFFF,
        .type = static_cast<std::uint8_t>(
            vpc::SegmentDescriptor::kAccessed |
            (code ? vpc::SegmentDescriptor::kCode | vpc::SegmentDescriptor::kReadable
                  : vpc::SegmentDescriptor::kWritable)),
        .dpl = dpl,
        .present = true,
        .big = true};
  };
  put(kRing0Code, flat(true, 0, 0, 0xFFFFFFFF));
  put(kRing0Data, flat(false, 0, 0, 0xFFFFFFFF));
  put(kCode, flat(true, 3, kProgram, 0xFFFF));
  put(kData, flat(false, 3, 0, 0xFFFFFFFF));
  std::memcpy(program.data(), code.data(), code.size());
  // iretd, its frame after it: EIP 0, CS, EFLAGS (IF), ESP, SS.
  entry[0] = std::byte{0xCF};
  const std::uint32_t frame[] = {0, kCode, 0x202, kProgram + 0xFFF0, kData};
  std::memcpy(entry.data() + 0x100, frame, sizeof frame);
}

// The exit of one run of the case's code at ring 3.
std::string exit_of(const ExitCase& c, vpc::CpuEngine engine) {
  Memory memory(c.code);
  vpc::EngineHooks hooks;
  hooks.port_in = [](std::uint16_t, vpc::PortWidth) { return 0u; };
  hooks.port_out = [](std::uint16_t, std::uint32_t, vpc::PortWidth) {};
  hooks.watched_read = [](std::uint32_t, unsigned) { return std::uint64_t{0}; };
  hooks.watched_write = [](std::uint32_t, unsigned, std::uint64_t) {};
  vpc::ProgramCpu cpu(hooks, engine);
  memory.map_on(cpu);
  cpu.set(CpuRegister::cs, kRing0Code);
  cpu.set(CpuRegister::ss, kRing0Data);
  cpu.set(CpuRegister::ds, kData);
  cpu.set(CpuRegister::es, kData);
  cpu.set(CpuRegister::esp, kEntry + 0x100);
  cpu.set(CpuRegister::eip, kEntry);
  cpu.set(CpuRegister::ecx, c.ecx);
  try {
    const vpc::Exit exit = cpu.run();
    if (exit.kind != vpc::Exit::Kind::interrupt) {
      return "no INT n: exit " + std::to_string(static_cast<int>(exit.kind));
    }
    return "INT " + vpc::hex(exit.vector, 2) + "h, EIP=" + vpc::hex(cpu.get(CpuRegister::eip), 8) +
           (exit.eip == cpu.get(CpuRegister::eip) ? ""
                                                  : ", the exit's EIP " + vpc::hex(exit.eip, 8));
  } catch (const vpc::Fault& f) {
    return f.what();
  }
}

class ProcessorExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ProcessorExit, IsTheInterruptOrTheFaultAtItsInstruction) {
  const ExitCase& c = GetParam();
  EXPECT_EQ(exit_of(c, vpc::CpuEngine::emulator), c.exit) << "on the emulator";
  if (vpc::kvm_unusable_reason().empty()) {
    EXPECT_EQ(exit_of(c, vpc::CpuEngine::kvm), c.exit) << "on KVM";
  }
}

INSTANTIATE_TEST_SUITE_P(OnEachEngine, ProcessorExit, ::testing::ValuesIn(kExits),
                         [](const auto& info) { return info.param.what; });

// KVM's own exits, before the emulator names them: an INT n done, or the exception the
// processor raised with its vector and error code, EIP as an offset at the instruction.
struct KvmExitCase {
  const char* what;
  std::vector<std::uint8_t> code;
  std::string exit;
};

const KvmExitCase kKvmExits[] = {
    {"int_21h", {0x90, 0xCD, 0x21}, "interrupt 21h (error 0) at 00000003"},
    {"int_0dh_through_its_gate", {0x3E, 0xCD, 0x0D}, "interrupt 0Dh (error 0) at 00000003"},
    {"divide_error", {0x31, 0xC9, 0xF7, 0xF1}, "exception 00h (error 0) at 00000002"},
    {"invalid_opcode", {0x90, 0x0F, 0x0B}, "exception 06h (error 0) at 00000001"},
    {"segment_not_loadable",
     {0x66, 0xB8, 0x08, 0x00, 0x8E, 0xD8},  // mov ax, 8; mov ds, ax
     "exception 0Dh (error 8) at 00000004"},
};

class KvmExit : public ::testing::TestWithParam<KvmExitCase> {};

TEST_P(KvmExit, NamesTheInterruptOrTheExceptionAtItsInstruction) {
  if (!vpc::kvm_unusable_reason().empty()) GTEST_SKIP() << vpc::kvm_unusable_reason();
  const KvmExitCase& c = GetParam();
  Memory memory(c.code);
  const vpc::EngineHooks hooks;
  vpc::KvmCpu cpu(hooks);
  memory.map_on(cpu);
  vpc::CpuRegisters registers{};
  registers[static_cast<std::size_t>(CpuRegister::esp)] = kProgram + 0xFFF0;
  registers[static_cast<std::size_t>(CpuRegister::eflags)] = 0x202;
  registers[static_cast<std::size_t>(CpuRegister::cs)] = kCode;
  for (const CpuRegister r :
       {CpuRegister::ds, CpuRegister::es, CpuRegister::fs, CpuRegister::gs, CpuRegister::ss}) {
    registers[static_cast<std::size_t>(r)] = kData;
  }
  cpu.load(registers);
  const vpc::Exit exit = cpu.run();
  const char* kind = exit.kind == vpc::Exit::Kind::interrupt   ? "interrupt"
                     : exit.kind == vpc::Exit::Kind::exception ? "exception"
                                                               : "another exit";
  EXPECT_EQ(std::string(kind) + " " + vpc::hex(exit.vector, 2) + "h (error " +
                std::to_string(exit.error_code) + ") at " + vpc::hex(exit.eip, 8),
            c.exit);
  EXPECT_EQ(exit.eip, cpu.get(CpuRegister::eip));
}

INSTANTIATE_TEST_SUITE_P(OnKvm, KvmExit, ::testing::ValuesIn(kKvmExits),
                         [](const auto& info) { return info.param.what; });

}  // namespace
