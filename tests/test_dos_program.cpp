// DOS executables on the virtual PC: the loader's checks, the handover, the processor's
// faults, the DPMI functions and DOS, each with a small program of the test's own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dos_executable.h"
#include "machine_fixture.h"
#include "platform/vpc/base/fault.h"
#include "platform/vpc/base/format.h"
#include "platform/vpc/config/adapter_config.h"
#include "platform/vpc/dos/executable.h"
#include "platform/vpc/machine/dos_program.h"
#include "program_runs.h"

namespace {

using testing_support::build_executable;
using testing_support::Code;
using testing_support::DosImage;
using testing_support::ExecutableLayout;
using namespace testing_support;  // registers

struct Outcome {
  std::optional<int> status;  // the program's exit
  std::string fault;          // or the fault that stopped it
  std::vector<std::string> trace;
  std::string output;  // what it wrote to standard output and standard error
};

// Runs the image on a fresh machine; key_at_poll presses Enter at that keyboard poll.
Outcome run_image(const DosImage& image, vpc::AdapterConfig adapter = vga_profile(),
                  std::optional<std::uint64_t> key_at_poll = std::nullopt,
                  const std::string& tail = "", vpc::CpuEngine engine = vpc::CpuEngine::automatic,
                  std::uint64_t budget = 1'000'000) {
  char* trace_text = nullptr;
  std::size_t trace_size = 0;
  std::FILE* trace = open_memstream(&trace_text, &trace_size);
  char* out_text = nullptr;
  std::size_t out_size = 0;
  std::FILE* out = open_memstream(&out_text, &out_size);
  Outcome outcome;
  {
    vpc::MachineOptions options;
    options.trace = vpc::Trace(trace);
    vpc::VirtualPC* machine_pointer = nullptr;
    if (key_at_poll) {
      options.on_keyboard_poll = [&, at = *key_at_poll](std::uint64_t poll) {
        if (poll == at) machine_pointer->key_press(0x1C, 0x0D);
      };
    }
    vpc::VirtualPC machine(std::move(adapter), std::move(options));
    machine_pointer = &machine;
    const vpc::DosExecutable exe = vpc::parse_executable(build_executable(image), "TEST.EXE");
    vpc::DosProgram program(machine, exe, tail, vpc::DosOutput{out, out}, engine);
    try {
      program.run(budget);
    } catch (const vpc::ProgramEnded& ended) {
      outcome.status = ended.status;
    } catch (const vpc::Fault& fault) {
      outcome.fault = fault.what();
    }
  }
  std::fclose(trace);
  std::fclose(out);
  outcome.trace = lines_of(std::string(trace_text, trace_size));
  outcome.output.assign(out_text, out_size);
  std::free(trace_text);
  std::free(out_text);
  return outcome;
}

DosImage program(const Code& code) {
  DosImage image;
  image.text = code.bytes;
  return image;
}

// The registers of one INT 31h call, then exit with status 0.
Code dpmi_call(std::uint32_t ax, std::uint32_t bx = 0, std::uint32_t cx = 0, std::uint32_t dx = 0,
               std::uint32_t si = 0, std::uint32_t di = 0) {
  Code c;
  c.mov(eax, ax).mov(ebx, bx).mov(ecx, cx).mov(edx, dx).mov(esi, si).mov(edi, di).int_(0x31);
  return c;
}

// The data selector of the handover, as the loader allocates it.
constexpr std::uint16_t kDataSelector = 0x23;
constexpr std::uint16_t kCodeSelector = 0x1B;

// ---------------------------------------------------------------------------------------------
// The loader

std::vector<std::byte> good_file() {
  DosImage image;
  image.text = Code().exit(0).bytes;
  image.data = {1, 2, 3, 4};
  return build_executable(image);
}

TEST(DosLoader, ReadsTheSectionsAndTheStubInfoOfAWellFormedFile) {
  const vpc::DosExecutable exe = vpc::parse_executable(good_file(), "GOOD.EXE");
  ASSERT_EQ(exe.sections.size(), 3u);
  EXPECT_EQ(exe.sections[0].name, ".text");
  EXPECT_EQ(exe.sections[0].address, ExecutableLayout::kTextAddress);
  EXPECT_EQ(exe.entry, ExecutableLayout::kTextAddress);
  EXPECT_EQ(exe.sections[1].name, ".data");
  EXPECT_EQ(exe.bytes_of(exe.sections[1]).size(), 4u);
  EXPECT_TRUE(exe.sections[2].zeroed);
  EXPECT_EQ(exe.image_end, exe.sections[2].address + 0x100);
  ASSERT_TRUE(exe.stub_info.has_value());
}

struct BadFile {
  const char* what;
  std::function<void(std::vector<std::byte>&)> spoil;
  const char* message;
};

class DosLoaderRefuses : public ::testing::TestWithParam<BadFile> {};

TEST_P(DosLoaderRefuses, AMalformedFileNamingItAndWhatIsWrong) {
  std::vector<std::byte> file = good_file();
  GetParam().spoil(file);
  try {
    vpc::parse_executable(std::move(file), "BAD.EXE");
    FAIL() << "loaded";
  } catch (const vpc::ExecutableError& e) {
    const std::string message = e.what();
    EXPECT_EQ(message.rfind("BAD.EXE: ", 0), 0u) << message;
    EXPECT_NE(message.find(GetParam().message), std::string::npos) << message;
  }
}

using L = ExecutableLayout;
constexpr std::size_t kTextHeader = L::kSections;
constexpr std::size_t kDataHeader = L::kSections + 40;
constexpr std::size_t kBssHeader = L::kSections + 80;

const BadFile kBadFiles[] = {
    {"empty", [](auto& f) { f.clear(); }, "too short for an MZ header (0 bytes)"},
    {"cut in the MZ header", [](auto& f) { f.resize(27); }, "too short for an MZ header"},
    {"no MZ", [](auto& f) { f[0] = std::byte{'X'}; }, "no MZ signature"},
    {"stub without pages", [](auto& f) { put16(f, 4, 0); }, "impossible stub size"},
    {"last page too long", [](auto& f) { put16(f, 2, 512); }, "impossible stub size"},
    {"cut after the stub", [](auto& f) { f.resize(L::kCoff + 10); },
     "no COFF image after the 2048-byte stub"},
    {"stub longer than the file", [](auto& f) { put16(f, 4, 200); }, "no COFF image after"},
    {"not i386", [](auto& f) { put16(f, L::kCoff, 0x8664); }, "not i386 COFF (magic 8664h)"},
    {"not executable", [](auto& f) { put16(f, L::kCoff + 18, 0x0001); }, "not marked executable"},
    {"optional header size", [](auto& f) { put16(f, L::kCoff + 16, 0); },
     "optional header has 0 bytes"},
    {"optional magic", [](auto& f) { put16(f, L::kOptional, 0x0107); }, "magic is 0107h"},
    {"cut in the section table", [](auto& f) { f.resize(kBssHeader + 20); },
     "section table (3 sections) runs past"},
    {"many sections", [](auto& f) { put16(f, L::kCoff + 2, 0xFFFF); },
     "section table (65535 sections)"},
    {"cut in .text", [](auto& f) { f.resize(L::kText + 3); },
     "section .text (7 bytes at file offset 000008A8h) runs past"},
    {".data past the end", [](auto& f) { put32(f, kDataHeader + 20, 0x7FFFFFF0); },
     "section .data"},
    {"unknown section kind", [](auto& f) { put32(f, kDataHeader + 36, 0x0200); },
     "has flags 00000200h"},
    {"two .text", [](auto& f) { put32(f, kDataHeader + 36, 0x20); }, "more than one section"},
    {"huge .bss", [](auto& f) { put32(f, kBssHeader + 16, 0xFFFFFF00); },
     "does not fit in the 64 MiB"},
    {".bss over .text",
     [](auto& f) {
       put32(f, kBssHeader + 12, L::kTextAddress);
       put32(f, L::kOptional + 12, 0x100);
     },
     "overlap"},
    {"entry outside .text", [](auto& f) { put32(f, L::kOptional + 16, 0x10); },
     "entry point 00000010h is outside .text"},
    {"entry at the end of .text", [](auto& f) { put32(f, L::kOptional + 16, L::kTextAddress + 7); },
     "outside .text"},
    {"optional header disagrees", [](auto& f) { put32(f, L::kOptional + 4, 99); },
     ".text size (00000063h) differs"},
    {"data address disagrees", [](auto& f) { put32(f, L::kOptional + 24, 0); }, ".data address"},
    {"text address wraps", [](auto& f) { put32(f, kTextHeader + 12, 0xFFFFFFFE); }, "does not fit"},
};

INSTANTIATE_TEST_SUITE_P(Files, DosLoaderRefuses, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) {
                           std::string name = info.param.what;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST(DosLoader, ACommandTailLongerThanDosCarriesIsRefused) {
  EXPECT_EQ(vpc::command_tail("A.EXE", {"640x480", "x"}), " 640x480 x");
  EXPECT_EQ(vpc::command_tail("A.EXE", {std::string(125, 'a')}).size(), 126u);
  EXPECT_THROW(vpc::command_tail("A.EXE", {std::string(126, 'a')}), vpc::ExecutableError);
}

// ---------------------------------------------------------------------------------------------
// The handover and DOS

TEST(DosProgram, ExitsWithTheStatusOfFunction4Ch) {
  const Outcome o = run_image(program(Code().exit(0x85)));
  EXPECT_EQ(o.status, 0x85) << o.fault;
  EXPECT_EQ(o.trace, (std::vector<std::string>{"int21 ax=4C85", "exit status=85"}));
}

TEST(DosProgram, StartsAsTheStubHandsOver) {
  // DS's base by 0006h; FS:0 the stub-info block: exit with its psp_selector's command tail
  // length, read through that selector; the transfer buffer's segment and size are traced
  // by asking 0006h about ds_selector.
  Code c;
  c.raw({0x8C, 0xDB})  // mov bx, ds
      .mov(eax, 0x0006)
      .int_(0x31)  // 0006h on DS
      .raw({0x64, 0x66, 0x8B, 0x1D})
      .imm32(0x22)  // mov bx, fs:[22h] (ds_selector)
      .mov(eax, 0x0006)
      .int_(0x31)  // 0006h on the buffer's selector
      .raw({0x64, 0x66, 0xA1})
      .imm32(0x26)        // mov ax, fs:[26h] (psp_selector)
      .raw({0x8E, 0xC0})  // mov es, ax
      .raw({0x26, 0x0F, 0xB6, 0x05})
      .imm32(0x80)  // movzx eax, byte es:[80h]
      .raw({0xB4, 0x4C})
      .int_(0x21);  // mov ah, 4Ch; int 21h
  const Outcome o = run_image(program(c), vga_profile(), std::nullopt, " 640x480");
  ASSERT_EQ(o.status, 8) << o.fault;
  ASSERT_EQ(o.trace.size(), 4u);
  EXPECT_EQ(o.trace[0], "dpmi-0006 sel=0023 -> cf=0 base=10000000");
  EXPECT_EQ(o.trace[1], "dpmi-0006 sel=0043 -> cf=0 base=00001600");
}

// The real stub's stack and block: SS:ESP its mode switch's SS (the transfer buffer's segment)
// : 0760h; GS as the host's switch left it, 0; a block of the image in whole 64 KiB, whatever
// minstack asks. Exits with the block's limit >> 16, or FFh when ESP is not 0760h.
TEST(DosProgram, HandsOverOnTheStubsStackWithTheStubsBlock) {
  Code c;
  c.raw({0x8C, 0xD3})  // mov bx, ss
      .mov(eax, 0x0006)
      .int_(0x31)
      .raw({0x8C, 0xEB})  // mov bx, gs
      .mov(eax, 0x0006)
      .int_(0x31)
      .raw({0x8B, 0xCC})  // mov ecx, esp
      .raw({0x81, 0xF1})
      .imm32(0x760)                               // xor ecx, 760h
      .raw({0x8C, 0xDB})                          // mov bx, ds
      .raw({0x0F, 0x03, 0xC3})                    // lsl eax, ebx
      .raw({0xC1, 0xE8, 0x10})                    // shr eax, 16
      .raw({0x85, 0xC9, 0x74, 0x02, 0xB0, 0xFF})  // test ecx, ecx; jz +2; mov al, FFh
      .raw({0xB4, 0x4C})
      .int_(0x21);
  DosImage image = program(c);
  image.minstack = 0x800000;  // 8 MiB, which the stub never reads
  const Outcome o = run_image(image);
  // The test image is far below 10001h bytes: two 64 KiB units.
  EXPECT_EQ(o.status, 1) << o.fault;
  ASSERT_GE(o.trace.size(), 2u);
  EXPECT_TRUE(o.trace[0].ends_with("-> cf=0 base=00001600")) << o.trace[0];
  EXPECT_TRUE(o.trace[1].starts_with("dpmi-0006 sel=0000 -> cf=1")) << o.trace[1];
}

TEST(DosProgram, TheStubInfoBlockNamesTheTransferBufferAndThePsp) {
  vpc::VirtualPC machine(vga_profile());
  const vpc::DosExecutable exe = vpc::parse_executable(good_file(), "GOOD.EXE");
  vpc::DosProgram program(machine, exe, " a b");
  vpc::PhysicalMemory& m = machine.memory();
  const std::uint32_t info = vpc::DosLayout::kStubInfo;
  EXPECT_EQ(m.read16(info + 0x20), 0x4000);                            // minkeep
  EXPECT_EQ(m.read16(info + 0x24), vpc::DosLayout::kTransferSegment);  // ds_segment
  EXPECT_EQ(m.read16(info + 0x28), kCodeSelector);                     // cs_selector
  EXPECT_EQ(m.read8(info), 'g');
  const std::uint32_t psp = vpc::DosLayout::kPspSegment << 4;
  EXPECT_EQ(m.read8(psp + 0x80), 4);
  EXPECT_EQ(m.read8(psp + 0x81), ' ');
  EXPECT_EQ(m.read8(psp + 0x84), 'b');
  EXPECT_EQ(m.read8(psp + 0x85), '\r');
}

TEST(DosProgram, LoadsDataAtItsAddressWithBssAfterIt) {
  // Exit with data[1] + bss[0].
  DosImage image;
  image.data = {7, 9};
  Code c;
  // .data starts at 1200h for this short .text; .bss at the next 16 bytes after it.
  c.raw({0x0F, 0xB6, 0x05})
      .imm32(0x1201)  // movzx eax, byte [1201h]
      .raw({0x02, 0x05})
      .imm32(0x1210)  // add al, [1210h]
      .raw({0xB4, 0x4C})
      .int_(0x21);
  image.text = c.bytes;
  const Outcome o = run_image(image);
  EXPECT_EQ(o.status, 9) << o.fault;
}

TEST(DosProgram, WritesToStandardErrorAndRefusesOtherHandles) {
  DosImage image;
  image.data = {'h', 'i', '\n'};
  Code c;
  c.mov(eax, 0x4000)
      .mov(ebx, 2)
      .mov(ecx, 3)
      .mov(edx, 0x1200)
      .int_(0x21)
      .mov(eax, 0x4000)
      .mov(ebx, 5)
      .mov(ecx, 3)
      .mov(edx, 0x1200)
      .int_(0x21)
      .raw({0xB4, 0x4C})
      .int_(0x21);  // exit with AL: 06h, invalid handle
  image.text = c.bytes;
  const Outcome o = run_image(image);
  EXPECT_EQ(o.status, 6) << o.fault;
  EXPECT_EQ(o.output, "hi\n");
  ASSERT_GE(o.trace.size(), 2u);
  EXPECT_EQ(o.trace[0], "int21 ax=4000 bx=0002 ecx=00000003 -> cf=0 eax=00000003");
  EXPECT_EQ(o.trace[1], "int21 ax=4000 bx=0005 ecx=00000003 -> cf=1 ax=0006");
}

TEST(DosProgram, RealModeDosThroughTheHostWritesFromTheTransferBuffer) {
  // "ok" into the transfer buffer through its selector (FS:22h), then 0300h with INT 21h
  // AH=40h on handle 2, DS:DX = the buffer's segment:0, and exit with the AX DOS returned.
  Code c;
  c.raw({0x64, 0x66, 0x8B, 0x1D})
      .imm32(0x22)        // mov bx, fs:[22h]
      .raw({0x8E, 0xC3})  // mov es, bx
      .raw({0x26, 0x66, 0xC7, 0x05})
      .imm32(0)
      .raw({'o', 'k'})    // mov word es:[0], "ok"
      .raw({0x1E, 0x07})  // push ds; pop es
      .raw({0xC7, 0x05})
      .imm32(0x131C)
      .imm32(0x4000)  // block EAX
      .raw({0xC7, 0x05})
      .imm32(0x1310)
      .imm32(2)  // EBX: standard error
      .raw({0xC7, 0x05})
      .imm32(0x1318)
      .imm32(2)  // ECX: 2 bytes
      .raw({0x66, 0xC7, 0x05})
      .imm32(0x1324)
      .raw({0x60, 0x01})  // DS = 0160h
      .mov(eax, 0x0300)
      .mov(ebx, 0x21)
      .mov(ecx, 0)
      .mov(edi, 0x1300)
      .int_(0x31)
      .raw({0x0F, 0xB6, 0x05})
      .imm32(0x131C)  // movzx eax, byte [131Ch]
      .raw({0xB4, 0x4C})
      .int_(0x21);
  DosImage image = program(c);
  image.bss_size = 0x1000;
  const Outcome o = run_image(image);
  EXPECT_EQ(o.status, 2) << o.fault;
  EXPECT_EQ(o.output, "ok");
  ASSERT_FALSE(o.trace.empty());
  EXPECT_EQ(o.trace[0],
            "dpmi-0300 int=21 eax=00004000 ecx=00000002 es=0000 edi=00000000 -> cf=0 eax=00000002");
}

TEST(DosProgram, AnUnsupportedDosFunctionIsTracedAndAnsweredWithAlZero) {
  Code c;
  c.mov(eax, 0x30FF).int_(0x21).raw({0xB4, 0x4C}).int_(0x21);  // AL stays 0: status 0
  const Outcome o = run_image(program(c));
  EXPECT_EQ(o.status, 0) << o.fault;
  ASSERT_FALSE(o.trace.empty());
  EXPECT_EQ(o.trace[0], "int21 ax=30FF -> unsupported");
}

// ---------------------------------------------------------------------------------------------
// Faults: status 3 with EIP and the address

struct FaultCase {
  const char* what;
  Code code;
  const char* message;
};

class DosProgramFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(DosProgramFault, StopsTheRunNamingTheFileEipAndTheAddress) {
  const Outcome o = run_image(program(GetParam().code));
  EXPECT_FALSE(o.status.has_value());
  EXPECT_EQ(o.fault.rfind("TEST.EXE: ", 0), 0u) << o.fault;
  EXPECT_NE(o.fault.find(GetParam().message), std::string::npos) << o.fault;
}

const FaultCase kFaults[] = {
    {"invalid_opcode", Code().raw({0x90, 0x0F, 0x0B}), "invalid opcode at EIP=000010A9"},
    {"divide_error", Code().raw({0x31, 0xC9, 0xF7, 0xF1}), "divide error at EIP=000010AA"},
    // The one division the emulator would do on the host, where it traps.
    {"idiv_of_the_most_negative_dividend_by_minus_one",
     Code().mov(edx, 0x80000000).mov(eax, 0).mov(ebx, 0xFFFFFFFF).raw({0xF7, 0xFB}),
     "divide error (a quotient out of range) at or after EIP=000010"},
    // The instructions the emulator's code generator would abort on.
    {"far_jump_through_a_register", Code().raw({0x90, 0xFF, 0xE8}),
     "invalid opcode at EIP=000010A9 (CS=001B)"},
    {"hlt_is_privileged", Code().raw({0x90, 0xF4}), "general-protection fault at EIP=000010A9"},
    {"bad_selector", Code().raw({0x66, 0xB8, 0x34, 0x12, 0x8E, 0xD8}),
     "general-protection fault at EIP=000010AC"},
    {"read_outside_the_block", Code().raw({0x90, 0xA1}).imm32(0x20000000),
     "read of linear 30000000 (4 bytes), where nothing is mapped at EIP=000010A9"},
    {"write_outside_the_block", Code().raw({0x90, 0x90, 0xA3}).imm32(0x00F00000),
     "write of linear 10F00000 (4 bytes), where nothing is mapped at EIP=000010AA"},
    // Without flat access the BIOS data area is out of reach of the data segment.
    {"conventional_memory_without_flat_access", Code().raw({0xA1}).imm32(0xF000041A),
     "read of linear 0000041A (4 bytes), where nothing is mapped"},
    {"jump_outside", Code().raw({0xE9}).imm32(0x01000000),
     "instruction fetch of linear 110010AD, where nothing is mapped at EIP=010010AD"},
    {"write_to_the_descriptor_table", Code().raw({0xA3}).imm32(0xEFFF0000),
     "write of linear FFFF0000 (4 bytes), which is read-only"},
    {"breakpoint", Code().raw({0xCC}), "breakpoint at EIP="},
    {"interrupt_the_machine_lacks", Code().int_(0x22),
     "INT 22h, which this machine does not provide, at EIP=000010A8"},
    {"endless_loop", Code().raw({0xEB, 0xFE}), "did not end within 1000000 instructions"},
    // Each IRET stops the emulator for a while (its VM check): the budget spans those stops.
    // (200 turns of a LOOP between them, so the test takes few.)
    {"endless_loop_of_iretd",
     Code().mov(ecx, 200).raw({0xE2, 0xFE, 0x9C, 0x0E, 0x68}).imm32(0x10A8).raw({0xCF}),
     "did not end within 1000000 instructions"},
};

INSTANTIATE_TEST_SUITE_P(Programs, DosProgramFault, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.what); });

