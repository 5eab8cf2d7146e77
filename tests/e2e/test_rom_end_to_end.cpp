// The programs on the ROM adapters, as a user runs them: noise and testcard screenshots
// checked pixel by pixel, the traces of the program's VBE calls, vbeinfo's listing, the
// hardware trace, and ROMs that are missing, hang or fault.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "demo/noise.h"
#include "platform/vpc/config/adapter_config.h"
#include "tests/png_reader.h"
#include "tests/program_runs.h"

namespace {

namespace fs = std::filesystem;

using testing_support::lines_of;
using testing_support::read_file;
using testing_support::RunResult;

// 8-bit RGB of 32-bit pixels, as a mode with 8 bits a channel shows them.
std::vector<std::uint8_t> rgb_of(const std::vector<std::uint32_t>& frame) {
  std::vector<std::uint8_t> rgb;
  for (std::uint32_t p : frame)
    rgb.insert(rgb.end(), {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)});
  return rgb;
}

std::vector<std::uint32_t> noise_frame(std::uint32_t n) {
  std::vector<std::uint32_t> frame(320 * 200);
  std::uint32_t seed = demo::kInitialSeed;
  for (std::uint32_t i = 0; i < n; ++i) demo::generate_noise(frame, seed);
  return frame;
}

std::vector<std::uint32_t> card_frame(std::uint32_t width, std::uint32_t height, std::uint32_t n) {
  std::vector<std::uint32_t> frame;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      frame.push_back((((x + n) & 0xFF) << 16) | ((y & 0xFF) << 8) | ((x ^ y) & 0xFF));
    }
  }
  return frame;
}

struct RomCase {
  const char* name;  // an --adapter value
  const char* version;
  std::size_t direct_modes;
  bool pci = true;  // the ROM finds its device through PCI configuration space
};

void PrintTo(const RomCase& c, std::ostream* os) { *os << c.name; }

// The file behind an --adapter value: a built-in ROM's, or the one after "rom:".
std::string rom_path(std::string_view adapter) {
  if (adapter.starts_with(vpc::kRomPrefix)) return std::string(adapter.substr(4));
  for (const vpc::BuiltinRom& rom : vpc::kBuiltinRoms) {
    if (rom.name == adapter) return std::string(rom.path);
  }
  return "";
}

class ProgramRuns : public testing_support::ProgramRuns {
 protected:
  // A one-block ROM whose init is the given code, written to a file; with ids, a PCI data
  // structure at 40h naming vendor and device.
  std::string rom_file(const std::string& name, std::initializer_list<std::uint8_t> code,
                       std::optional<std::pair<std::uint16_t, std::uint16_t>> ids = {}) {
    std::vector<std::uint8_t> rom(512);
    rom[0] = 0x55;
    rom[1] = 0xAA;
    rom[2] = 1;
    std::copy(code.begin(), code.end(), rom.begin() + 3);
    if (ids) {
      rom[0x18] = 0x40;
      std::copy_n("PCIR", 4, rom.begin() + 0x40);
      rom[0x44] = static_cast<std::uint8_t>(ids->first);
      rom[0x45] = static_cast<std::uint8_t>(ids->first >> 8);
      rom[0x46] = static_cast<std::uint8_t>(ids->second);
      rom[0x47] = static_cast<std::uint8_t>(ids->second >> 8);
    }
    unsigned sum = 0;
    for (std::uint8_t b : rom) sum += b;
    rom[511] = static_cast<std::uint8_t>(0x100 - sum % 256);
    std::ofstream(file(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(rom.data()), 512);
    return file(name);
  }
};

class RomRuns : public ProgramRuns, public ::testing::WithParamInterface<RomCase> {
 protected:
  void SetUp() override {
    ProgramRuns::SetUp();
    const std::string path = rom_path(GetParam().name);
    if (!fs::exists(path)) GTEST_SKIP() << path << " is not installed";
  }
};

TEST_P(RomRuns, NoiseShowsFrameTwoAndTracesTheModeSetAndTheFlips) {
  const RunResult r = run("noise", {"--adapter", GetParam().name, "--display", "none", "--frames",
                                    "2", "--screenshot", file("s.png"), "--trace", file("t")});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "");
  const auto png = testing_support::read_png(file("s.png"));
  ASSERT_EQ(png.width, 320u);
  ASSERT_EQ(png.height, 200u);
  EXPECT_TRUE(png.rgb == rgb_of(noise_frame(2))) << "the screenshot is not frame 2";

