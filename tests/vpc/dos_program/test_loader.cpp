// The loader: a DOS executable's checks, its sections in memory, and the handover the stub
// makes, each with a small program of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "vpc/dos_program/program_run.h"

namespace {

using namespace testing_support;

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
     "section .text (7 bytes at file offset 000018A8h) runs past"},
    // The compact layout the real stub loads wrongly: .text right after the section table.
    {".text stored elsewhere",
     [](auto& f) {
       std::copy_n(f.begin() + L::kText, 7, f.begin() + L::kSections + 120);
       put32(f, kTextHeader + 20, L::kSections + 120 - L::kCoff);
     },
     ".text is stored at file offset 000000A8h from the COFF header, not at its address "
     "000010A8h"},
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
}  // namespace
