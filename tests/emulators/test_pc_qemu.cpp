// The bare-PC programs booted under QEMU on SeaBIOS, on each of QEMU's VGA models: the
// screendump after frame N against the frame this test computes, placed as the display layer
// places it in the mode it should choose, and against the virtual PC's screenshot of the same
// program on the same video BIOS ROM where the virtual PC has that adapter. Then the runner's
// own paths: a guest that hangs, faults, resets or ends with a status of its choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pc_screens.h"
#include "program_runs.h"

namespace {

using testing_support::PngFile;
using testing_support::read_png;
using namespace pc_screens;

const std::string kRunner = std::string(TEST_SOURCE_DIR) + "/scripts/qemu-run";
// The LGPL VGA BIOS, which the virtual PC runs as its vgabios adapter.
constexpr const char* kLgplRom = "/usr/share/vgabios/vgabios.bin";
// Its build for VMware's card, which takes the frame buffer from BAR1 when BAR0 holds ports.
constexpr const char* kLgplVmwareRom = "/usr/share/vgabios/vgabios.vmware.bin";
constexpr const char* kLgplVmwareAdapter = "rom:/usr/share/vgabios/vgabios.vmware.bin";

std::string pc_image(const std::string& program) {
  return std::string(TEST_PC_DIR) + "/" + program + ".elf";
}

struct ScreenCase {
  const char* name;
  const char* program;  // noise or testcard
  const char* vga;      // the runner's --vga
  const char* rom;      // the runner's --rom, empty for QEMU's own video BIOS
  Size frame;           // testcard's --size; noise's frame is 320 x 200
  std::uint32_t frames;
  // The mode the display layer should set: its resolution, in which the image is centred
  // and which each page fills, and its pixels.
  Size mode;
  Pixels pixels;
  Size screen;              // what QEMU's screendump covers
  const char* vpc_adapter;  // the virtual PC's adapter with the same ROM; empty for none
  // The built-in profile captured from this model with QEMU's own video BIOS; empty for none
  const char* captured;
  // 1 where a second page does not fit the video memory the BIOS reports
  std::uint32_t pages = 2;
};

// QEMU's VGA models, per the ModeInfoBlocks their video BIOSes give: std, isa, vmware, qxl and
// virtio offer 320x200x32; bochs-display has it too, with a pitch of 5120 and a screen of
// 1280x800 that shows both pages at once (at 640x480 its 62 x 64 KiB hold one page); cirrus has no
// 320x200 direct-colour mode, so its first larger one, 640x480x24, with the image centred, and at
// 1280x1024 only 16 bits. The largest std mode is 3840x2160, so a frame 4096 pixels wide fits none
// and ends in mode 13h, which QEMU shows as 640x400. SeaVGABIOS's cirrus build gets even frames
// only: after its VBE 07h with DX = 480 in 640x480x24, QEMU shows page 1 from byte 1183744 instead
// of 921600, 40000h bytes further on (the ROM sets CR1B bit 3 for a start of 38400h double words);
// the LGPL VGABIOS's cirrus build sets the same page right.
// clang-format off
const ScreenCase kScreenCases[] = {
  {"std_noise", "noise", "std", "", {320, 200}, 3, {320, 200}, Pixels::rgb888, {320, 200}, "seavgabios", "qemu-std"},
  {"std_lgpl_rom_noise", "noise", "std", kLgplRom, {320, 200}, 2, {320, 200}, Pixels::rgb888, {320, 200}, "vgabios", ""},
  {"bochs_display_noise", "noise", "bochs-display", "", {320, 200}, 2, {320, 200}, Pixels::rgb888, {1280, 800}, "", "qemu-bochs-display"},
  {"cirrus_noise", "noise", "cirrus", "", {320, 200}, 2, {640, 480}, Pixels::rgb888, {640, 480}, "", "qemu-cirrus"},
  {"cirrus_lgpl_rom_noise", "noise", "cirrus", "/usr/share/vgabios/vgabios.cirrus.bin", {320, 200}, 3, {640, 480}, Pixels::rgb888, {640, 480}, "", ""},
  {"isa_noise", "noise", "isa", "", {320, 200}, 3, {320, 200}, Pixels::rgb888, {320, 200}, "seavgabios-isa", ""},
  {"vmware_noise", "noise", "vmware", "", {320, 200}, 3, {320, 200}, Pixels::rgb888, {320, 200}, "seavgabios-vmware", "qemu-vmware"},
  {"vmware_lgpl_rom_noise", "noise", "vmware", kLgplVmwareRom, {320, 200}, 3, {320, 200}, Pixels::rgb888, {320, 200}, kLgplVmwareAdapter, ""},
  {"qxl_lgpl_rom_noise", "noise", "qxl", "/usr/share/vgabios/vgabios.qxl.bin", {320, 200}, 3, {320, 200}, Pixels::rgb888, {320, 200}, "rom:/usr/share/vgabios/vgabios.qxl.bin", ""},
  {"qxl_noise", "noise", "qxl", "", {320, 200}, 2, {320, 200}, Pixels::rgb888, {320, 200}, "seavgabios-qxl", "qemu-qxl"},
  {"virtio_noise", "noise", "virtio", "", {320, 200}, 3, {320, 200}, Pixels::rgb888, {320, 200}, "seavgabios-virtio", "qemu-virtio"},
  {"std_testcard_640x480", "testcard", "std", "", {640, 480}, 2, {640, 480}, Pixels::rgb888, {640, 480}, "seavgabios", "qemu-std"},
  {"std_testcard_800x600", "testcard", "std", "", {800, 600}, 3, {800, 600}, Pixels::rgb888, {800, 600}, "seavgabios", "qemu-std"},
  {"std_lgpl_rom_testcard_800x600", "testcard", "std", kLgplRom, {800, 600}, 2, {800, 600}, Pixels::rgb888, {800, 600}, "vgabios", ""},
  {"bochs_display_testcard_640x480", "testcard", "bochs-display", "", {640, 480}, 3, {640, 480}, Pixels::rgb888, {1280, 800}, "", "qemu-bochs-display", 1},
  {"cirrus_testcard_1280x1024_16_bits", "testcard", "cirrus", "", {1280, 1024}, 2, {1280, 1024}, Pixels::rgb565, {1280, 1024}, "", "qemu-cirrus"},
  {"std_mode_13h_fallback", "testcard", "std", "", {4096, 64}, 2, {320, 200}, Pixels::dac, {640, 400}, "seavgabios", "qemu-std"},
  // Frames 2 and 3 of both programs on every captured adapter, where the rows above have not
  // (SeaVGABIOS's cirrus shows page 1 wrong, above, so only frame 2 there; bochs-display shows
  // video memory from its start whatever VBE 07h asks, so noise's frame 3 there, on page 1,
  // shows frame 2 where the virtual PC shows frame 3).
  {"std_noise_frame_2", "noise", "std", "", {320, 200}, 2, {320, 200}, Pixels::rgb888, {320, 200}, "", "qemu-std"},
  {"std_testcard_640x480_frame_3", "testcard", "std", "", {640, 480}, 3, {640, 480}, Pixels::rgb888, {640, 480}, "", "qemu-std"},
  {"cirrus_testcard_640x480", "testcard", "cirrus", "", {640, 480}, 2, {640, 480}, Pixels::rgb888, {640, 480}, "", "qemu-cirrus"},
  {"vmware_noise_frame_2", "noise", "vmware", "", {320, 200}, 2, {320, 200}, Pixels::rgb888, {320, 200}, "", "qemu-vmware"},
  {"vmware_testcard_640x480", "testcard", "vmware", "", {640, 480}, 2, {640, 480}, Pixels::rgb888, {640, 480}, "", "qemu-vmware"},
  {"vmware_testcard_640x480_frame_3", "testcard", "vmware", "", {640, 480}, 3, {640, 480}, Pixels::rgb888, {640, 480}, "", "qemu-vmware"},
  {"qxl_noise_frame_3", "noise", "qxl", "", {320, 200}, 3, {320, 200}, Pixels::rgb888, {320, 200}, "", "qemu-qxl"},
  {"qxl_testcard_640x480", "testcard", "qxl", "", {640, 480}, 2, {640, 480}, Pixels::rgb888, {640, 480}, "", "qemu-qxl"},
  {"qxl_testcard_640x480_frame_3", "testcard", "qxl", "", {640, 480}, 3, {640, 480}, Pixels::rgb888, {640, 480}, "", "qemu-qxl"},
  {"virtio_noise_frame_2", "noise", "virtio", "", {320, 200}, 2, {320, 200}, Pixels::rgb888, {320, 200}, "", "qemu-virtio"},
  {"virtio_testcard_640x480", "testcard", "virtio", "", {640, 480}, 2, {640, 480}, Pixels::rgb888, {640, 480}, "", "qemu-virtio"},
  {"virtio_testcard_640x480_frame_3", "testcard", "virtio", "", {640, 480}, 3, {640, 480}, Pixels::rgb888, {640, 480}, "", "qemu-virtio"},
  {"bochs_display_testcard_640x480_frame_2", "testcard", "bochs-display", "", {640, 480}, 2, {640, 480}, Pixels::rgb888, {1280, 800}, "", "qemu-bochs-display", 1},
};
// clang-format on

void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.name; }

