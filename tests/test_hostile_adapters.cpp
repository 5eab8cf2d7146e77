// Adapters, adapter files and video BIOS ROMs that the fuzzers found the display layer, the
// profile reader or the virtual PC mishandling; each input is a small file in fixtures/hostile/
// or written inline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "display/converters.h"
#include "machine_fixture.h"
#include "platform/vbe_blocks.h"
#include "platform/vpc/bios/rom_image.h"
#include "platform/vpc/config/adapter_config.h"
#include "platform/vpc/config/profile.h"

namespace {

using testing_support::count_prefix;
using testing_support::TracedMachine;

const std::filesystem::path kHostile = std::filesystem::path(TEST_FIXTURES) / "hostile";

bool is_mode_13h(display::Converter converter) {
  return std::string_view(display::converter_name(converter)).starts_with("convert_grey_scaled");
}

// A frame buffer below 1 MiB would be conventional memory or the VGA window: the machine does
// not put one there, and the display layer does not map one, so mode 13h frames reach the
// VGA window and DOS memory (the keyboard buffer) is left alone.
TEST(HostileAdapters, FrameBufferBelowOneMegabyteIsNotUsed) {
  for (const char* name : {"vbe12-base-zero.json", "low-frame-buffer.json"}) {
    SCOPED_TRACE(name);
    TracedMachine m(vpc::load_profile((kHostile / name).string()));
    ASSERT_EQ(m.display().open("test", 320, 200), 1);
    EXPECT_TRUE(is_mode_13h(m.state().converter)) << display::converter_name(m.state().converter);
    EXPECT_EQ(count_prefix(m.take_trace(), "dpmi-0800"), 0u);

    // Grey 80h on every channel is (3 x 80h) >> 2 = 60h in mode 13h.
    const std::vector<display::Pixel32> frame(320 * 200, 0x00808080);
    ASSERT_FALSE(m.update(frame.data()));
    const auto& vga = m.pc().profile_adapter().vga_memory();
    EXPECT_EQ(std::count(vga.begin(), vga.begin() + 64000, std::byte{0x60}), 64000);

    m.pc().key_press(0x39, ' ');
    EXPECT_EQ(m.update(frame.data()), 1);
  }
}

TEST(HostileAdapters, FrameBufferAnswersOnlyAboveTheFirstMegabyte) {
  auto profile = vpc::load_profile((kHostile / "low-frame-buffer.json").string());
  for (const std::uint32_t base : {0x0u, 0xA0000u, 0xE0000000u}) {
    vpc::ModeProfile mode = profile.vbe->modes.front();
    mode.number = static_cast<std::uint16_t>(0x150 + profile.vbe->modes.size());
    mode.phys_base = base;
    profile.vbe->modes.push_back(mode);
  }
  vpc::VirtualPC pc(profile);
  EXPECT_EQ(pc.memory().span(0x400, 1).data(), pc.memory().conventional().data() + 0x400);
  EXPECT_EQ(pc.memory().span(0x201, 1).data(), pc.memory().conventional().data() + 0x201);
  EXPECT_EQ(pc.memory().span(0xA0000, 1).data(), pc.profile_adapter().vga_memory().data());
  EXPECT_EQ(pc.memory().span(0xE0000000, 1).data(), pc.profile_adapter().video_memory().data());
}

// The machine holds at most 64 MiB of video memory: a profile asking for more gets a BIOS that
// reports what the adapter has, so a page the display layer centres past 64 MiB is not taken
// for memory (the run faulted there, with a file the reader accepts).
TEST(HostileAdapters, TotalMemoryIsWhatTheAdapterHas) {
  const auto fixture = vpc::load_profile((kHostile / "more-memory-than-the-adapter.json").string());
  for (const std::uint16_t total :
       {std::uint16_t{1025}, std::uint16_t{2048}, std::uint16_t{0xFFFF}}) {
    SCOPED_TRACE(total);
    auto profile = fixture;
    profile.vbe->total_memory = total;
    TracedMachine m(profile);
    ASSERT_EQ(m.display().open("test", 320, 200), 1);
    const auto block = m.pc().memory().span(vpc::VirtualPC::kTransferBuffer, 512);
    std::uint16_t reported = 0;
    std::memcpy(&reported, block.data() + offsetof(platform::VbeInfoBlock, TotalMemory), 2);
    EXPECT_EQ(reported, vpc::VirtualPC::kMaxVideoMemory / 65536);
    // The page does not fit the memory there is: mode 13h.
    EXPECT_TRUE(is_mode_13h(m.state().converter)) << display::converter_name(m.state().converter);
    const std::vector<display::Pixel32> frame(320 * 200, 0x00404040);
    EXPECT_FALSE(m.update(frame.data()));
    m.display().close();
  }
}

// Two modes' frame buffers overlap: the frames of the mode in use must land at its offsets in
// video memory, where the adapter scans them out, not where the other base would put them.
TEST(HostileAdapters, OverlappingFrameBuffersShowTheModeInUse) {
  TracedMachine m(vpc::load_profile((kHostile / "overlapping-frame-buffers.json").string()));
  ASSERT_EQ(m.display().open("test", 320, 200), 1);
  vpc::CpuState current;  // VBE 03h: the mode in use
  current.eax = 0x4F03;
  m.pc().video_bios().interrupt(current);
  ASSERT_EQ(current.bx(), 0x140);
  std::vector<display::Pixel32> frame(320 * 200);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<display::Pixel32>(i * 7);
  const auto& video = m.pc().profile_adapter().video_memory();
  for (const std::uint32_t page_offset : {256000u, 0u}) {  // page 1 first, then page 0
    ASSERT_FALSE(m.update(frame.data()));
    EXPECT_EQ(std::memcmp(video.data() + page_offset, frame.data(), frame.size() * 4), 0)
        << "page at " << page_offset;
  }
  m.display().close();
}

// Only AX = 004Fh sets a mode; any other answer leaves the screen as it was, so the display
// layer falls back to mode 13h instead of mapping a frame buffer nobody shows.
TEST(HostileAdapters, ModeSetAnswersOtherThan004FAreRefusals) {
  const auto fixture = vpc::load_profile((kHostile / "set-answers-0000.json").string());
  for (const std::uint16_t status : {0x0000, 0x004E, 0x014F, 0x034F, 0x4F4F}) {
    SCOPED_TRACE(status);
    auto profile = fixture;
    profile.vbe->modes[0].set_status = status;
    TracedMachine m(profile);
    ASSERT_EQ(m.display().open("test", 320, 200), 1);
    EXPECT_TRUE(is_mode_13h(m.state().converter)) << display::converter_name(m.state().converter);
    EXPECT_EQ(m.pc().profile_adapter().screen_mode(), vpc::ScreenMode::vga_256);
    EXPECT_EQ(count_prefix(m.take_trace(), "dpmi-0800"), 0u);
  }
}

// A file nested 200000 levels deep is one a user can pass: the reader refuses nesting deeper
// than a profile has as it reads, before the value or a duplicate key deep inside is looked
// at, and messages show keys cut short as values are.
TEST(HostileAdapterFiles, DeepNestingAndLongKeysAreRefusedWithShortMessages) {
  constexpr std::size_t kDepth = 499'990;
  const std::string nested = std::string(kDepth, '[') + std::string(kDepth, ']');
  const std::string around_duplicate =
      std::string(kDepth, '[') + R"({"a": 1, "a": 2})" + std::string(kDepth, ']');
  const std::string long_key(1u << 20, 'k');
  const std::string eight_deep = "[0][0][0][0][0][0][0][0]";
  const std::string cut_key = "\"" + std::string(36, 'k') + "...";
  struct Case {
    std::string what;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"nested arrays", nested,
       "deep.json: " + eight_deep + ": nested deeper than 8 levels, more than a profile has"},
      {"a duplicate key inside", around_duplicate,
       "deep.json: " + eight_deep + ": nested deeper than 8 levels, more than a profile has"},
      {"under a key", R"({"description": )" + nested + "}",
       "deep.json: description[0][0][0][0][0][0][0]: nested deeper than 8 levels, more than a "
       "profile has"},
      {"as deep as a profile may be, then the value's own check",
       R"({"description": [[[[[[[1]]]]]]], "vbe": null})",
       "deep.json: description: expected a string, got [[[[[[[1]]]]]]]"},
      {"an unknown key of 1 MiB", "{\"" + long_key + "\": 1}",
       "deep.json: " + cut_key + ": unknown key, expected one of description, vbe, dpmi"},
      {"a duplicate key of 1 MiB", "{\"" + long_key + "\": 1, \"" + long_key + "\": 2}",
       "deep.json: " + cut_key + ": duplicate key, expected each key once"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      vpc::parse_profile(c.text, "deep.json");
      ADD_FAILURE() << "parsed: " << c.message;
    } catch (const vpc::ProfileError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// A mode the profile BIOS would set is one the scanout shows: a mode larger than video memory,
// or whose rows overlap, is refused at the mode set, whoever asks for it (the display layer
// does not, a program of the user's own may).
TEST(HostileAdapters, ModeSetsVideoMemoryCannotHoldAreRefused) {
  struct Case {
    const char* what;
    std::uint16_t width, height, pitch;
    std::uint16_t answer;
  };
  const Case cases[] = {
      {"65535 x 65535", 0xFFFF, 0xFFFF, 0xFFFF, 0x014F},
      {"a line more than memory holds", 1024, 1025, 4096, 0x014F},
      {"rows that overlap", 0xFFFF, 1000, 16, 0x014F},
      {"a screen that fills memory exactly", 1024, 1024, 4096, 0x004F},
      {"a pitch a pixel short of the row", 1024, 16, 4092, 0x014F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vpc::ModeProfile mode = testing_support::direct_mode(0x140, c.width, c.height, 32);
    mode.bytes_per_scan_line = c.pitch;
    TracedMachine m(testing_support::vbe_profile({mode}, 0x0200, 64));  // 4 MiB
    platform::Registers call;
    call.eax = 0x4F02;
    call.ebx = 0x4140;
    m.pc().int10(call);
    EXPECT_EQ(call.eax & 0xFFFF, c.answer);
    const vpc::Image screen = m.pc().screen();
    EXPECT_LE(std::uint64_t{screen.width} * screen.height, 4u << 20);
  }
}

// A one-block option ROM whose init is code, with a small instruction budget.
vpc::RomAdapter rom_adapter(std::span<const std::uint8_t> code) {
  return testing_support::rom_adapter(code, 1000);
}

// A ROM's code, and how its init ends: the fault, or "" when it returns.
struct InitCase {
  const char* what;
  std::initializer_list<std::uint8_t> code;
  std::string message;
};

// Found by the ROM fuzzer: divisions the emulator does on the host processor, where they
// trapped (SIGFPE) and killed the whole program. A processor raises #DE for each of them.
TEST(HostileRoms, DivisionsThatWouldTrapTheHostAreDivideErrors) {
  struct Case {
    const char* what;
    std::initializer_list<std::uint8_t> code;
    const char* at;
  };
  const Case cases[] = {
      {"aam 0", {0xB0, 0x05, 0xD4, 0x00}, "C000:0005"},  // mov al, 5; aam 0
      {"idiv of 80000000h by a word",
       {0xBA, 0x00, 0x80, 0x31, 0xC0, 0xBB, 0xFF, 0xFF, 0xF7, 0xFB},  // dx:ax; bx = -1; idiv bx
       "C000:000B"},
      {"idiv of 8000000000000000h by a dword",
       {0x66, 0xBA, 0x00, 0x00, 0x00, 0x80, 0x66, 0x31, 0xC0,   // edx:eax
        0x66, 0xBB, 0xFF, 0xFF, 0xFF, 0xFF, 0x66, 0xF7, 0xFB},  // ebx = -1; idiv ebx
       "C000:0012"},
      {"idiv by a word in memory, segment prefix",
       {0xBA, 0x00, 0x80, 0x31, 0xC0, 0x2E, 0xF7, 0x3E, 0x00, 0x00},  // idiv word [cs:0]
       "C000:0008"},
      // Switched to protected mode first, the division in a 32-bit code segment of base 0.
      {"idiv of 8000000000000000h by a dword in protected mode",
       {0xFA, 0x2E, 0x0F, 0x01, 0x16, 0x38, 0x00,        // cli; lgdt cs:[38h]
        0x0F, 0x20, 0xC0, 0x0C, 0x01, 0x0F, 0x22, 0xC0,  // cr0.pe = 1
        0x66, 0xEA, 0x1A, 0x00, 0x0C, 0x00, 0x08, 0x00,  // jmp far 0008:000C001Ah
        0xBA, 0x00, 0x00, 0x00, 0x80, 0x31, 0xC0,        // edx:eax
        0xBB, 0xFF, 0xFF, 0xFF, 0xFF, 0xF7, 0xFB,        // ebx = -1; idiv ebx
        0,    0,    0,    0,    0,    0,    0,    0,     // the table: null,
        0xFF, 0xFF, 0x00, 0x00, 0x00, 0x9A, 0xCF, 0x00,  // 4 GiB 32-bit code at 0
        0x0F, 0x00, 0x28, 0x00, 0x0C, 0x00},             // its limit and base
       "0008:000C0026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      vpc::VirtualPC pc(rom_adapter(c.code));
      ADD_FAILURE() << "the init returned";
    } catch (const vpc::Fault& fault) {
      EXPECT_EQ(
          std::string(fault.what()),
          std::string("video BIOS test.rom: initialisation (C000:0003): divide error (#DE) at ") +
              c.at);
    }
  }
}

// Found by the ROM fuzzer: a repeated string instruction ran as one instruction, so a 32-bit
// count of 4G kept the program busy for minutes past the budget. Its repetitions count now.
TEST(HostileRoms, RepeatedStringInstructionsCountAgainstTheBudget) {
  const std::string stopped =
      "video BIOS test.rom: initialisation (C000:0003): no return within "
      "1000 instructions (stopped at C000:";
  // DI is 0 at the init: the repetitions store into the VGA window from its start.
  const InitCase cases[] = {
      {"4G stores, 32-bit addressing",
       {0xB8, 0x00, 0xA0, 0x8E, 0xC0, 0x31, 0xFF,               // es = A000h; di = 0
        0x66, 0xB9, 0xFF, 0xFF, 0xFF, 0xFF, 0x67, 0xF3, 0xAA},  // ecx = -1; rep stosb [edi]
       stopped + "0010)"},
      // Over the VGA window's zeros, so that every compare finds AL = 0 and repeats.
      {"64K compares",
       {0xB8, 0x00, 0xA0, 0x8E, 0xC0, 0x31, 0xFF,  // es = A000h (al = 0); di = 0
        0xB9, 0xFF, 0xFF, 0xF3, 0xAE},             // cx = FFFFh; repe scasb
       stopped + "000D)"},
      {"500 stores, in a loop",
       {0xB8, 0x00, 0xA0, 0x8E, 0xC0,               // es = A000h
        0xB9, 0xF4, 0x01, 0xF3, 0xAA, 0xEB, 0xF9},  // again: cx = 500; rep stosb; jmp again
       stopped + "000B)"},                          // the second pass has 494 left
      {"500 stores, once",
       {0xB8, 0x00, 0xA0, 0x8E, 0xC0, 0xB0, 0xAA,  // es = A000h; al = AAh
        0xB9, 0xF4, 0x01, 0xF3, 0xAA, 0xCB},       // cx = 500; rep stosb; retf
       ""},
  };
  for (const InitCase& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      vpc::VirtualPC pc(rom_adapter(c.code));
      EXPECT_EQ(c.message, "") << "the init returned";
      EXPECT_EQ(pc.bochs_vga().vga_window()[499], std::byte{0xAA});
      EXPECT_EQ(pc.bochs_vga().vga_window()[500], std::byte{0x00});
    } catch (const vpc::Fault& fault) {
      EXPECT_EQ(std::string(fault.what()), c.message);
    }
  }
}

// Found by the ROM fuzzer: a far JMP or CALL through a register (FF /5, FF /3 with a register
// operand) made the processor emulator's code generator abort the whole program. A processor
// refuses them with #UD, and so does the run now.
TEST(HostileRoms, FarJumpsAndCallsThroughARegisterAreInvalidOpcodes) {
  struct Case {
    std::initializer_list<std::uint8_t> code;
    const char* at;
  };
  const Case cases[] = {
      // The finding: jmp far bp, then what the fuzzer left after it.
      {{0xFF, 0xE9, 0xFD, 0xC7, 0x06, 0x42, 0x03, 0x00, 0x40, 0x1E, 0x34, 0xC0, 0x8E, 0xE0, 0xCB},
       "C000:0003"},
      {{0x90, 0xFF, 0xD8}, "C000:0004"},  // nop; call far ax
      {{0xFF, 0xEB}, "C000:0003"},        // jmp far bx
  };
  for (const Case& c : cases) {
    const std::string message =
        testing_support::fault_of([&] { vpc::VirtualPC pc(rom_adapter(c.code)); });
    EXPECT_EQ(message, std::string("video BIOS test.rom: initialisation (C000:0003): invalid "
                                   "opcode (#UD) at ") +
                           c.at);
  }
}

// The ROM writes such an instruction into code it then runs, or takes one away: its own writes
// make and unmake the stops, a prefix written before one included (the stop is at the prefix).
TEST(HostileRoms, FarJumpsAndCallsThroughARegisterWrittenByTheRomItselfAreInvalidOpcodes) {
  const std::string ud =
      "video BIOS test.rom: initialisation (C000:0003): invalid opcode (#UD) at C000:000A";
  const InitCase cases[] = {
      {"the whole instruction written",
       {0x2E, 0xC7, 0x06, 0x0A, 0x00, 0xFF, 0xD8,  // mov word [cs:000Ah], D8FFh
        0x90, 0x90, 0xCB},                         // 000Ah: nop; nop -> call far ax; retf
       ud},
      {"its ModRM written after an FF",
       {0x2E, 0xC6, 0x06, 0x0B, 0x00, 0xD8,  // mov byte [cs:000Bh], D8h
        0x90, 0xFF, 0xC0, 0xCB},             // nop; 000Ah: inc ax -> call far ax; retf
       ud},
      {"a prefix written before one",
       {0x2E, 0xC6, 0x06, 0x0A, 0x00, 0x2E,  // mov byte [cs:000Ah], 2Eh
        0x90, 0x90, 0xFF, 0xD8, 0xCB},       // nop; 000Ah: nop -> cs:; call far ax; retf
       ud},
      {"one taken away",
       {0x2E, 0xC7, 0x06, 0x0A, 0x00, 0x90, 0x90,  // mov word [cs:000Ah], 9090h
        0xFF, 0xD8, 0xCB},                         // 000Ah: call far ax -> nop; nop; retf
       ""},
  };
  for (const InitCase& c : cases) {
    const std::string message =
        testing_support::fault_of([&] { vpc::VirtualPC pc(rom_adapter(c.code)); });
    EXPECT_EQ(message, c.message) << c.what;
  }
}

// Found by the ROM fuzzer: an emulator that takes any number of prefixes overran its
// instruction buffer into host memory with a few hundred (a bad free, or a crash). A processor
// takes 15 bytes an instruction at most; past 14 prefixes the run stops with #GP.
TEST(HostileRoms, InstructionsWithMoreThan14PrefixesAreGeneralProtectionFaults) {
  const std::string gp =
      "video BIOS test.rom: initialisation (C000:0003): general protection fault (#GP) at "
      "C000:0003";
  struct Case {
    const char* what;
    std::vector<std::uint8_t> code;
    std::string message;  // empty: the init returns
  };
  const auto prefixed = [](std::size_t count, std::uint8_t prefix,
                           std::initializer_list<std::uint8_t> instruction) {
    std::vector<std::uint8_t> code(count, prefix);
    code.insert(code.end(), instruction);
    return code;
  };
  const Case cases[] = {
      {"14 prefixes, retf", prefixed(14, 0x2E, {0xCB}), ""},
      {"15 prefixes, retf", prefixed(15, 0x2E, {0xCB}), gp},
      {"300 lock prefixes, nop", prefixed(300, 0xF0, {0x90, 0xCB}), gp},
      {"20 prefixes, aam 0", prefixed(20, 0x2E, {0xD4, 0x00}), gp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      vpc::VirtualPC pc(rom_adapter(c.code));
      EXPECT_EQ(c.message, "") << "the init returned";
    } catch (const vpc::Fault& fault) {
      EXPECT_EQ(std::string(fault.what()), c.message);
    }
  }
}

}  // namespace