  std::vector<std::string> vbe;  // the program's VBE calls that choose and show the mode
  for (const std::string& line : lines_of(read_file(file("t")))) {
    if (line.starts_with("dpmi-0300 int=10 eax=00004F00") || line.starts_with("int10 ax=4F0")) {
      vbe.push_back(line);
    }
  }
  const std::vector<std::string> expected = {
      "dpmi-0300 int=10 eax=00004F00 ecx=00000000 es=1A3C edi=00000004 -> cf=0 eax=",
      "int10 ax=4F02 bx=4140 cx=0000 dx=0000 -> ax=004F",
      "int10 ax=4F07 bx=0080 cx=0000 dx=00C8 -> ax=004F",
      "int10 ax=4F07 bx=0080 cx=0000 dx=0000 -> ax=004F",
  };
  ASSERT_EQ(vbe.size(), expected.size()) << read_file(file("t"));
  for (std::size_t i = 0; i < vbe.size(); ++i)
    EXPECT_TRUE(vbe[i].starts_with(expected[i])) << vbe[i];
  EXPECT_TRUE(vbe[0].ends_with(std::string("004F version=") + GetParam().version)) << vbe[0];
}

TEST_P(RomRuns, TestcardScreenshotsAreExact) {
  for (const auto& [width, height] :
       {std::pair<std::uint32_t, std::uint32_t>{640, 480}, {800, 600}}) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    SCOPED_TRACE(size);
    const RunResult r = run("testcard", {"--adapter", GetParam().name, "--size", size, "--display",
                                         "none", "--frames", "2", "--screenshot", file("c.png")});
    EXPECT_EQ(r.status, 1) << r.err;
    const auto png = testing_support::read_png(file("c.png"));
    ASSERT_EQ(png.width, width);
    ASSERT_EQ(png.height, height);
    EXPECT_TRUE(png.rgb == rgb_of(card_frame(width, height, 2))) << "the screenshot is not frame 2";
  }
}

TEST_P(RomRuns, VbeinfoListsTheDirectColourModesInKeyOrder) {
  const RunResult r = run("vbeinfo", {"--adapter", GetParam().name});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(std::string("controller: VbeVersion ") + GetParam().version + "h"),
            std::string::npos)
      << r.out;
  static const std::regex kRow(
      R"(^\s+([0-9A-F]{3})h\s+(\d+)x(\d+)\s+(\d+)\s+\d+\s+\d+\s+\d+\s+([0-9A-F]{8})h$)");
  std::vector<std::uint32_t> keys;
  for (const std::string& line : lines_of(r.out)) {
    std::smatch m;
    if (std::regex_match(line, m, kRow)) keys.push_back(std::stoul(m[5], nullptr, 16));
  }
  EXPECT_EQ(keys.size(), GetParam().direct_modes) << r.out;
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << r.out;
  EXPECT_NE(r.out.find("request 320x200: mode 140h, 320x200 at 32 bits, convert_rgb32"),
            std::string::npos)
      << r.out;
}

TEST_P(RomRuns, HardwareTraceAddsThePortTrafficAndDebugText) {
  const RunResult r = run("noise", {"--adapter", GetParam().name, "--display", "none", "--frames",
                                    "1", "--trace", file("t"), "--trace-hw"});
  EXPECT_EQ(r.status, 1) << r.err;
  const auto lines = lines_of(read_file(file("t")));
  const auto count = [&](const std::string& prefix) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.starts_with(prefix); });
  };
  EXPECT_GT(count("hw-out port=01CE value="), 0);
  // A PCI card's ROM finds the frame buffer through PCI; the ISA card's knows where it is.
  EXPECT_EQ(count("hw-in port=0CFC") > 0, GetParam().pci);
  EXPECT_GT(count("rom-debug port="), 0);
  EXPECT_EQ(count("rom-run entry=C000:0003 ax=0010 -> instructions="), 1);
  EXPECT_EQ(count("int10 ax=4F02 bx=4140"), 1);
  // Without --trace-hw none of it.
  run("noise",
      {"--adapter", GetParam().name, "--display", "none", "--frames", "1", "--trace", file("t")});
  for (const std::string& line : lines_of(read_file(file("t")))) {
    EXPECT_FALSE(line.starts_with("hw-") || line.starts_with("rom-")) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Roms, RomRuns,
    ::testing::Values(RomCase{"seavgabios", "0300", 66}, RomCase{"vgabios", "0200", 56},
                      // The same family's builds for the other cards with these
                      // registers, each under its own identity.
                      RomCase{"rom:/usr/share/seabios/vgabios-isavga.bin", "0300", 66, false},
                      RomCase{"rom:/usr/share/seabios/vgabios-vmware.bin", "0300", 66},
                      RomCase{"rom:/usr/share/seabios/vgabios-qxl.bin", "0300", 66},
                      RomCase{"rom:/usr/share/seabios/vgabios-virtio.bin", "0300", 66},
                      // The LGPL builds for VMware and QXL; VMware's reads BAR1 only when
                      // BAR0 is an I/O BAR.
                      RomCase{"rom:/usr/share/vgabios/vgabios.vmware.bin", "0200", 56},
                      RomCase{"rom:/usr/share/vgabios/vgabios.qxl.bin", "0200", 56}),
    [](const auto& info) {
      const fs::path path = rom_path(info.param.name);
      // The LGPL builds for other cards (vgabios.vmware) share their stems' words with
      // SeaVGABIOS's (vgabios-vmware).
      std::string name = path.stem().string();
      if (name.find('.') != std::string::npos) name = "lgpl_" + name;
      std::ranges::replace(name, '-', '_');
      std::ranges::replace(name, '.', '_');
      return name;
    });