// Cirrus at 1280x1024 has no room for a second page either; it runs an even number of frames,
// which ends on page 0 either way.
pc_screens::ScreenModel model_of(const ScreenCase& c) {
  return {c.program, c.frame, c.frames, c.mode, c.pages, c.pixels};
}

class PcUnderQemu : public testing_support::ProgramRuns,
                    public ::testing::WithParamInterface<ScreenCase> {};

std::vector<std::string> size_option(const ScreenCase& c) {
  if (std::string(c.program) != "testcard") return {};
  return {"--size", std::to_string(c.frame.width) + "x" + std::to_string(c.frame.height)};
}

TEST_P(PcUnderQemu, TheScreendumpAfterFrameNIsTheComputedFrame) {
  const ScreenCase& c = GetParam();
  const std::string dump = file("qemu.png");
  std::vector<std::string> arguments{"--vga",        c.vga, "--frames", std::to_string(c.frames),
                                     "--screenshot", dump};
  if (*c.rom != 0) arguments.insert(arguments.end(), {"--rom", c.rom});
  arguments.push_back(pc_image(c.program));
  for (const std::string& a : size_option(c)) arguments.push_back(a);

  const auto qemu_run = run_file(kRunner, arguments);
  // The key press ends the run through display_update.
  ASSERT_EQ(qemu_run.status, 1) << qemu_run.err;
  EXPECT_EQ(qemu_run.err, "");
  const PngFile screen = read_png(dump);
  EXPECT_TRUE(screen.stored_as_rgb8);
  ASSERT_EQ(screen.width, c.screen.width);
  ASSERT_EQ(screen.height, c.screen.height);
  const Differences computed = against_computed(model_of(c), screen);
  EXPECT_EQ(computed.count, 0u) << computed;

  // The virtual PC on the same ROM, and on the profile captured from this model: the same
  // screen. Its screenshot is at the mode's resolution; QEMU's may scan each pixel of it
  // several times (mode 13h: 2 x 2), or, on bochs-display, show more around it. The two widen a
  // DAC entry's 6 bits to 8 differently.
  for (const char* adapter : {c.vpc_adapter, c.captured}) {
    if (*adapter == 0) continue;
    SCOPED_TRACE(adapter);
    const std::string shot = file(adapter == c.captured ? "captured.png" : "vpc.png");
    std::vector<std::string> vpc_arguments{"--adapter",    adapter,    "--display",
                                           "none",         "--frames", std::to_string(c.frames),
                                           "--screenshot", shot};
    for (const std::string& a : size_option(c)) vpc_arguments.push_back(a);
    const auto vpc_run = run(c.program, vpc_arguments);
    ASSERT_EQ(vpc_run.status, 1) << vpc_run.err;
    const PngFile vpc = read_png(shot);
    ASSERT_EQ(vpc.width, c.mode.width);
    ASSERT_EQ(vpc.height, c.mode.height);
    const Differences compared =
        std::string(c.vga) == "bochs-display"
            ? against_screenshot_top_left("QEMU against the virtual PC at", c.pixels, screen, vpc)
            : against_screenshot("QEMU against the virtual PC at", c.pixels, screen, vpc);
    EXPECT_EQ(compared.count, 0u) << compared;
  }
}