// ---------------------------------------------------------------------------------------------
// Hostile programs: what the processor and the machine do with programs that reach for what a
// Pentium under a DPMI host does not give them.

struct HostileCase {
  const char* what;
  Code code;
  bool on_a_rom;              // the adapter: a ROM video BIOS, else the VGA profile
  std::optional<int> status;  // the program's exit, or
  const char* message;        // the fault that stops it
};

// With DS made flat, its offset of a linear address below 1 MiB.
constexpr std::uint32_t flat(std::uint32_t linear) { return linear - 0x10000000u; }

// mov dword [flat(linear)], value
Code& store(Code& c, std::uint32_t linear, std::uint32_t value) {
  return c.raw({0xC7, 0x05}).imm32(flat(linear)).imm32(value);
}

Code patches_the_int10_handler_between_two_calls() {
  Code c = dpmi_call(0x0008, kDataSelector, 0xFFFF, 0xFFFF);  // DS: flat
  store(c, 0x600, 0xCF1111B8);                                // 0000:0600 mov ax, 1111h; iret
  store(c, 0x10 * 4, 0x00000600);
  c.mov(eax, 0).int_(0x10);
  store(c, 0x600, 0xCF2222B8);  // now mov ax, 2222h
  c.mov(eax, 0).int_(0x10);
  return c.raw({0x88, 0xE0, 0xB4, 0x4C}).int_(0x21);  // exit with AH of the second call
}

