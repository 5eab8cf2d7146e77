// The two processors over the shared case tables, and what only KVM sees.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vpc/dos_program/dpmi_cases.h"
#include "vpc/dos_program/fault_cases.h"
#include "vpc/dos_program/hostile_cases.h"
#include "vpc/dos_program/program_run.h"

namespace {

using namespace testing_support;

// Both processors: each program ends on KVM as on the emulator, with the same status, fault,
// trace and output. Without a budget, which only the emulator keeps; skipped where KVM cannot
// be used.

struct EngineCase {
  std::string what;
  Code code;
  bool on_a_rom = false;
};

Code with_exit(Code c) { return c.exit(0); }

std::vector<EngineCase> engine_cases() {
  std::vector<EngineCase> cases;
  for (const FaultCase& f : kFaults) cases.push_back({f.what, f.code});
  for (const HostileCase& h : kHostilePrograms) cases.push_back({h.what, h.code, h.on_a_rom});
  for (const DpmiCase& d : kDpmiCases) cases.push_back({d.what, with_exit(d.code)});
  Code port_loop;
  port_loop.mov(edx, 0x3DA).mov(ecx, 200).raw({0xEC, 0xE2, 0xFD});  // in al, dx; loop
  cases.push_back({"port_loop", with_exit(port_loop)});
  // A limit the emulator does not check: KVM stops at it, the emulator reads on.
  Code past_the_limit = dpmi_call(0x0008, kDataSelector, 0x0001, 0x0010);
  past_the_limit.raw({0x0F, 0xB6, 0x05}).imm32(0x10020);  // movzx eax, byte [10020h]
  cases.push_back({"read_past_a_limit_inside_its_page", with_exit(past_the_limit)});
  // An instruction a Pentium lacks that both run: SSE (CR4 without OSFXSR on KVM, so the
  // emulator runs it there too). CMOV is where they differ (ProcessorModel below).
  cases.push_back({"sse", with_exit(Code().raw({0x0F, 0x28, 0xC1}))});  // movaps xmm0, xmm1
  // LSL, as the runtime's start-up uses it.
  cases.push_back(
      {"lsl", Code().raw({0x8C, 0xDB, 0x0F, 0x03, 0xC3, 0xC1, 0xE8, 0x10, 0xB4, 0x4C}).int_(0x21)});
  return cases;
}

class OnBothEngines : public ::testing::TestWithParam<EngineCase> {};

TEST_P(OnBothEngines, EndsOnKvmAsOnTheEmulator) {
  if (!vpc::kvm_unusable_reason().empty()) GTEST_SKIP() << vpc::kvm_unusable_reason();
  const EngineCase& c = GetParam();
  const std::uint8_t retf[] = {0xCB};
  const auto run_on = [&](vpc::CpuEngine engine, std::uint64_t budget) {
    vpc::AdapterConfig adapter = vga_profile();
    if (c.on_a_rom) adapter = rom_adapter(retf);
    return run_image(program(c.code), std::move(adapter), std::nullopt, "", engine, budget);
  };
  // The emulator as every other test here runs it.
  const Outcome emulated = run_on(vpc::CpuEngine::emulator, 1'000'000);
  if (emulated.fault.find("did not end within") != std::string::npos) {
    GTEST_SKIP() << "only a budget ends it, and only the emulator keeps one";
  }
  const Outcome native = run_on(vpc::CpuEngine::kvm, 0);
  EXPECT_EQ(native.status, emulated.status);
  // Where the emulator can only say "at or after" the start of its block, the instruction
  // KVM handed over is at or after it too.
  const std::string bound = "at or after EIP=";
  const auto at = emulated.fault.find(bound);
  if (at == std::string::npos) {
    EXPECT_EQ(native.fault, emulated.fault);
  } else {
    ASSERT_EQ(native.fault.substr(0, at + bound.size()),
              emulated.fault.substr(0, at + bound.size()));
    EXPECT_GE(native.fault.substr(at + bound.size()), emulated.fault.substr(at + bound.size()));
  }
  EXPECT_EQ(native.trace, emulated.trace);
  EXPECT_EQ(native.output, emulated.output);
}

INSTANTIATE_TEST_SUITE_P(Programs, OnBothEngines, ::testing::ValuesIn(engine_cases()),
                         [](const auto& info) { return info.param.what; });

// CMOV, which the DOS programs' processors lack (they are built for a 386; the emulator models
// a Pentium): the emulator's Pentium refuses it as one does, while KVM runs the host's own
// processor, which has it.
TEST(ProcessorModel, CmovIsThePentiumsInvalidOpcodeOnTheEmulatorAndTheHostsInstructionOnKvm) {
  const Code cmov = Code().mov(ebx, 0x4C07).raw({0x31, 0xC0, 0x0F, 0x44, 0xC3}).int_(0x21);
  struct Row {
    vpc::CpuEngine engine;
    std::optional<int> status;
    std::string fault;
  };
  const Row rows[] = {
      {vpc::CpuEngine::emulator, std::nullopt,
       "TEST.EXE: invalid opcode at EIP=000010AF (CS=001B)"},
      {vpc::CpuEngine::kvm, 7, ""},  // xor eax, eax; cmovz eax, ebx; exit with AL
  };
  for (const Row& row : rows) {
    if (row.engine == vpc::CpuEngine::kvm && !vpc::kvm_unusable_reason().empty()) continue;
    const Outcome o = run_image(program(cmov), vga_profile(), std::nullopt, "", row.engine,
                                row.engine == vpc::CpuEngine::kvm ? 0 : 1'000'000);
    EXPECT_EQ(o.status, row.status) << o.fault;
    EXPECT_EQ(o.fault, row.fault);
  }
}

// KVM sees a write to memory not mapped only once its instruction is done: the fault names the
// access as the emulator does, and the instruction as the one before EIP.
TEST(OnKvm, AWriteWhereNothingIsMappedIsAFaultNamingTheAccessAndTheInstructionBefore) {
  if (!vpc::kvm_unusable_reason().empty()) GTEST_SKIP() << vpc::kvm_unusable_reason();
  Code c = dpmi_call(0x0008, kDataSelector, 0xFFFF, 0xFFFF);  // DS: flat
  store(c, 0x00200000, 1);
  const Outcome o = run_image(program(c), vga_profile(), std::nullopt, "", vpc::CpuEngine::kvm, 0);
  EXPECT_EQ(o.fault,
            "TEST.EXE: write of linear 00200000 (4 bytes), where nothing is mapped, by the "
            "instruction before EIP=000010D2 (CS=001B)");  // the store is at 10C8h
}

// A keyboard poll KVM hands to the emulator (a word read across ES's limit, which only KVM
// checks) stops run_until_poll in the emulator's one instruction; the run goes on from there.
TEST(OnKvm, APollTheEmulatorRunsStopsThereAndTheProgramGoesOn) {
  if (!vpc::kvm_unusable_reason().empty()) GTEST_SKIP() << vpc::kvm_unusable_reason();
  Code c = dpmi_call(0x0000, 0, 1);                                         // a descriptor
  c.raw({0x89, 0xC3}).mov(eax, 0x0007).mov(ecx, 0).mov(edx, 0).int_(0x31);  // base 0
  c.mov(eax, 0x0008).mov(ecx, 0).mov(edx, 0x041A).int_(0x31);               // limit 41Ah
  c.raw({0x8E, 0xC3});                                                      // mov es, bx
  c.raw({0x26, 0x66, 0xA1}).imm32(0x041A);  // mov ax, es:[41Ah]: the poll
  c.exit(7);
  for (const vpc::CpuEngine engine : {vpc::CpuEngine::emulator, vpc::CpuEngine::kvm}) {
    vpc::VirtualPC machine(vga_profile());
    const vpc::DosExecutable exe = vpc::parse_executable(build_executable(program(c)), "T.EXE");
    vpc::DosProgram dos(machine, exe, "", {}, engine);
    dos.run_until_poll(1);
    try {
      dos.run();
    } catch (const vpc::ProgramEnded& ended) {
      EXPECT_EQ(ended.status, 7);
      continue;
    } catch (const vpc::Fault& fault) {
      ADD_FAILURE() << fault.what();
    }
  }
}
}  // namespace
