// The DOS programs as built: the stub the DOS linker puts in front, the COFF image after it,
// and that image against the ELF image it was made from: every byte at its address, .bss
// covering the rest, the entry where the start-up code is. And no instruction a 386 lacks.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <string>

#include "dos_image.h"

namespace {

using namespace dos_image;

struct Program {
  const char* exe;
  const char* elf;
};
constexpr Program kPrograms[] = {
    {"NOISE.EXE", "noise.elf"}, {"TESTCARD.EXE", "testcard.elf"}, {"VBEINFO.EXE", "vbeinfo.elf"}};

std::string dos_path(const char* name) { return std::string(TEST_DOS_DIR) + "/" + name; }

constexpr std::uint32_t kStubInfo = 0x200;
constexpr std::uint32_t kTextAddress = 0x10A8;

TEST(DosExecutable, TheStubCarriesItsInfoBlockWithATransferBuffer) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.exe);
    const Bytes file = read_file(dos_path(p.exe));
    const DosExecutable exe = read_exe(file);
    EXPECT_EQ(exe.stub_size, 2048u);
    EXPECT_EQ(text(file, kStubInfo, 16), "go32stub, v 2.05");
    EXPECT_GE(le(file, kStubInfo + 0x10, 4), 84u);      // size of the block
    EXPECT_GE(le(file, kStubInfo + 0x20, 2), 0x4000u);  // minkeep: the transfer buffer
  }
}

TEST(DosExecutable, TheCoffHeaderNamesThreeSectionsAndTheEntry) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.exe);
    const DosExecutable exe = read_exe(read_file(dos_path(p.exe)));
    EXPECT_EQ(exe.coff_magic, 0x014C);
    EXPECT_EQ(exe.optional_header_size, 28);
    EXPECT_NE(exe.coff_flags & 0x0002, 0) << "not marked executable";
    EXPECT_EQ(exe.aout_magic, 0x010B);
    ASSERT_EQ(exe.sections.size(), 3u);
    const Section& text_section = exe.sections[0];
    const Section& data = exe.sections[1];
    const Section& bss = exe.sections[2];
    EXPECT_EQ(text_section.name, ".text");
    EXPECT_EQ(text_section.flags, 0x20u);
    EXPECT_EQ(data.name, ".data");
    EXPECT_EQ(data.flags, 0x40u);
    EXPECT_EQ(bss.name, ".bss");
    EXPECT_EQ(bss.flags, 0x80u);
    EXPECT_EQ(text_section.address, kTextAddress);
    EXPECT_EQ(exe.entry, kTextAddress);
    EXPECT_EQ(exe.text_start, text_section.address);
    EXPECT_EQ(exe.data_start, data.address);
    EXPECT_EQ(exe.tsize, text_section.size);
    EXPECT_EQ(exe.dsize, data.size);
    EXPECT_EQ(exe.bsize, bss.size);
    // In address order, without overlap.
    EXPECT_LE(text_section.address + text_section.size, data.address);
    EXPECT_LE(data.address + data.size, bss.address);
  }
}

// Every allocated ELF section lies inside one COFF section; its bytes are there at the same
// address, and a section without bytes lies in .bss, which the loader zeroes.
TEST(DosExecutable, TheCoffImageHoldsTheElfImageAtItsAddresses) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.exe);
    const Bytes exe_file = read_file(dos_path(p.exe));
    const Bytes elf_file = read_file(dos_path(p.elf));
    const DosExecutable exe = read_exe(exe_file);
    const ElfImage elf = read_elf(elf_file);
    EXPECT_EQ(elf.entry, exe.entry);
    for (const Section& s : elf.sections) {
      SCOPED_TRACE(s.name);
      if (s.size == 0) continue;
      const Section* home = nullptr;
      for (const Section& c : exe.sections) {
        if (s.address >= c.address && s.address + s.size <= c.address + c.size) home = &c;
      }
      ASSERT_NE(home, nullptr) << "at " << std::hex << s.address << " not in the executable";
      if (!s.has_bytes) {
        EXPECT_EQ(home->name, ".bss");
        continue;
      }
      ASSERT_TRUE(home->has_bytes) << "its bytes are in " << home->name;
      const std::size_t at = home->file_offset + (s.address - home->address);
      ASSERT_LE(at + s.size, exe_file.size());
      ASSERT_LE(s.file_offset + s.size, elf_file.size());
      EXPECT_TRUE(std::equal(elf_file.begin() + s.file_offset,
                             elf_file.begin() + s.file_offset + s.size, exe_file.begin() + at));
    }
  }
}

// The image runs on any 32-bit x86 from the 386 on: no vector registers (MMX, SSE, AVX,
// AVX-512 masks); none of the 486's additions (BSWAP, XADD, CMPXCHG, INVD, WBINVD, INVLPG),
// the Pentium's (CPUID, RDTSC, RDMSR, WRMSR, RSM, CMPXCHG8B) or the P6's (CMOV, FCOMI, long
// NOPs, UD2); no ENDBR32, which processors before the P6 reject as invalid; and no x87
// instruction, as a 386 may have no 387.
TEST(DosExecutable, NoInstructionA386Lacks) {
  const std::regex forbidden_operand(R"(%([xyz]mm[0-9]+|mm[0-7]|k[0-7]|st(\([0-7]\))?)\b)");
  const std::regex forbidden_mnemonic(
      R"(^(bswap|xadd|cmpxchg|invd|wbinvd|invlpg|cpuid|rdtsc|rdmsr|wrmsr|rdpmc|rsm|cmov|f[a-z]|endbr|nop[wl]|ud2|sys(enter|exit)|prefetch|movnti|[lms]fence|clflush|\(bad\)))");
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.elf);
    const std::string command =
        std::string(TEST_OBJDUMP) + " -d --no-show-raw-insn -j .text " + dos_path(p.elf);
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_NE(pipe, nullptr);
    std::array<char, 512> line{};
    int instructions = 0;
    std::vector<std::string> offending;
    // "    10a8:\tmov    %ds,%ax"
    const std::regex instruction(R"(^\s*[0-9a-f]+:\t(\S+)\s*(.*)$)");
    while (std::fgets(line.data(), line.size(), pipe.get()) != nullptr) {
      std::string text = line.data();
      if (!text.empty() && text.back() == '\n') text.pop_back();
      std::smatch m;
      if (!std::regex_match(text, m, instruction)) continue;
      ++instructions;
      const std::string mnemonic = m[1].str(), operands = m[2].str();
      if (std::regex_search(mnemonic, forbidden_mnemonic) ||
          std::regex_search(operands, forbidden_operand)) {
        offending.push_back(text);
      }
    }
    EXPECT_GT(instructions, 1000) << "objdump gave no disassembly";
    EXPECT_TRUE(offending.empty()) << offending.size() << " instructions, e.g. " << offending[0];
  }
}

}  // namespace