INSTANTIATE_TEST_SUITE_P(Models, PcUnderQemu, ::testing::ValuesIn(kScreenCases),
                         [](const auto& info) { return "qemu_" + std::string(info.param.name); });

// A banked window and an 8-bit DAC, as a user's program sets them (tests/pc_programs/
// vgacheck.cpp), in mode 101h on each ROM: QEMU's screendump and the virtual PC's screenshot of
// the same program on the same ROM are the same picture, the pixels the program drew where it
// drew them and nothing else. 3Fh in a 6-bit DAC is FFh on both; 80h in an 8-bit one is 80h.
struct VgaCase {
  const char* name;
  const char* act;
  const char* rom;          // the runner's --rom, empty for QEMU's own (SeaVGABIOS)
  const char* vpc_adapter;  // the virtual PC's adapter with that ROM
  struct Pixel {
    std::uint32_t x, y;
    std::uint8_t rgb[3];
  };
  std::vector<Pixel> pixels;  // every pixel that is not black
};

std::vector<VgaCase::Pixel> dac_row() {
  std::vector<VgaCase::Pixel> row;
  for (std::uint32_t x = 0; x < 16; ++x) row.push_back({x, 0, {0x80, 0x40, 0x20}});
  return row;
}

// Byte 100h of bank 0 is pixel (256, 0); byte 100h of bank 1, 10100h of the screen, (512, 102).
const std::vector<VgaCase::Pixel> kBankPixels = {{256, 0, {0xFF, 0, 0}}, {512, 102, {0, 0xFF, 0}}};