Code& then(Code& c, const Code& more) {
  c.bytes.insert(c.bytes.end(), more.bytes.begin(), more.bytes.end());
  return c;
}

// CS made flat too: its base stays 10000000h, so an offset of F0000000h and above reaches
// the bottom of linear memory, wrapping at 4 GiB as data offsets do.
Code flat_code_and_data() {
  Code c = dpmi_call(0x0008, kDataSelector, 0xFFFF, 0xFFFF);
  return then(c, dpmi_call(0x0008, kCodeSelector, 0xFFFF, 0xFFFF));
}

// jmp to an offset of the code segment, from the end of c.
Code& jump_to(Code& c, std::uint32_t offset) {
  const auto next = static_cast<std::uint32_t>(ExecutableLayout::kTextAddress + c.bytes.size() + 5);
  return c.raw({0xE9}).imm32(offset - next);
}

// Writes mov eax, 4C00h + status; int 21h at a linear address below the block, then runs it
// there through the wrap.
Code runs_code_at(std::uint32_t linear, std::uint8_t status) {
  Code c = flat_code_and_data();
  store(c, linear, 0x004C00B8 | std::uint32_t{status} << 8);
  store(c, linear + 4, 0x0021CD00);
  return jump_to(c, flat(linear));
}

// Run through the wrap at linear 70000h: a routine called, patched, called again; exits with
// what the second call returned in AL.
Code patches_code_run_past_4_gib() {
  const std::uint8_t code[] = {
      0xE8, 0x1B, 0x00, 0x00, 0x00,              // call 70020h
      0xC6, 0x05, 0x21, 0x00, 0x07, 0xF0, 0x02,  // mov byte [flat 70021h], 2
      0xE8, 0x0F, 0x00, 0x00, 0x00,              // call 70020h
      0xB4, 0x4C, 0xCD, 0x21, 0x90, 0x90, 0x90,  // exit with AL
      0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90,
      0x90, 0xB0, 0x01, 0xC3, 0x90};  // 70020h: mov al, 1; ret
  Code c = flat_code_and_data();
  for (std::size_t i = 0; i < sizeof code; i += 4) {
    store(c, 0x70000 + static_cast<std::uint32_t>(i),
          code[i] | code[i + 1] << 8 | code[i + 2] << 16 | std::uint32_t{code[i + 3]} << 24);
  }
  return jump_to(c, flat(0x70000));
}

