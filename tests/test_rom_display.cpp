// The display layer, unchanged, over the Debian video BIOS ROMs on the Bochs VGA device:
// discovery, the mode set with a linear frame buffer, page flips at retrace, exact screens,
// the mode 13h fallback and the return to text; a banked window and an 8-bit DAC, as a program
// of its own sets them. Skipped where a ROM is not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "display/converters.h"
#include "machine_fixture.h"
#include "platform/vbe_blocks.h"
#include "platform/vpc/config/adapter_config.h"

namespace {

using testing_support::count_prefix;
using testing_support::TracedMachine;
using vpc::BochsVga;

struct RomCase {
  const char* name;
  std::uint16_t version;
  std::size_t direct_modes;  // direct-colour modes among 100h-1FFh
};

void PrintTo(const RomCase& c, std::ostream* os) { *os << c.name; }

const RomCase kRoms[] = {{"seavgabios", 0x0300, 66}, {"vgabios", 0x0200, 56}};

std::vector<display::Pixel32> card(std::uint32_t width, std::uint32_t height, std::uint32_t n) {
  std::vector<display::Pixel32> frame(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      frame[std::size_t{y} * width + x] =
          (((x + n) & 0xFF) << 16) | ((y & 0xFF) << 8) | ((x ^ y) & 0xFF);
    }
  }
  return frame;
}

// Where the screen differs from the frame shown unscaled with 8 bits a channel; empty if not.
std::string differs(const vpc::Image& screen, const std::vector<display::Pixel32>& frame,
                    std::uint32_t width, std::uint32_t height) {
  if (screen.width != width || screen.height != height) {
    return "screen is " + std::to_string(screen.width) + "x" + std::to_string(screen.height);
  }
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const display::Pixel32 p = frame[std::size_t{y} * width + x];
      const std::uint8_t* s = screen.pixel(x, y);
      if (s[0] != ((p >> 16) & 0xFF) || s[1] != ((p >> 8) & 0xFF) || s[2] != (p & 0xFF)) {
        return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") differs";
      }
    }
  }
  return "";
}

class RomDisplay : public ::testing::TestWithParam<RomCase> {
 protected:
  void SetUp() override {
    for (const vpc::BuiltinRom& rom : vpc::kBuiltinRoms) {
      if (rom.name == std::string_view(GetParam().name)) rom_ = &rom;
    }
    ASSERT_NE(rom_, nullptr);
    if (!std::filesystem::exists(std::string(rom_->path))) {
      GTEST_SKIP() << rom_->path << " is not installed (Debian package " << rom_->package << ")";
    }
  }
  vpc::RomAdapter adapter() const { return vpc::load_builtin_rom(*rom_); }

  const vpc::BuiltinRom* rom_ = nullptr;
};

TEST_P(RomDisplay, Opens320x200InMode140hAndFlipsPagesAtRetrace) {
  TracedMachine m(adapter());
  ASSERT_EQ(m.display().open("test", 320, 200), 1);
  EXPECT_EQ(display::portable_form(m.state().converter), &display::convert_rgb32);
  auto trace = m.take_trace();
  char version[32];
  std::snprintf(version, sizeof version, " version=%04X", GetParam().version);
  ASSERT_GE(trace.size(), 2u);
  EXPECT_TRUE(trace[1].starts_with("dpmi-0300 int=10 eax=00004F00 ") && trace[1].ends_with(version))
      << trace[1];
  EXPECT_EQ(count_prefix(trace, "int10 ax=4F02 bx=4140 cx=0000 dx=0000 -> ax=004F"), 1u);
  EXPECT_EQ(count_prefix(trace, "dpmi-0800 phys=FD000000 size=01000000 -> cf=0"), 1u);

  BochsVga& vga = m.pc().bochs_vga();
  EXPECT_EQ(vga.dispi(BochsVga::kXres), 320);
  EXPECT_EQ(vga.dispi(BochsVga::kYres), 200);
  EXPECT_EQ(vga.dispi(BochsVga::kBpp), 32);
  EXPECT_EQ(vga.dispi(BochsVga::kEnable) & 0x41, 0x41);
  for (std::uint32_t n = 1; n <= 4; ++n) {
    SCOPED_TRACE("frame " + std::to_string(n));
    const auto frame = card(320, 200, n * 37);
    ASSERT_EQ(m.update(frame.data()), std::nullopt);
    const std::string flip = n % 2 == 1 ? "dx=00C8" : "dx=0000";
    EXPECT_EQ(count_prefix(m.take_trace(), "int10 ax=4F07 bx=0080 cx=0000 " + flip + " -> ax=004F"),
              1u);
    EXPECT_EQ(vga.dispi(BochsVga::kYOffset), n % 2 == 1 ? 200 : 0);
    EXPECT_EQ(m.pc().display_device().retraces(), n);
    EXPECT_EQ(differs(m.pc().screen(), frame, 320, 200), "");
  }
  EXPECT_EQ(m.pc().refresh_rate(), 60.0);

  // Closing: the ROM's mode 03h turns the extension off; the screen is 80 x 25 text.
  m.display().close();
  EXPECT_FALSE(vga.dispi_enabled());
  EXPECT_EQ(m.pc().screen().width, 720u);
  EXPECT_EQ(m.pc().screen().height, 400u);
  EXPECT_EQ(m.pc().refresh_rate(), 70.0);
}