const VgaCase kVgaCases[] = {
    {"bank", "bank", "", "seavgabios", kBankPixels},
    {"lgpl_rom_bank", "bank", kLgplRom, "vgabios", kBankPixels},
    {"dac", "dac", "", "seavgabios", dac_row()},
    {"lgpl_rom_dac", "dac", kLgplRom, "vgabios", dac_row()},
};

void PrintTo(const VgaCase& c, std::ostream* out) { *out << c.name; }

// Where the screen is not black only at the pixels given, with their colours; empty if so.
std::string drawn_only(const PngFile& screen, const std::vector<VgaCase::Pixel>& pixels) {
  if (screen.width != 640 || screen.height != 480) {
    return "the screen is " + std::to_string(screen.width) + "x" + std::to_string(screen.height);
  }
  std::vector<std::uint8_t> expected(screen.rgb.size(), 0);
  for (const VgaCase::Pixel& p : pixels) {
    std::copy(p.rgb, p.rgb + 3, expected.begin() + (std::size_t{p.y} * 640 + p.x) * 3);
  }
  for (std::size_t i = 0; i < expected.size(); i += 3) {
    if (!std::equal(expected.begin() + i, expected.begin() + i + 3, screen.rgb.begin() + i)) {
      char text[96];
      std::snprintf(text, sizeof text, "pixel (%zu, %zu) is %02X %02X %02X", i / 3 % 640,
                    i / 3 / 640, screen.rgb[i], screen.rgb[i + 1], screen.rgb[i + 2]);
      return text;
    }
  }
  return "";
}

class VgaUnderQemu : public testing_support::ProgramRuns,
                     public ::testing::WithParamInterface<VgaCase> {};