Code jumps_to_linear(std::uint32_t linear) {
  Code c = flat_code_and_data();
  return jump_to(c, flat(linear));
}

// Two 0800h mappings, the first taking the linear space up to FFFF0000h, where the host's
// own descriptor table lies; exits with the second's carry.
Code maps_over_the_descriptor_table() {
  Code c = dpmi_call(0x0008, kDataSelector, 0xFFFF, 0xFFFF);
  then(c, dpmi_call(0x0800, 0, 0, 0, 0xBFFE, 0xF000));
  then(c, dpmi_call(0x0800, 0, 0, 0, 0, 0x1000));
  return c.raw({0x0F, 0x92, 0xC0, 0xB4, 0x4C}).int_(0x21);  // setc al; exit with it
}

// IRETD to the next instruction at the same privilege with VM set in the EFLAGS it pops;
// then exits 9, plus 1 when VM reads as set.
Code iretd_with_vm_set() {
  Code c;
  c.raw({0x68}).imm32(0x00023202);                          // push eflags: VM, IOPL 3, IF
  c.raw({0x6A, static_cast<std::uint8_t>(kCodeSelector)});  // push cs
  const auto next = static_cast<std::uint32_t>(ExecutableLayout::kTextAddress + c.bytes.size() + 6);
  c.raw({0x68}).imm32(next).raw({0xCF});                                // push eip; iretd
  c.raw({0x9C, 0x58, 0xC1, 0xE8, 0x11, 0x83, 0xE0, 0x01, 0x04, 0x09});  // pushfd; pop eax; VM + 9
  return c.raw({0xB4, 0x4C}).int_(0x21);
}