TEST_P(RomDisplay, TestCardsAt640x480And800x600AreExact) {
  for (const auto& [width, height] :
       {std::pair<std::uint32_t, std::uint32_t>{640, 480}, {800, 600}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    TracedMachine m(adapter());
    ASSERT_EQ(m.display().open("test", width, height), 1);
    EXPECT_EQ(display::portable_form(m.state().converter), &display::convert_rgb32);
    for (std::uint32_t n = 1; n <= 2; ++n) {
      const auto frame = card(width, height, n);
      ASSERT_EQ(m.update(frame.data()), std::nullopt);
      EXPECT_EQ(differs(m.pc().screen(), frame, width, height), "") << "frame " << n;
    }
  }
}

TEST_P(RomDisplay, CandidatesAreTheRomsDirectColourModesInOrder) {
  TracedMachine m(adapter());
  ASSERT_TRUE(m.display().probe_vbe_modes());
  // Asked directly, one mode at a time: the direct-colour modes the ROM reports.
  struct Mode {
    std::uint32_t number, width, height, bpp;
  };
  std::vector<Mode> direct;
  auto& pc = m.pc();
  const std::uint32_t buffer = pc.transfer_buffer();
  for (std::uint32_t number = 0x100; number <= 0x1FF; ++number) {
    platform::RealModeRegs regs{};
    regs.eax = 0x4F01;
    regs.ecx = number;
    regs.es = static_cast<std::uint16_t>(buffer >> 4);
    regs.edi = buffer & 0xF;
    ASSERT_FALSE(pc.simulate_real_mode_interrupt(0x10, regs));
    if ((regs.eax & 0xFFFF) != 0x004F) continue;
    platform::ModeInfoBlock info;
    std::memcpy(&info, pc.memory().span(buffer, sizeof info).data(), sizeof info);
    if (info.MemoryModel != platform::kMemoryModelDirectColor) continue;
    EXPECT_EQ(info.PhysBasePtr, vpc::VirtualPC::kRomFrameBuffer) << std::hex << number;
    direct.push_back({number, info.XResolution, info.YResolution, info.BitsPerPixel});
  }
  EXPECT_EQ(direct.size(), GetParam().direct_modes);
  // Narrower first, then lower, then deeper; equal ones in descending mode number.
  const auto rank = [](std::uint32_t bpp) {
    return bpp == 32 ? 0 : bpp == 24 ? 1 : bpp == 16 ? 2 : 3;
  };
  std::ranges::sort(direct, {}, [&](const Mode& mode) {
    return std::tuple(mode.width, mode.height, rank(mode.bpp), -static_cast<int>(mode.number));
  });
  const auto& table = m.state().candidates;
  ASSERT_EQ(table[direct.size()].sort_key, display::kTerminatorKey);
  for (std::size_t i = 0; i < direct.size(); ++i) {
    EXPECT_EQ(table[i].mode_number, direct[i].number) << "candidate " << i;
  }
}

TEST_P(RomDisplay, FallsBackToMode13hLikeTheVgaProfile) {
  // No mode is 4000 pixels high: both machines take the grey mode 13h path.
  TracedMachine rom(adapter());
  TracedMachine vga(testing_support::vga_profile());
  ASSERT_EQ(rom.display().open("test", 400, 4000), 1);
  ASSERT_EQ(vga.display().open("test", 400, 4000), 1);
  EXPECT_TRUE(display::is_vga_fallback(rom.state().converter));
  const auto frame = card(400, 4000, 3);
  ASSERT_EQ(rom.update(frame.data()), std::nullopt);
  ASSERT_EQ(vga.update(frame.data()), std::nullopt);
  const vpc::Image rom_screen = rom.pc().screen();
  const vpc::Image vga_screen = vga.pc().screen();
  EXPECT_EQ(rom_screen.width, 320u);
  EXPECT_EQ(rom_screen.height, 200u);
  EXPECT_TRUE(rom_screen.rgb == vga_screen.rgb);
  EXPECT_EQ(count_prefix(rom.take_trace(), "int10 ax=0013 "), 1u);
}

// A program that banks the window of mode 101h (640x480, 256 colours) and widens the DAC
// through the ROM's VBE 05h and 08h: its byte 100h in bank 1 is byte 10100h of video memory,
// pixel (512, 102), and an 8-bit DAC value shows as it is. The bare-PC vgacheck shows the same
// pixels under QEMU (emulators/test_pc_qemu.cpp).
TEST_P(RomDisplay, ABankedWriteAndAnEightBitDacValueShowAsWritten) {
  vpc::VirtualPC pc(adapter());
  const auto call = [&](std::uint32_t ax, std::uint32_t bx, std::uint32_t dx = 0) {
    platform::Registers r;
    r.eax = ax;
    r.ebx = bx;
    r.edx = dx;
    pc.int10(r);
    EXPECT_EQ(platform::low_word(r.eax), 0x004F) << std::hex << ax;
    return r;
  };
  call(0x4F02, 0x0101);
  call(0x4F05, 0x0000, 1);
  pc.memory().write8(0xA0100, 1);
  EXPECT_EQ(pc.bochs_vga().dispi(BochsVga::kBank), 1);
  EXPECT_EQ(pc.bochs_vga().vram()[0x10100], std::byte{1});
  EXPECT_EQ(pc.bochs_vga().vram()[0x100], std::byte{0});

  EXPECT_EQ((call(0x4F08, 0x0800).ebx >> 8) & 0xFF, 8u);
  EXPECT_NE(pc.bochs_vga().dispi(BochsVga::kEnable) & BochsVga::kDac8Bit, 0);
  pc.outb(0x3C8, 1);
  for (const std::uint8_t v : {0x80, 0x40, 0x20}) pc.outb(0x3C9, v);
  const vpc::Image screen = pc.screen();
  ASSERT_EQ(screen.width, 640u);
  EXPECT_EQ(std::vector<std::uint8_t>(screen.pixel(512, 102), screen.pixel(512, 102) + 3),
            (std::vector<std::uint8_t>{0x80, 0x40, 0x20}));
  EXPECT_EQ(std::vector<std::uint8_t>(screen.pixel(256, 0), screen.pixel(256, 0) + 3),
            (std::vector<std::uint8_t>{0, 0, 0}));
  // Back to six bits a component (VBE 08h BH = 6) on the way out.
  EXPECT_EQ((call(0x4F08, 0x0600).ebx >> 8) & 0xFF, 6u);
  EXPECT_EQ(pc.bochs_vga().dac().component_bits(), 6u);
}

// The bank moved by the program's own port writes, between ROM calls: the ROM's next call
// reaches the window where it is now. In mode 13h the 64 KiB window follows the DISPI bank
// (as QEMU's does), so the ROM's pixel (0, 0) is byte 10000h of video memory.
TEST_P(RomDisplay, TheRomReachesTheWindowWhereTheProgramMovedIt) {
  vpc::VirtualPC pc(adapter());
  platform::Registers r;
  r.eax = 0x0013;
  pc.int10(r);
  pc.io().out(BochsVga::kIndexPort, BochsVga::kBank, 2);
  pc.io().out(BochsVga::kDataPort, 1, 2);
  r = {};
  r.eax = 0x0C05;  // write pixel (0, 0), colour 5
  pc.int10(r);
  EXPECT_EQ(pc.bochs_vga().vram()[0x10000], std::byte{5});
  EXPECT_EQ(pc.bochs_vga().vram()[0], std::byte{0});
  r = {};
  r.eax = 0x0D00;  // read it back
  pc.int10(r);
  EXPECT_EQ(r.eax & 0xFF, 5u);
}

INSTANTIATE_TEST_SUITE_P(Roms, RomDisplay, ::testing::ValuesIn(kRoms),
                         [](const ::testing::TestParamInfo<RomCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