TEST_P(VgaUnderQemu, ShowsWhatTheVirtualPcShows) {
  const VgaCase& c = GetParam();
  const std::string dump = file("qemu.png");
  std::vector<std::string> arguments{"--frames", "2", "--screenshot", dump};
  if (*c.rom != 0) arguments.insert(arguments.end(), {"--rom", c.rom});
  arguments.insert(arguments.end(), {pc_image("vgacheck"), "--act", c.act});
  const auto qemu_run = run_file(kRunner, arguments);
  ASSERT_EQ(qemu_run.status, 1) << qemu_run.err;
  EXPECT_EQ(qemu_run.err, "");
  EXPECT_EQ(drawn_only(read_png(dump), c.pixels), "") << "QEMU";

  const std::string shot = file("vpc.png");
  const auto vpc_run = run("vgacheck", {"--adapter", c.vpc_adapter, "--display", "none", "--frames",
                                        "2", "--screenshot", shot, "--act", c.act});
  ASSERT_EQ(vpc_run.status, 1) << vpc_run.err;
  EXPECT_EQ(drawn_only(read_png(shot), c.pixels), "") << "the virtual PC";
}

INSTANTIATE_TEST_SUITE_P(Vga, VgaUnderQemu, ::testing::ValuesIn(kVgaCases),
                         [](const auto& info) { return "qemu_" + std::string(info.param.name); });

// The runner's ends other than the key press, each with a message, and with the program's status
// or 3. The message says which end it was (a time limit that ended a run that should not hang
// says so), so no case depends on how fast the machine is; where the time limit is not what is
// tested it is a minute, a net for a runner that hangs.
struct EndCase {
  const char* name;
  std::vector<std::string> arguments;  // the runner's, image included
  int status;
  const char* message;  // expected in standard error
};

const EndCase kEndCases[] = {
    {"hang",
     {"--timeout", "2", pc_image("misbehave"), "--act", "hang"},
     3,
     "qemu-run: timeout: the run did not end within 2 s (--timeout); QEMU was stopped"},
    {"hang_before_the_frames",
     {"--timeout", "2", "--frames", "3", pc_image("misbehave"), "--act", "hang"},
     3,
     "timeout: frame 3 was not presented within 2 s (--timeout)"},
    {"processor_exception",
     {"--timeout", "60", pc_image("misbehave"), "--act", "exception"},
     3,
     "misbehave: processor exception 06h (error code 0000h) at 0008:"},
    {"triple_fault",
     {"--timeout", "60", pc_image("misbehave"), "--act", "reset"},
     3,
     "qemu-run: the guest reset the machine"},
    // isa-debug-exit carries 7 bits of the status; the debug port's line carries all 8.
    {"status_5", {"--timeout", "60", pc_image("misbehave"), "--act", "exit-5"}, 5, ""},
    {"status_200", {"--timeout", "60", pc_image("misbehave"), "--act", "exit-200"}, 200, ""},
    {"status_0", {"--timeout", "60", pc_image("misbehave"), "--act", "exit-0"}, 0, ""},
    {"bad_program_option",
     {"--timeout", "60", pc_image("testcard"), "--size", "64"},
     2,
     "testcard: --size: expected WxH, each at most 65535 and at most 2097152 (2 Mi) pixels in "
     "all, got '64'"},
    {"bad_frames_on_the_command_line",
     {"--timeout", "60", pc_image("noise"), "--frames", "x"},
     2,
     "noise: --frames: expected a number of frames, got 'x'"},
    {"no_image", {"--frames", "1", "/nonexistent/noise.elf"}, 2, "no such file"},
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class PcRunnerEnds : public testing_support::ProgramRuns,
                     public ::testing::WithParamInterface<EndCase> {};

TEST_P(PcRunnerEnds, EndsWithTheStatusAndSaysWhy) {
  const EndCase& c = GetParam();
  const auto run = run_file(kRunner, c.arguments);
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Guests, PcRunnerEnds, ::testing::ValuesIn(kEndCases),
                         [](const auto& info) { return "qemu_" + std::string(info.param.name); });

}  // namespace