class HostileProgram : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileProgram, EndsWithItsStatusOrAFaultNamingTheInstruction) {
  const HostileCase& c = GetParam();
  // A ROM whose init only returns: INT 10h goes wherever the vector table says.
  const std::uint8_t retf[] = {0xCB};
  const Outcome o =
      c.on_a_rom ? run_image(program(c.code), rom_adapter(retf)) : run_image(program(c.code));
  if (c.status) {
    EXPECT_EQ(o.status, c.status) << o.fault;
  } else {
    EXPECT_FALSE(o.status.has_value());
    EXPECT_EQ(o.fault, std::string("TEST.EXE: ") + c.message);
  }
}

const HostileCase kHostilePrograms[] = {
    // The processor the DOS build targets has neither; the emulator would step over them.
    {"sysenter",
     Code().raw({0x90, 0x0F, 0x34}),
     false,
     {},
     "invalid opcode at EIP=000010A9 (CS=001B)"},
    {"syscall",
     Code().raw({0x90, 0x90, 0x0F, 0x05}),
     false,
     {},
     "invalid opcode at EIP=000010AA (CS=001B)"},
    // The real-mode processor translated the handler in the first call; the second runs what
    // the program wrote there since.
    {"handler_patched_between_two_int10h", patches_the_int10_handler_between_two_calls(), true,
     0x22, ""},
    // A fetch names the offset it went to, whatever the code segment's base.
    {"code_past_4_gib_wraps", runs_code_at(0x70000, 7), false, 7, ""},
    {"code_in_the_vga_window", runs_code_at(0xA0000, 8), false, 8, ""},
    {"code_past_4_gib_patched_between_two_calls", patches_code_run_past_4_gib(), false, 2, ""},
    {"jump_into_the_bios_data_area",
     jumps_to_linear(0x400),
     false,
     {},
     "instruction fetch of linear 00000400, in a page the machine watches, where the processor "
     "runs no code at EIP=F0000400 (CS=001B)"},
    {"mapping_over_the_descriptor_table", maps_over_the_descriptor_table(), false, 1, ""},
    {"iretd_with_vm_set_stays_in_protected_mode", iretd_with_vm_set(), false, 9, ""},
    // The emulator would abort translating either; a processor raises #UD at the first byte.
    {"far_call_through_a_register_after_a_prefix",
     Code().raw({0x90, 0x66, 0xFF, 0xD8}),
     false,
     {},
     "invalid opcode at EIP=000010A9 (CS=001B)"},
    // The same two bytes across two instructions: mov al, FFh; call the next instruction.
    {"ff_e8_across_two_instructions", then(Code().raw({0xB0, 0xFF, 0xE8}).imm32(0), Code().exit(3)),
     false, 3, ""},
    {"jump_past_the_base",
     Code().raw({0xE9}).imm32(0x20000000 - 0x10AD),
     false,
     {},
     "instruction fetch of linear 30000000, where nothing is mapped at EIP=20000000 (CS=001B)"},
};