// ROM adapters that cannot run: a usage error before anything runs, or a machine fault.
TEST_F(ProgramRuns, RomsThatCannotRunEndWithOneLineAndTheirStatus) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"missing file",
       {"--adapter", "rom:" + file("none.bin")},
       2,
       "noise: " + file("none.bin") + ": cannot read: No such file or directory"},
      {"not a ROM",
       {"--adapter", "rom:" + file("t")},
       2,
       "noise: " + file("t") + ": not an option ROM: no 55AAh signature"},
      {"hangs",
       {"--adapter", "rom:" + rom_file("hang.bin", {0xEB, 0xFE})},
       3,
       "noise: machine fault: video BIOS " + file("hang.bin") +
           ": initialisation (C000:0003): a jump to itself at C000:0003: it would never return"},
      {"faults",
       {"--adapter", "rom:" + rom_file("ud.bin", {0x0F, 0x0B})},
       3,
       "noise: machine fault: video BIOS " + file("ud.bin") +
           ": initialisation (C000:0003): invalid opcode (#UD) at C000:0003"},
      // ROMs for hardware the machine does not model, known by the device their PCI data
      // structure names, or, without one, by the ports they program.
      {"unknown PCI device",
       {"--adapter", "rom:" + rom_file("pci.bin", {0xCB}, {{0xABCD, 0x1234}})},
       2,
       "noise: " + file("pci.bin") +
           ": the ROM is for the PCI device ABCD:1234, which the virtual PC does not model (it "
           "models the Bochs VGA's registers)"},
      {"firmware configuration ports",
       {"--adapter", "rom:" + rom_file("fwcfg.bin", {0xBA, 0x10, 0x05, 0xEE, 0xCB})},
       2,
       "noise: video BIOS " + file("fwcfg.bin") +
           ": initialisation (C000:0003): the ROM programs QEMU's firmware configuration "
           "device at ports 510h-51Bh (the set-up of a RAM frame buffer, ramfb); the virtual PC "
           "does not model it"},
      {"no INT 10h handler",
       {"--adapter", "rom:" + rom_file("quiet.bin", {0xCB})},
       2,
       "noise: video BIOS " + file("quiet.bin") +
           ": initialisation (C000:0003): the ROM set no INT 10h handler: it found none of the "
           "hardware it drives on the virtual PC"},
      {"--trace-hw without --trace",
       {"--trace-hw"},
       2,
       "noise: --trace-hw: needs --trace, to say where the lines go"},
  };
  std::ofstream(file("t")) << "not a ROM";
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // The family's ROMs for other hardware, where the package put them.
  const std::pair<const char*, const char*> unmodelled[] = {
      {"vgabios-cirrus.bin", "the Cirrus Logic GD5446 (PCI 1013:00B8)"},
      {"vgabios-ati.bin", "the ATI Radeon RV100 (PCI 1002:5159)"},
      {"vgabios-ramfb.bin", "QEMU's firmware configuration device"},
      // The Bochs display without VGA ports: the PCI identity of the Bochs VGA, its registers
      // in memory the virtual PC does not give it.
      {"vgabios-bochs-display.bin", "the ROM set no INT 10h handler"},
  };
  for (const auto& [rom, device] : unmodelled) {
    const std::string path = std::string("/usr/share/seabios/") + rom;
    if (!fs::exists(path)) continue;
    all.push_back({rom, {"--adapter", "rom:" + path}, 2, device});
  }
  for (const Case& c : all) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--display", "none", "--frames", "1"});
    const RunResult r = run("noise", arguments);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
    if (c.message.starts_with("noise: ")) {
      EXPECT_EQ(r.err, c.message + "\n");
    } else {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
  }
}

}  // namespace
