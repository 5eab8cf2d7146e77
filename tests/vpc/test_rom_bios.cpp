// The ROM video BIOS with ROMs built here: image checks, the power-on the ROM sees, the
// program's registers and memory handed to its INT 10h handler, the retrace wait, the
// hardware trace, and ROMs that hang, fault or halt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "machine_fixture.h"
#include "platform/vpc/base/format.h"
#include "platform/vpc/bios/rom_image.h"
#include "platform/vpc/bus/io_bus.h"
#include "platform/vpc/config/adapter_config.h"

namespace {

using testing_support::count_prefix;
using testing_support::fault_of;
using testing_support::rom_adapter;
using testing_support::TracedMachine;

// A one-block option ROM with code from offset 3 (the init entry), its sum made zero.
std::vector<std::byte> rom_bytes(std::initializer_list<std::uint8_t> code) {
  return vpc::option_rom_around(code);
}

// Init: hooks INT 10h to the handler at offset 1Ch and marks its own image at 1F0h (writable
// while it initialises). Handler: stores AX at ES:DI, answers AX = 004Fh, BX + 1, tries to
// mark 1F1h (write-protected by then), and prints "h" on the debug port.
const std::initializer_list<std::uint8_t> kHookingRom = {
    0x1E,                                // push ds
    0x31, 0xC0,                          // xor ax, ax
    0x8E, 0xD8,                          // mov ds, ax
    0xC7, 0x06, 0x40, 0x00, 0x1C, 0x00,  // mov word [0040h], 001Ch
    0xC7, 0x06, 0x42, 0x00, 0x00, 0xC0,  // mov word [0042h], C000h
    0x1F,                                // pop ds
    0x2E, 0xC6, 0x06, 0xF0, 0x01, 0xAA,  // mov byte [cs:01F0h], AAh
    0xCB,                                // retf
    // 1Ch: the INT 10h handler
    0x26, 0x89, 0x05,                    // mov [es:di], ax
    0xB8, 0x4F, 0x00,                    // mov ax, 004Fh
    0x43,                                // inc bx
    0x2E, 0xC6, 0x06, 0xF1, 0x01, 0xBB,  // mov byte [cs:01F1h], BBh
    0xBA, 0x02, 0x04,                    // mov dx, 0402h
    0xB0, 0x68,                          // mov al, 'h'
    0xEE,                                // out dx, al
    0xB0, 0x0A,                          // mov al, 0Ah
    0xEE,                                // out dx, al
    0xB0, 0x4F,                          // mov al, 4Fh
    0xCF,                                // iret
};

TEST(RomImage, HeaderAndChecksumAreChecked) {
  EXPECT_NO_THROW(vpc::RomImage::from_bytes(rom_bytes({0xCB}), "good.rom"));
  struct Case {
    const char* what;
    std::function<void(std::vector<std::byte>&)> spoil;
    const char* message;
  };
  const Case cases[] = {
      {"signature", [](auto& r) { r[1] = std::byte{0xAB}; },
       "bad.rom: not an option ROM: no 55AAh signature"},
      {"too short", [](auto& r) { r.resize(2); }, "bad.rom: not an option ROM: no 55AAh signature"},
      {"declared size", [](auto& r) { r[2] = std::byte{2}; },
       "bad.rom: the header declares 1024 bytes, the image has 512"},
      {"no size", [](auto& r) { r[2] = std::byte{0}; },
       "bad.rom: the header declares 0 bytes, the image has 512"},
      {"checksum", [](auto& r) { r[100] = std::byte{1}; },
       "bad.rom: bad checksum: the bytes sum to 01h, not 00h"},
  };
  for (const Case& c : cases) {
    auto bytes = rom_bytes({0xCB});
    c.spoil(bytes);
    try {
      vpc::RomImage::from_bytes(bytes, "bad.rom");
      ADD_FAILURE() << c.what;
    } catch (const vpc::RomImageError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.what;
    }
  }
  // Bytes past the declared length are not part of the ROM.
  auto longer = rom_bytes({0xCB});
  longer.resize(700, std::byte{0x77});
  EXPECT_EQ(vpc::RomImage::from_bytes(longer, "long.rom").bytes().size(), 512u);
}

// The PCI data structure: where the header's word at 18h points, signature "PCIR", then vendor
// and device; anything else is a ROM without one.
TEST(RomImage, PciDataStructureNamesTheDevice) {
  struct Case {
    const char* what;
    std::uint16_t pointer;
    const char* signature;
    std::optional<vpc::PciIds> ids;
  };
  const Case cases[] = {
      {"found", 0x40, "PCIR", vpc::PciIds{0x15AD, 0x0405}},
      {"no pointer", 0x00, "PCIR", std::nullopt},
      {"another signature", 0x40, "PCIX", std::nullopt},
      {"ids past the end", 0x1FC, "PCIR", std::nullopt},
      {"pointer past the end", 0xFFF0, "PCIR", std::nullopt},
  };
  for (const Case& c : cases) {
    // Code from offset 3 up to 1FEh; the last byte makes the sum zero.
    std::vector<std::uint8_t> code(0x1FB, 0x00);
    code[0] = 0xCB;
    const auto put = [&](std::size_t at, std::uint8_t b) {
      if (at - 3 < code.size()) code[at - 3] = b;
    };
    put(0x18, static_cast<std::uint8_t>(c.pointer));
    put(0x19, static_cast<std::uint8_t>(c.pointer >> 8));
    for (std::size_t i = 0; i < 4; ++i)
      put(c.pointer + i, static_cast<std::uint8_t>(c.signature[i]));
    const std::uint8_t ids[] = {0xAD, 0x15, 0x05, 0x04};
    for (std::size_t i = 0; i < 4; ++i) put(c.pointer + 4 + i, ids[i]);
    const auto image = vpc::RomImage::from_bytes(vpc::option_rom_around(code), "pci.rom");
    ASSERT_EQ(image.bytes().size(), 512u) << c.what;
    EXPECT_EQ(image.pci_ids(), c.ids) << c.what;
  }
}

TEST(RomImage, MissingFilesNameThePackageOrThePath) {
  try {
    vpc::load_builtin_rom({"seavgabios", "/nonexistent/vgabios-stdvga.bin", "seabios", ""});
    ADD_FAILURE();
  } catch (const vpc::RomImageError& e) {
    EXPECT_STREQ(e.what(),
                 "seavgabios: /nonexistent/vgabios-stdvga.bin not found; install Debian's package "
                 "seabios");
  }
  try {
    vpc::load_adapter("rom:/nonexistent/x.bin");
    ADD_FAILURE();
  } catch (const vpc::RomImageError& e) {
    EXPECT_STREQ(e.what(), "/nonexistent/x.bin: cannot read: No such file or directory");
  }
  EXPECT_THROW(vpc::load_adapter("rom:"), vpc::RomImageError);
  // Profiles are still found by name.
  EXPECT_TRUE(std::holds_alternative<vpc::AdapterProfile>(vpc::load_adapter("vga")));
  const auto names = vpc::builtin_adapter_names();
  EXPECT_NE(std::find(names.begin(), names.end(), "seavgabios"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "bochs"), names.end());
}

TEST(RomVideoBios, PowerOnThenCallsOnTheProgramsRegistersAndMemory) {
  TracedMachine m(rom_adapter(kHookingRom));
  vpc::VirtualPC& pc = m.pc();
  auto& memory = pc.memory();
  // The ROM at C0000h wrote into itself during init; the vectors it did not take point at
  // an IRET, INT 10h at its handler; the BIOS data area says 640 KiB.
  EXPECT_EQ(memory.read8(0xC01F0), 0xAA);
  EXPECT_EQ(memory.read16(0x40), 0x001C);
  EXPECT_EQ(memory.read16(0x42), 0xC000);
  const std::uint32_t int13 = (memory.read16(0x4E) << 4) + memory.read16(0x4C);
  EXPECT_EQ(int13, 0xFFF53u);
  EXPECT_EQ(memory.read8(int13), 0xCF);
  EXPECT_EQ(memory.read16(0x413), 640);
  // The power-on mode set went through the handler too, which stored its AX at 0000:0000.
  EXPECT_EQ(memory.read16(0), 0x0003);

  // Through DPMI 0300h: the buffer at ES:DI is the machine's own memory.
  const std::uint32_t buffer = pc.transfer_buffer();
  platform::RealModeRegs regs{};
  regs.eax = 0x12344F00;
  regs.ebx = 41;
  regs.es = static_cast<std::uint16_t>(buffer >> 4);
  regs.edi = buffer & 0xF;
  ASSERT_FALSE(pc.simulate_real_mode_interrupt(0x10, regs));
  EXPECT_EQ(regs.eax, 0x1234004Fu);
  EXPECT_EQ(regs.ebx, 42u);
  EXPECT_EQ(memory.read16(buffer), 0x4F00);
  // Reflected INT 10h: the same handler, on the general registers.
  platform::Registers call;
  call.eax = 0x0013;
  call.ebx = 7;
  pc.int10(call);
  EXPECT_EQ(call.eax, 0x004Fu);
  EXPECT_EQ(call.ebx, 8u);
  // After init the ROM is write-protected.
  EXPECT_EQ(memory.read8(0xC01F1), 0x00);

  // Only the program's calls are traced without --trace-hw.
  const auto trace = m.take_trace();
  EXPECT_EQ(count_prefix(trace, "dpmi-0300 int=10 eax=12344F00"), 1u);
  EXPECT_EQ(count_prefix(trace, "int10 ax=0013 bx=0007"), 1u);
  EXPECT_EQ(trace.size(), 2u);
}

TEST(RomVideoBios, DisplayStartWaitsForRetraceBeforeTheRom) {
  TracedMachine m(rom_adapter(kHookingRom));
  const auto retraces = [&] { return m.pc().display_device().retraces(); };
  for (const auto& [bx, counted] : {std::pair<std::uint32_t, std::uint64_t>{0x0080, 1},
                                    {0x0000, 1},
                                    {0x0001, 1},
                                    {0x0080, 2}}) {
    platform::Registers call;
    call.eax = 0x4F07;
    call.ebx = bx;
    m.pc().int10(call);
    EXPECT_EQ(retraces(), counted) << std::hex << bx;
  }
}

TEST(RomVideoBios, HardwareTraceShowsPortsDebugTextAndRuns) {
  TracedMachine m(rom_adapter(kHookingRom), true);
  m.take_trace();  // power-on
  platform::Registers call;
  call.eax = 0x4F03;
  m.pc().int10(call);
  const std::vector<std::string> expected = {
      "hw-out port=0402 value=68",
      "hw-out port=0402 value=0A",
      "rom-debug port=402 \"h\"",
      "rom-run entry=F000:FF10 ax=4F03 -> instructions=13",  // INT to HLT
      "int10 ax=4F03 bx=0000 cx=0000 dx=0000 -> ax=004F",
  };
  EXPECT_EQ(m.take_trace(), expected);
}

// A debug port written without a newline for ever must not grow a line without end: the bus
// hands on a line at its limit, marked as cut, and goes on with the rest.
TEST(IoBus, DebugLinesAreCutAtTheirLimit) {
  vpc::IoBus io;
  std::vector<std::string> lines;
  io.on_debug_line([&](std::uint16_t port, std::string_view text, bool cut) {
    lines.push_back(vpc::hex(port, 3) + " " + std::string(text) + (cut ? " cut" : ""));
  });
  constexpr std::size_t kLimit = vpc::IoBus::kMaxDebugLine;
  for (std::size_t i = 0; i < 2 * kLimit + 10; ++i) io.out(0x402, 'A', 1);
  io.out(0x402, 0x0A42, 2);  // "B\n"
  io.out(0x500, 0x43434343, 4);
  io.flush_debug();
  const std::vector<std::string> expected = {
      "402 " + std::string(kLimit, 'A') + " cut",
      "402 " + std::string(kLimit, 'A') + " cut",
      "402 " + std::string(10, 'A') + "B",
      "500 CCCC",
  };
  EXPECT_EQ(lines, expected);
}

TEST(RomVideoBios, RunsTheInstructionsAProcessorRunsAsItRunsThem) {
  // XADD, CMPXCHG and a 32-bit shift by CL = 33 (counted modulo 32), as GCC's 64-bit
  // shifts use it; the results go to 0000:0500h.
  const std::initializer_list<std::uint8_t> code = {
      0x31, 0xC0, 0x8E, 0xD8,              // xor ax, ax; mov ds, ax
      0xB8, 0x01, 0x00, 0xBB, 0x02, 0x00,  // ax = 1; bx = 2
      0x0F, 0xC1, 0xD8,                    // xadd ax, bx: ax = 3, bx = 1
      0xA3, 0x00, 0x05,                    // mov [500h], ax
      0x89, 0x1E, 0x02, 0x05,              // mov [502h], bx
      0xB8, 0x01, 0x00, 0xB9, 0x07, 0x00,  // ax = 1; cx = 7
      0x0F, 0xB1, 0x0E, 0x02, 0x05,        // cmpxchg [502h], cx: equal, so [502h] = 7
      0x66, 0xB8, 0x01, 0x00, 0x00, 0x00,  // eax = 1
      0xB1, 0x21,                          // cl = 33
      0x66, 0xD3, 0xE0,                    // shl eax, cl: eax = 2
      0x66, 0xA3, 0x04, 0x05,              // mov [504h], eax
      0xCB};                               // retf
  vpc::VirtualPC pc(rom_adapter(code));
  auto& memory = pc.memory();
  EXPECT_EQ(memory.read16(0x500), 3);
  EXPECT_EQ(memory.read16(0x502), 7);
  EXPECT_EQ(memory.read16(0x504), 2);
  EXPECT_EQ(memory.read16(0x506), 0);
}

// Found by the ROM fuzzer: the emulator keeps a map of the code in a page the ROM keeps
// writing to, and it must go with the processor (the sanitizer build finds it otherwise).
// The INT 10h handler at 16h (the last bytes of a MOV: add al, al; then pop ds; retf) pops
// its return address into DS and returns into zeros, whose ADD [BX+SI], AL write to the
// system BIOS's page, where INT 10h is called from.
TEST(RomVideoBios, RomsWritingToThePageTheyAreCalledFromLeaveNothingBehind) {
  const std::initializer_list<std::uint8_t> code = {
      0x31, 0xE5, 0xE5, 0x02, 0x1E,        // xor bp, sp; in ax, 02h; push ds
      0x31, 0xC0, 0x8E, 0xD8,              // xor ax, ax; mov ds, ax
      0xC7, 0x06, 0x40, 0x00, 0x16, 0x00,  // mov word [0040h], 0016h
      0xC7, 0x06, 0x42, 0x00, 0x00, 0xC0,  // mov word [0042h], C000h
      0x1F, 0xCB,                          // pop ds; retf
  };
  const std::string message = fault_of([&] { vpc::VirtualPC pc(rom_adapter(code, 10000)); });
  const std::string expected =
      "video BIOS test.rom: INT 10h AX=0003h: no return within 10000 instructions";
  EXPECT_EQ(message.substr(0, expected.size()), expected);
}

// A write to the write-protected image is dropped even over the next instruction, which the
// emulator may have translated from the written bytes already: that instruction runs as it was.
TEST(RomVideoBios, WritesOverProtectedCodeAreDroppedBeforeItRuns) {
  const std::initializer_list<std::uint8_t> code = {
      0x1E, 0x31, 0xC0, 0x8E, 0xD8,        // push ds; xor ax, ax; mov ds, ax
      0xC7, 0x06, 0x40, 0x00, 0x16, 0x00,  // mov word [0040h], 0016h
      0xC7, 0x06, 0x42, 0x00, 0x00, 0xC0,  // mov word [0042h], C000h
      0x1F, 0xCB,                          // pop ds; retf
      // 16h: the INT 10h handler
      0x2E, 0xC6, 0x06, 0x1C, 0x00, 0xF4,  // mov byte [cs:001Ch], F4h (HLT)
      0xB8, 0x4F, 0x00,                    // 1Ch: mov ax, 004Fh
      0xCF};                               // iret
  vpc::VirtualPC pc(rom_adapter(code));    // its INT 10h AX=0003h would halt at C000:001C
  EXPECT_EQ(pc.memory().read8(0xC001C), 0xB8);
  platform::Registers regs;
  regs.eax = 0x4F03;
  pc.int10(regs);
  EXPECT_EQ(regs.eax & 0xFFFF, 0x004F);
}

TEST(RomVideoBios, RomsThatHangFaultOrHaltStopWithAMessage) {
  struct Case {
    const char* what;
    std::initializer_list<std::uint8_t> code;
    const char* message;
  };
  const Case cases[] = {
      {"loop",
       {0x90, 0xEB, 0xFD},  // nop; jmp short back to the nop
       "video BIOS test.rom: initialisation (C000:0003): no return within 1000 instructions"},
      {"jump to itself",
       {0xEB, 0xFE},
       "video BIOS test.rom: initialisation (C000:0003): a jump to itself at C000:0003: it "
       "would never return"},
      {"undefined opcode",
       {0x90, 0x0F, 0x0B},  // nop; ud2
       "video BIOS test.rom: initialisation (C000:0003): invalid opcode (#UD) at C000:0004"},
      {"unmapped code",
       {0xEA, 0x10, 0x00, 0xFF, 0xFF},  // jmp far FFFF:0010 (100000h)
       "video BIOS test.rom: initialisation (C000:0003): instruction fetch from unmapped memory "
       "00100000h at FFFF:0010"},
      {"unmapped data",
       {0xB8, 0xFF, 0xFF, 0x8E, 0xD8, 0xA0, 0x10, 0x00},  // DS = FFFFh; mov al, [0010h]
       "video BIOS test.rom: initialisation (C000:0003): read of unmapped memory 00100000h at "
       "C000:0008"},
      {"divide",
       {0x31, 0xC9, 0xF6, 0xF1},  // xor cx, cx; div cl
       "video BIOS test.rom: initialisation (C000:0003): divide error (#DE) at C000:0005"},
      {"its own halt",
       {0x90, 0xF4},
       "video BIOS test.rom: initialisation (C000:0003): halted at C000:0004 instead of returning"},
      {"its own halt before a far jump through a register",
       {0xF4, 0xFF, 0xEB},
       "video BIOS test.rom: initialisation (C000:0003): halted at C000:0003 instead of returning"},
      {"far jump through a register",
       {0xFF, 0xEB},  // jmp far bx: no such form
       "video BIOS test.rom: initialisation (C000:0003): invalid opcode (#UD) at C000:0003"},
      {"far call through a register, with prefixes",
       {0x90, 0x2E, 0x66, 0xFF, 0xD8},  // nop; call far cs: eax
       "video BIOS test.rom: initialisation (C000:0003): invalid opcode (#UD) at C000:0004"},
      {"far jump through a register written to RAM",
       {0x31, 0xC0, 0x8E, 0xD8,              // xor ax, ax; mov ds, ax
        0xC7, 0x06, 0x00, 0x06, 0xFF, 0xEB,  // mov word [0600h], EBFFh
        0xEA, 0x00, 0x06, 0x00, 0x00},       // jmp far 0000:0600
       "video BIOS test.rom: initialisation (C000:0003): invalid opcode (#UD) at 0000:0600"},
      {"far jump through a register written over the next instruction",
       {0x2E, 0xC7, 0x06, 0x0A, 0x00, 0xFF, 0xEB,  // mov word [cs:000Ah], EBFFh
        0x90, 0x90, 0xCB},                         // 000Ah: nop; nop; retf
       "video BIOS test.rom: initialisation (C000:0003): invalid opcode (#UD) at C000:000A"},
      {"code in the frame buffer, beyond a real-mode segment",
       {0x66, 0xEA, 0x00, 0x00, 0xF4, 0xFC, 0x00, 0xC0},  // jmp far C000:FCF40000 (FD000000h)
       "video BIOS test.rom: initialisation (C000:0003): instruction fetch from FD000000h, beyond "
       "what a real-mode code segment reaches, at C000:FCF40000"},
  };
  for (const Case& c : cases) {
    const std::string message = fault_of([&] { vpc::VirtualPC pc(rom_adapter(c.code, 1000)); });
    EXPECT_EQ(message.substr(0, std::string(c.message).size()), c.message) << c.what;
  }
}

}  // namespace