INSTANTIATE_TEST_SUITE_P(Programs, HostileProgram, ::testing::ValuesIn(kHostilePrograms),
                         [](const auto& info) { return std::string(info.param.what); });

// ---------------------------------------------------------------------------------------------
// DPMI functions

struct DpmiCase {
  const char* what;
  Code code;
  const char* trace;  // the call's line
};

class DpmiFunction : public ::testing::TestWithParam<DpmiCase> {};

TEST_P(DpmiFunction, AnswersOrRefusesAsAHostWould) {
  Code code = GetParam().code;
  code.exit(0);
  const Outcome o = run_image(program(code));
  ASSERT_EQ(o.status, 0) << o.fault;
  ASSERT_FALSE(o.trace.empty());
  EXPECT_EQ(o.trace[0], GetParam().trace);
}

const DpmiCase kDpmiCases[] = {
    {"unknown_function", dpmi_call(0x0E01, 1, 2, 3),
     "dpmi-0E01 bx=0001 cx=0002 dx=0003 -> cf=1 ax=8001"},
    {"unknown_0a00", dpmi_call(0x0A00), "dpmi-0A00 bx=0000 cx=0000 dx=0000 -> cf=1 ax=8001"},
    {"selector_increment", dpmi_call(0x0003), "dpmi-0003 -> cf=0 ax=0008"},
    {"base_of_a_bad_selector", dpmi_call(0x0006, 0x1234), "dpmi-0006 sel=1234 -> cf=1 ax=8022"},
    {"base_of_the_host_s_own", dpmi_call(0x0006, 0x0008), "dpmi-0006 sel=0008 -> cf=1 ax=8022"},
    {"flat_limit", dpmi_call(0x0008, kDataSelector, 0xFFFF, 0xFFFF),
     "dpmi-0008 sel=0023 limit=FFFFFFFF -> cf=0"},
    {"limit_not_in_pages", dpmi_call(0x0008, kDataSelector, 0x0012, 0x3456),
     "dpmi-0008 sel=0023 limit=00123456 -> cf=1 ax=8021"},
    {"limit_of_a_bad_selector", dpmi_call(0x0008, 0x0007, 0, 0xFFFF),
     "dpmi-0008 sel=0007 limit=0000FFFF -> cf=1 ax=8022"},
    {"allocate_none", dpmi_call(0x0000, 0, 0), "dpmi-0000 count=0000 -> cf=1 ax=8021"},
    {"allocate_two", dpmi_call(0x0000, 0, 2), "dpmi-0000 count=0002 -> cf=0 sel=004B"},
    {"allocate_too_many", dpmi_call(0x0000, 0, 2000), "dpmi-0000 count=07D0 -> cf=1 ax=8011"},
    {"free_the_code_selector", dpmi_call(0x0001, kCodeSelector),
     "dpmi-0001 sel=001B -> cf=1 ax=8022"},
    {"free_unallocated", dpmi_call(0x0001, 0x0803), "dpmi-0001 sel=0803 -> cf=1 ax=8022"},
    {"dos_memory", dpmi_call(0x0100, 0x0100),
     "dpmi-0100 paragraphs=0100 -> cf=0 segment=0560 sel=004B"},
    {"dos_memory_exhausted", dpmi_call(0x0100, 0xFFFF),
     "dpmi-0100 paragraphs=FFFF -> cf=1 ax=0008 largest=7AA0"},
    {"free_dos_memory_not_allocated", dpmi_call(0x0101, 0, 0, kDataSelector),
     "dpmi-0101 sel=0023 -> cf=1 ax=0009"},
    {"real_mode_interrupt_bad_flags", dpmi_call(0x0300, 0x0210),
     "dpmi-0300 int=10 es=0023 edi=00000000 -> cf=1 ax=8021"},
    {"real_mode_interrupt_block_past_the_limit", dpmi_call(0x0300, 0x0010, 0, 0, 0, 0xFFFFFFF0),
     "dpmi-0300 int=10 es=0023 edi=FFFFFFF0 -> cf=1 ax=8021"},
    {"version", dpmi_call(0x0400), "dpmi-0400 -> cf=0 ax=005A"},
    {"map_physical", dpmi_call(0x0800, 0xE000, 0, 0, 0x0010, 0),
     "dpmi-0800 phys=E0000000 size=00100000 -> cf=0 linear=40000000"},
    {"map_nothing", dpmi_call(0x0800, 0xE000, 0, 0, 0, 0),
     "dpmi-0800 phys=E0000000 size=00000000 -> cf=1 linear=00000000"},
    {"free_what_is_not_mapped", dpmi_call(0x0801, 0x4000, 0), "dpmi-0801 linear=40000000 -> cf=1"},
};

INSTANTIATE_TEST_SUITE_P(Calls, DpmiFunction, ::testing::ValuesIn(kDpmiCases),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(DpmiFunction, AnUnknownFunctionReturnsCarryAnd8001h) {
  // jc over a bad exit; cmp ax, 8001h; jne bad; exit 0; bad: exit 9
  Code c = dpmi_call(0x0E01);
  c.raw({0x73, 0x0C})                 // jnc bad
      .raw({0x66, 0x3D, 0x01, 0x80})  // cmp ax, 8001h
      .raw({0x75, 0x07})              // jne bad
      .exit(0)                        // 7 bytes
      .exit(9);
  const Outcome o = run_image(program(c));
  EXPECT_EQ(o.status, 0) << o.fault;
}

TEST(DpmiFunction, ANewBaseOfTheCodeSegmentTakesEffectOnTheReturn) {
  // 0007h moves CS's base 100h bytes up: the instruction after INT 31h is fetched 100h bytes
  // further into the block, where the program exits with 7 instead of 1.
  Code c = dpmi_call(0x0007, kCodeSelector, 0x1000, 0x0100);
  c.exit(1);
  const std::size_t after_the_call = c.bytes.size() - 7;
  c.bytes.resize(after_the_call + 0x100, 0x90);
  c.exit(7);
  const Outcome o = run_image(program(c));
  EXPECT_EQ(o.status, 7) << o.fault;
  ASSERT_FALSE(o.trace.empty());
  EXPECT_EQ(o.trace[0], "dpmi-0007 sel=001B base=10000100 -> cf=0");
}

TEST(DpmiFunction, FlatAccessIsRefusedWhereTheAdapterSaysTheHostRefusesIt) {
  vpc::AdapterProfile noflat = vga_profile();
  noflat.dpmi.flat_access = false;
  Code c = dpmi_call(0x0008, kDataSelector, 0xFFFF, 0xFFFF);
  c.exit(0);
  const Outcome o = run_image(program(c), noflat);
  ASSERT_EQ(o.status, 0) << o.fault;
  EXPECT_EQ(o.trace[0], "dpmi-0008 sel=0023 limit=FFFFFFFF -> cf=1 ax=8025");
}

TEST(DpmiFunction, FlatAccessReachesVideoMemoryAndTheRestoredLimitNoLonger) {
  // Limit 4 GiB on DS: write to A0000h (flat A0000h - base); then back to the block's limit:
  // the same write faults.
  Code c = dpmi_call(0x0008, kDataSelector, 0xFFFF, 0xFFFF);
  c.raw({0xC6, 0x05})
      .imm32(0xA0000 - 0x10000000)
      .raw({0x5A})  // mov byte [A0000h], 5Ah
      .mov(eax, 0x0008)
      .mov(ebx, kDataSelector)
      .mov(ecx, 0)
      .mov(edx, 0xFFFF)
      .int_(0x31)
      .raw({0xC6, 0x05})
      .imm32(0xA0000 - 0x10000000)
      .raw({0x5A});
  const Outcome o = run_image(program(c));
  EXPECT_NE(o.fault.find("write of linear 000A0000, where nothing is mapped"), std::string::npos)
      << o.fault;
}

// The window follows the DISPI bank under an emulated program, from the ROM's VBE 05h and
// from the program's own OUT to the bank register with a store right after it; so does a
// DPMI 0800h mapping of it made before either.
TEST(DosProgramWindow, FollowsTheBankFromTheBiosAndFromThePorts) {
  const vpc::BuiltinRom& rom = vpc::kBuiltinRoms[0];
  if (!std::filesystem::exists(std::string(rom.path))) GTEST_SKIP() << rom.path << " missing";
  Code c = dpmi_call(0x0008, kDataSelector, 0xFFFF, 0xFFFF);  // DS: flat
  c.mov(eax, 0x4F02).mov(ebx, 0x0101).int_(0x10);             // 640x480, 256 colours, banked
  c.mov(eax, 0x0800).mov(ebx, 0x000A).mov(ecx, 0).mov(esi, 2).mov(edi, 0).int_(0x31);
  c.raw({0xC1, 0xE3, 0x10, 0x66, 0x89, 0xCB});            // ebx = the mapping's linear,
  c.raw({0x89, 0x1D}).imm32(flat(0x500));                 // kept at 500h from the BIOS
  c.mov(eax, 0x4F05).mov(ebx, 0).mov(edx, 1).int_(0x10);  // bank 1
  c.raw({0xC6, 0x05}).imm32(flat(0xA0100)).raw({0x0F});   // mov byte [A0100h], 0Fh
  c.mov(edx, 0x1CE).mov(eax, 5).raw({0x66, 0xEF});        // DISPI index: bank
  c.mov(edx, 0x1CF).mov(eax, 2).raw({0x66, 0xEF});        // bank 2
  c.raw({0xC6, 0x05}).imm32(flat(0xA0100)).raw({0x0E});   // mov byte [A0100h], 0Eh
  c.raw({0xA1}).imm32(flat(0x500));                       // eax = the mapping's linear
  c.raw({0xC6, 0x80}).imm32(flat(0x200)).raw({0x0D});     // mov byte [eax + 200h], 0Dh
  c.exit(0);
  vpc::VirtualPC machine(vpc::load_builtin_rom(rom));
  const vpc::DosExecutable exe = vpc::parse_executable(build_executable(program(c)), "TEST.EXE");
  vpc::DosProgram dos(machine, exe, "");
  try {
    dos.run(1'000'000);
  } catch (const vpc::ProgramEnded& ended) {
    EXPECT_EQ(ended.status, 0);
  }
  const std::span<const std::byte> vram = machine.bochs_vga().vram();
  EXPECT_EQ(vram[0x100], std::byte{0});
  EXPECT_EQ(vram[0x10100], std::byte{0x0F});
  EXPECT_EQ(vram[0x20100], std::byte{0x0E});
  EXPECT_EQ(vram[0x20200], std::byte{0x0D});
}

TEST(DpmiFunction, AMappingIsReachedThroughFlatAccessAndGoneWhenFreed) {
  // A 16 MiB VBE adapter whose frame buffer is at E0000000h: map 1 MiB, write its first
  // byte through the flat address, free it, write again.
  vpc::AdapterProfile vbe = vbe_profile({direct_mode(0x112, 640, 480, 32)});
  vbe.vbe->modes[0].phys_base = 0xE0000000;
  Code c = dpmi_call(0x0008, kDataSelector, 0xFFFF, 0xFFFF);
  c.mov(eax, 0x0800)
      .mov(ebx, 0xE000)
      .mov(ecx, 0)
      .mov(esi, 0x10)
      .mov(edi, 0)
      .int_(0x31)
      .raw({0xC6, 0x05})
      .imm32(0x40000000 - 0x10000000)
      .raw({0x77})  // mov byte [40000000h], 77h
      .mov(eax, 0x0801)
      .mov(ebx, 0x4000)
      .mov(ecx, 0)
      .int_(0x31)
      .raw({0xC6, 0x05})
      .imm32(0x40000000 - 0x10000000)
      .raw({0x77});
  const Outcome o = run_image(program(c), vbe);
  EXPECT_NE(o.fault.find("write of linear 40000000, where nothing is mapped"), std::string::npos)
      << o.fault;
  ASSERT_GE(o.trace.size(), 3u);
  EXPECT_EQ(o.trace[1], "dpmi-0800 phys=E0000000 size=00100000 -> cf=0 linear=40000000");
  EXPECT_EQ(o.trace[2], "dpmi-0801 linear=40000000 -> cf=0");
}

// ---------------------------------------------------------------------------------------------
// The keyboard poll, real-mode interrupts and reflection

Code keyboard_poll() {
  // Flat access on; compare the BIOS data area's head and tail words; when they differ,
  // INT 16h AH=11h through 0300h with a block in .bss, and exit with 1 when ZF is clear.
  Code c = dpmi_call(0x0008, kDataSelector, 0xFFFF, 0xFFFF);
  c.raw({0x66, 0xA1})
      .imm32(0x41A - 0x10000000)  // mov ax, [41Ah]
      .raw({0x66, 0x3B, 0x05})
      .imm32(0x41C - 0x10000000)  // cmp ax, [41Ch]
      .raw({0x75, 0x07})          // jne call
      .exit(0)
      // call: the block at 1300h: EAX = 1100h; SS:SP = 0
      .raw({0xC7, 0x05})
      .imm32(0x131C)
      .imm32(0x1100)      // mov dword [131Ch], 1100h
      .raw({0x1E, 0x07})  // push ds; pop es
      .mov(eax, 0x0300)
      .mov(ebx, 0x16)
      .mov(ecx, 0)
      .mov(edi, 0x1300)
      .int_(0x31)
      .raw({0x0F, 0xB6, 0x05})
      .imm32(0x1320)            // movzx eax, byte [1320h] (flags)
      .raw({0xC0, 0xE8, 0x06})  // shr al, 6
      .raw({0x34, 0x01})        // xor al, 1 (ZF clear: 1)
      .raw({0x24, 0x01})        // and al, 1
      .raw({0xB4, 0x4C})
      .int_(0x21);
  return c;
}

TEST(DosProgram, AKeyboardPollIsTheReadOfTheHeadWordAndCountsForFrames) {
  DosImage image = program(keyboard_poll());
  image.bss_size = 0x1000;
  const Outcome idle = run_image(image);
  EXPECT_EQ(idle.status, 0) << idle.fault;
  ASSERT_GE(idle.trace.size(), 2u);
  EXPECT_EQ(idle.trace[1], "kbd-poll head=001E tail=001E");

  // The runtime's key goes in at the first poll, before the program sees the words.
  const Outcome pressed = run_image(image, vga_profile(), 1);
  EXPECT_EQ(pressed.status, 1) << pressed.fault;
  ASSERT_GE(pressed.trace.size(), 3u);
  EXPECT_EQ(pressed.trace[1], "kbd-poll head=001E tail=0020");
  EXPECT_EQ(pressed.trace[2].rfind("dpmi-0300 int=16 eax=00001100", 0), 0u) << pressed.trace[2];
}

TEST(DosProgram, ReflectedInterruptsReachTheVideoAndKeyboardBios) {
  Code c;
  c.mov(eax, 0x0013)
      .int_(0x10)  // mode 13h
      .mov(eax, 0x1100)
      .int_(0x16)               // key waiting? ZF set: none
      .raw({0x0F, 0x94, 0xC0})  // sete al
      .raw({0xB4, 0x4C})
      .int_(0x21);
  const Outcome o = run_image(program(c));
  EXPECT_EQ(o.status, 1) << o.fault;
  ASSERT_GE(o.trace.size(), 2u);
  EXPECT_EQ(o.trace[0], "int10 ax=0013 bx=0000 cx=0000 dx=0000 -> ax=0013");
  EXPECT_EQ(o.trace[1], "int16 ax=1100 -> ax=1100 zf=1");
}

TEST(DosProgram, PortAccessesGoToTheMachinesIoBus) {
  // The DAC: write index 5 and three components, read them back through 3C7h/3C9h.
  Code c;
  c.mov(edx, 0x3C8)
      .raw({0xB0, 0x05, 0xEE})  // mov al, 5; out dx, al
      .mov(edx, 0x3C9)
      .raw({0xB0, 0x11, 0xEE, 0xB0, 0x22, 0xEE, 0xB0, 0x33, 0xEE})
      .mov(edx, 0x3C7)
      .raw({0xB0, 0x05, 0xEE})
      .mov(edx, 0x3C9)
      .raw({0xEC, 0xEC})  // in al, dx (twice: green)
      .raw({0xB4, 0x4C})
      .int_(0x21);
  const Outcome o = run_image(program(c));
  EXPECT_EQ(o.status, 0x22) << o.fault;
  EXPECT_EQ(o.trace[0], "outb port=3C8 value=05");
  EXPECT_EQ(o.trace[4], "outb port=3C7 value=05");
  EXPECT_EQ(o.trace[6], "inb port=3C9 -> value=22");
}

// ---------------------------------------------------------------------------------------------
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
  // Instructions a Pentium lacks: SSE (CR4 without OSFXSR on KVM) and CMOV.
  cases.push_back({"sse", with_exit(Code().raw({0x0F, 0x28, 0xC1}))});  // movaps xmm0, xmm1
  cases.push_back({"cmov", Code().mov(ebx, 0x4C07).raw({0x31, 0xC0, 0x0F, 0x44, 0xC3}).int_(0x21)});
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
