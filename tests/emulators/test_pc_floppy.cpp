// The bare-PC programs' boot floppies: the loader's hand-over on QEMU, Bochs and DOSBox (a
// kernel of its own reports what it was given), the screens of noise and testcard under Bochs
// (its BIOS, the LGPL VGABIOS, its VBE device) and DOSBox (its BIOS and VBE on an S3, VBE 1.2,
// no linear frame buffer) against the frames this test computes, the runners' other ends, and
// the image itself: an empty FAT12 volume, and the builder's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pc_screens.h"
#include "program_runs.h"

namespace {

using testing_support::PngFile;
using testing_support::read_png;
using namespace pc_screens;

std::string script(const std::string& name) {
  return std::string(TEST_SOURCE_DIR) + "/scripts/" + name;
}

std::string floppy(const std::string& program) {
  return std::string(TEST_PC_DIR) + "/" + program + ".img";
}

// ---------------------------------------------------------------------------------------------
// The hand-over: the kernel's one line of "key=value" fields, its strings quoted.

std::map<std::string, std::string> report_fields(const std::string& text) {
  std::map<std::string, std::string> fields;
  const std::size_t start = text.find("magic=");
  if (start == std::string::npos) return fields;
  std::string line = text.substr(start, text.find('\n', start) - start);
  std::size_t i = 0;
  while (i < line.size()) {
    const std::size_t equals = line.find('=', i);
    if (equals == std::string::npos) break;
    const std::string key = line.substr(i, equals - i);
    std::size_t end;
    std::string value;
    if (line[equals + 1] == '"') {
      end = line.find('"', equals + 2);
      value = line.substr(equals + 2, end - equals - 2);
      ++end;
    } else {
      end = line.find(' ', equals);
      if (end == std::string::npos) end = line.size();
      value = line.substr(equals + 1, end - equals - 1);
    }
    fields[key] = value;
    i = end + 1;
  }
  return fields;
}

struct HandoverCase {
  const char* name;
  const char* runner;
  std::vector<std::string> options;  // the runner's, besides --memory
  std::uint32_t memory_mib;          // the runner's --memory
  bool memory_map;                   // the BIOS answers INT 15h E820h
  const char* device;                // the boot drive, no partition
};

// QEMU (SeaBIOS) and Bochs give a memory map; DOSBox's BIOS has no E820h. Written to a USB
// stick, the image boots as a hard disk, read through the BIOS's INT 13h extensions.
const HandoverCase kHandoverCases[] = {
    {"qemu", "qemu-run", {}, 64, true, "00FFFFFF"},
    {"qemu_usb_stick", "qemu-run", {"--usb-stick"}, 64, true, "80FFFFFF"},
    {"bochs", "bochs-run", {}, 32, true, "00FFFFFF"},
    {"dosbox", "dosbox-run", {}, 32, false, "00FFFFFF"},
};

void PrintTo(const HandoverCase& c, std::ostream* out) { *out << c.name; }

class FloppyLoader : public testing_support::ProgramRuns,
                     public ::testing::WithParamInterface<HandoverCase> {};

TEST_P(FloppyLoader, HandsOverAsAMultibootLoader) {
  const HandoverCase& c = GetParam();
  std::vector<std::string> arguments = c.options;
  arguments.insert(arguments.end(), {"--timeout", "60", "--memory", std::to_string(c.memory_mib),
                                     floppy("handover"), "hello", "world"});
  const auto run = run_file(script(c.runner), arguments);
  ASSERT_EQ(run.status, 0) << run.err;
  auto fields = report_fields(run.err);
  ASSERT_FALSE(fields.empty()) << run.err;
  EXPECT_EQ(fields["magic"], "2BADB002");
  // Memory sizes, boot device, command line, loader name; the map where the BIOS has one.
  const std::uint32_t flags = std::stoul(fields["flags"], nullptr, 16);
  EXPECT_EQ(flags, 0x207u | (c.memory_map ? 0x40u : 0u)) << fields["flags"];
  EXPECT_EQ(fields.count("map"), c.memory_map ? 1u : 0u);
  if (c.memory_map) {
    EXPECT_GT(std::stoul(fields["map"]), 1u);
  }
  // 639 or 640 KiB below 1 MiB; above it, what the machine has up to the BIOS's own tables.
  EXPECT_GE(std::stoul(fields["lower"]), 639u);
  EXPECT_LE(std::stoul(fields["lower"]), 640u);
  const std::uint32_t upper = std::stoul(fields["upper"]);
  EXPECT_LE(upper, (c.memory_mib - 1) * 1024);
  EXPECT_GE(upper, (c.memory_mib - 1) * 1024 - 1024);
  EXPECT_EQ(fields["device"], c.device);
  EXPECT_EQ(fields["cmdline"], "handover.elf hello world");
  EXPECT_EQ(fields["loader"], "noise floppy loader");
  // 160 KiB of data across tracks, heads and 64 KiB windows; .bss zeroed; interrupts off;
  // protected mode without paging; A20 on; the block on the first 4 KiB boundary after .bss.
  EXPECT_EQ(fields["data"], "ok");
  EXPECT_EQ(fields["bss"], "ok");
  EXPECT_EQ(fields["if"], "0");
  EXPECT_EQ(fields["cr0"], "00000001");
  EXPECT_EQ(fields["a20"], "1");
  EXPECT_EQ(fields["info-above"], "1");
}

INSTANTIATE_TEST_SUITE_P(Emulators, FloppyLoader, ::testing::ValuesIn(kHandoverCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Screens.

struct FloppyScreenCase {
  const char* name;
  const char* runner;
  std::vector<std::string> runner_options;  // besides --frames and --screenshot
  ScreenModel model;
  Size screen;              // what the runner's screenshot covers
  const char* vpc_adapter;  // the virtual PC's adapter with the same video BIOS; empty for none
  const char* captured;     // the built-in profile captured from this machine; empty for none
};

// The same floppies under QEMU (-vga std, as its tests of the ELF images have it), from drive A
// and as a USB stick. Bochs (16 MiB of video memory) offers 320x200x32 and 640x480x32 with
// room for two pages; a frame 4096 pixels wide fits none of its modes, so mode 13h, which its
// window shows scanned 2 x 2. Its Cirrus (4 MiB), on the LGPL VGABIOS's Cirrus build, has no
// 320x200 direct-colour mode: noise is centred in 640x480, and frame 3 is on page 1. DOSBox's S3 (2
// MiB) has 320x200x32 (mode 10Fh) with two pages, 640x480x32 with one; at VBE 1.2 (vesa_oldvbe) and
// without a linear frame buffer (vesa_nolfb) the display layer falls back to mode 13h, whose DAC
// entries DOSBox widens to 8 bits as the virtual PC does.
// clang-format off
const FloppyScreenCase kScreenCases[] = {
  {"qemu_noise", "qemu-run", {}, {"noise", {320, 200}, 3, {320, 200}, 2, Pixels::rgb888}, {320, 200}, "", "qemu-std"},
  {"qemu_usb_stick_testcard_640x480", "qemu-run", {"--usb-stick"}, {"testcard", {640, 480}, 3, {640, 480}, 2, Pixels::rgb888}, {640, 480}, "", "qemu-std"},
  {"bochs_noise", "bochs-run", {}, {"noise", {320, 200}, 3, {320, 200}, 2, Pixels::rgb888}, {320, 200}, "vgabios", "bochs-vbe"},
  {"bochs_testcard_320x200", "bochs-run", {}, {"testcard", {320, 200}, 2, {320, 200}, 2, Pixels::rgb888}, {320, 200}, "vgabios", "bochs-vbe"},
  {"bochs_testcard_640x480", "bochs-run", {}, {"testcard", {640, 480}, 3, {640, 480}, 2, Pixels::rgb888}, {640, 480}, "vgabios", "bochs-vbe"},
  {"bochs_cirrus_noise_page_1", "bochs-run", {"--vga", "cirrus"}, {"noise", {320, 200}, 3, {640, 480}, 2, Pixels::rgb888}, {640, 480}, "", "bochs-cirrus"},
  {"bochs_cirrus_testcard_640x480", "bochs-run", {"--vga", "cirrus"}, {"testcard", {640, 480}, 2, {640, 480}, 2, Pixels::rgb888}, {640, 480}, "", "bochs-cirrus"},
  {"bochs_mode_13h_fallback", "bochs-run", {}, {"testcard", {4096, 64}, 2, {320, 200}, 1, Pixels::dac}, {640, 400}, "vgabios", "bochs-vbe"},
  {"dosbox_noise", "dosbox-run", {}, {"noise", {320, 200}, 3, {320, 200}, 2, Pixels::rgb888}, {320, 200}, "", "dosbox-svga-s3"},
  {"dosbox_testcard_320x200", "dosbox-run", {}, {"testcard", {320, 200}, 2, {320, 200}, 2, Pixels::rgb888}, {320, 200}, "", "dosbox-svga-s3"},
  {"dosbox_testcard_640x480", "dosbox-run", {}, {"testcard", {640, 480}, 3, {640, 480}, 1, Pixels::rgb888}, {640, 480}, "", "dosbox-svga-s3"},
  {"dosbox_vbe_1_2_noise", "dosbox-run", {"--machine", "vesa_oldvbe"}, {"noise", {320, 200}, 3, {320, 200}, 1, Pixels::dac_widened}, {320, 200}, "", "dosbox-vesa-oldvbe"},
  {"dosbox_vbe_1_2_testcard_640x480", "dosbox-run", {"--machine", "vesa_oldvbe"}, {"testcard", {640, 480}, 2, {320, 200}, 1, Pixels::dac_widened}, {320, 200}, "", "dosbox-vesa-oldvbe"},
  {"dosbox_no_lfb_noise", "dosbox-run", {"--machine", "vesa_nolfb"}, {"noise", {320, 200}, 2, {320, 200}, 1, Pixels::dac_widened}, {320, 200}, "", "dosbox-vesa-nolfb"},
  {"dosbox_no_lfb_testcard_640x480", "dosbox-run", {"--machine", "vesa_nolfb"}, {"testcard", {640, 480}, 3, {320, 200}, 1, Pixels::dac_widened}, {320, 200}, "", "dosbox-vesa-nolfb"},
  // Frames 2 and 3 of both programs on every captured machine, where the rows above have not.
  {"bochs_noise_frame_2", "bochs-run", {}, {"noise", {320, 200}, 2, {320, 200}, 2, Pixels::rgb888}, {320, 200}, "", "bochs-vbe"},
  {"bochs_testcard_640x480_frame_2", "bochs-run", {}, {"testcard", {640, 480}, 2, {640, 480}, 2, Pixels::rgb888}, {640, 480}, "", "bochs-vbe"},
  {"bochs_cirrus_noise", "bochs-run", {"--vga", "cirrus"}, {"noise", {320, 200}, 2, {640, 480}, 2, Pixels::rgb888}, {640, 480}, "", "bochs-cirrus"},
  {"bochs_cirrus_testcard_640x480_frame_3", "bochs-run", {"--vga", "cirrus"}, {"testcard", {640, 480}, 3, {640, 480}, 2, Pixels::rgb888}, {640, 480}, "", "bochs-cirrus"},
  {"dosbox_noise_frame_2", "dosbox-run", {}, {"noise", {320, 200}, 2, {320, 200}, 2, Pixels::rgb888}, {320, 200}, "", "dosbox-svga-s3"},
  {"dosbox_testcard_640x480_frame_2", "dosbox-run", {}, {"testcard", {640, 480}, 2, {640, 480}, 1, Pixels::rgb888}, {640, 480}, "", "dosbox-svga-s3"},
  {"dosbox_vbe_1_2_noise_frame_2", "dosbox-run", {"--machine", "vesa_oldvbe"}, {"noise", {320, 200}, 2, {320, 200}, 1, Pixels::dac_widened}, {320, 200}, "", "dosbox-vesa-oldvbe"},
  {"dosbox_vbe_1_2_testcard_640x480_frame_3", "dosbox-run", {"--machine", "vesa_oldvbe"}, {"testcard", {640, 480}, 3, {320, 200}, 1, Pixels::dac_widened}, {320, 200}, "", "dosbox-vesa-oldvbe"},
  {"dosbox_no_lfb_noise_frame_3", "dosbox-run", {"--machine", "vesa_nolfb"}, {"noise", {320, 200}, 3, {320, 200}, 1, Pixels::dac_widened}, {320, 200}, "", "dosbox-vesa-nolfb"},
  {"dosbox_no_lfb_testcard_640x480_frame_2", "dosbox-run", {"--machine", "vesa_nolfb"}, {"testcard", {640, 480}, 2, {320, 200}, 1, Pixels::dac_widened}, {320, 200}, "", "dosbox-vesa-nolfb"},
};
// clang-format on

void PrintTo(const FloppyScreenCase& c, std::ostream* out) { *out << c.name; }

class FloppyScreens : public testing_support::ProgramRuns,
                      public ::testing::WithParamInterface<FloppyScreenCase> {};

TEST_P(FloppyScreens, TheScreenAfterFrameNIsTheComputedFrame) {
  const FloppyScreenCase& c = GetParam();
  const std::string shot = file("screen.png");
  std::vector<std::string> arguments = c.runner_options;
  arguments.insert(arguments.end(), {"--frames", std::to_string(c.model.frames), "--screenshot",
                                     shot, floppy(c.model.program)});
  if (c.model.program == "testcard") {
    arguments.insert(arguments.end(), {"--size", std::to_string(c.model.frame.width) + "x" +
                                                     std::to_string(c.model.frame.height)});
  }
  const auto emulator = run_file(script(c.runner), arguments);
  // The key press ends the run through display_update.
  ASSERT_EQ(emulator.status, 1) << emulator.err;
  EXPECT_EQ(emulator.err, "");
  const PngFile screen = read_png(shot);
  ASSERT_EQ(screen.width, c.screen.width);
  ASSERT_EQ(screen.height, c.screen.height);
  const Differences computed = against_computed(c.model, screen);
  EXPECT_EQ(computed.count, 0u) << computed << "\n(screenshot " << shot << ")";

  // The virtual PC on the same video BIOS ROM (its model of the Bochs VGA device), and on the
  // profile captured from this machine: the same screen.
  for (const char* adapter : {c.vpc_adapter, c.captured}) {
    if (*adapter == 0) continue;
    SCOPED_TRACE(adapter);
    const std::string vpc_shot = file(adapter == c.captured ? "captured.png" : "vpc.png");
    std::vector<std::string> vpc_arguments{
        "--adapter",    adapter, "--display", "none", "--frames", std::to_string(c.model.frames),
        "--screenshot", vpc_shot};
    if (c.model.program == "testcard") {
      vpc_arguments.insert(vpc_arguments.end(),
                           {"--size", std::to_string(c.model.frame.width) + "x" +
                                          std::to_string(c.model.frame.height)});
    }
    const auto vpc_run = run(c.model.program, vpc_arguments);
    ASSERT_EQ(vpc_run.status, 1) << vpc_run.err;
    const PngFile vpc = read_png(vpc_shot);
    ASSERT_EQ(vpc.width, c.model.mode.width);
    ASSERT_EQ(vpc.height, c.model.mode.height);
    const Differences compared =
        against_screenshot("the emulator against the virtual PC at", c.model.pixels, screen, vpc);
    EXPECT_EQ(compared.count, 0u) << compared;
  }
}

INSTANTIATE_TEST_SUITE_P(Emulators, FloppyScreens, ::testing::ValuesIn(kScreenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The runners' ends other than the key press, each with a message and the program's status or 3.
// The message says which end it was, so no case depends on how fast the machine is; where the
// time limit is not what is tested it is a minute, a net for a runner that hangs.

struct EndCase {
  const char* name;
  const char* runner;
  std::vector<std::string> arguments;  // the runner's, image included
  int status;
  const char* message;  // expected in standard error
};

const EndCase kEndCases[] = {
    {"bochs_hang",
     "bochs-run",
     {"--timeout", "2", floppy("misbehave"), "--act", "hang"},
     3,
     "bochs-run: timeout: the run did not end within 2 s (--timeout); Bochs was stopped"},
    {"bochs_hang_before_the_frames",
     "bochs-run",
     {"--timeout", "2", "--frames", "3", floppy("misbehave"), "--act", "hang"},
     3,
     "timeout: frame 3 was not presented within 2 s (--timeout)"},
    {"bochs_processor_exception",
     "bochs-run",
     {"--timeout", "60", floppy("misbehave"), "--act", "exception"},
     3,
     "misbehave: processor exception 06h (error code 0000h) at 0008:"},
    {"bochs_triple_fault",
     "bochs-run",
     {"--timeout", "60", floppy("misbehave"), "--act", "reset"},
     3,
     "bochs-run: Bochs stopped: exception(): 3rd (13) exception with no resolution"},
    {"bochs_status_200",
     "bochs-run",
     {"--timeout", "60", floppy("misbehave"), "--act", "exit-200"},
     200,
     ""},
    {"bochs_bad_program_option",
     "bochs-run",
     {"--timeout", "60", floppy("noise"), "--frames", "x"},
     2,
     "noise: --frames: expected a number of frames, got 'x'"},
    {"dosbox_hang",
     "dosbox-run",
     {"--timeout", "3", floppy("misbehave"), "--act", "hang"},
     3,
     "dosbox-run: timeout: the run did not end within 3 s (--timeout); DOSBox was stopped"},
    {"dosbox_processor_exception",
     "dosbox-run",
     {"--timeout", "60", floppy("misbehave"), "--act", "exception"},
     3,
     "misbehave: processor exception 06h (error code 0000h) at 0008:"},
    {"dosbox_status_200",
     "dosbox-run",
     {"--timeout", "60", floppy("misbehave"), "--act", "exit-200"},
     200,
     ""},
    // testcard's heap does not fit in 8 MiB: the loader says so and halts; each runner ends
    // on its message (DOSBox hears it on COM1), not at the time limit.
    {"qemu_loader_out_of_memory",
     "qemu-run",
     {"--timeout", "60", "--memory", "8", floppy("testcard")},
     3,
     "qemu-run: the floppy's loader stopped: boot: not enough memory above 1 MiB"},
    {"bochs_loader_out_of_memory",
     "bochs-run",
     {"--timeout", "60", "--memory", "8", floppy("testcard")},
     3,
     "bochs-run: the floppy's loader stopped: boot: not enough memory above 1 MiB"},
    {"dosbox_loader_out_of_memory",
     "dosbox-run",
     {"--timeout", "60", "--memory", "8", floppy("testcard")},
     3,
     "dosbox-run: the floppy's loader stopped: boot: not enough memory above 1 MiB"},
    {"dosbox_not_a_floppy",
     "dosbox-run",
     {"--frames", "1", std::string(TEST_PC_DIR) + "/noise.elf"},
     2,
     "noise.elf: neither a boot floppy of these programs (build/pc/*.img) nor a DOS program "
     "(build/dos/*.EXE)"},
    // A DOS program in DOSBox's DOS: its status is DOS's errorlevel (the stub's message, on
    // its standard output, is in test_pc_runners.cpp's findings).
    // With --frames in the tail, the DOS program's messages go to COM1 too.
    {"dosbox_dos_program_bad_tail",
     "dosbox-run",
     {"--frames", "1", "--timeout", "60", std::string(TEST_DOS_DIR) + "/TESTCARD.EXE", "64"},
     2,
     "testcard: --size: expected WxH"},
    {"dosbox_dos_program_bad_frames_in_the_tail",
     "dosbox-run",
     {"--timeout", "60", std::string(TEST_DOS_DIR) + "/NOISE.EXE", "--frames", "x"},
     2,
     "noise: --frames: expected a number of frames, got 'x'"},
    {"bochs_no_image",
     "bochs-run",
     {"--frames", "1", "/nonexistent/noise.img"},
     2,
     "bochs-run: /nonexistent/noise.img: no such file"},
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class FloppyRunnerEnds : public testing_support::ProgramRuns,
                         public ::testing::WithParamInterface<EndCase> {};

TEST_P(FloppyRunnerEnds, EndsWithTheStatusAndSaysWhy) {
  const EndCase& c = GetParam();
  const auto run = run_file(script(c.runner), c.arguments);
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Guests, FloppyRunnerEnds, ::testing::ValuesIn(kEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The image.

class FloppyImage : public testing_support::ProgramRuns {
 protected:
  std::vector<char> bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void write(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
  }
  testing_support::RunResult make(const std::string& program, std::vector<std::string> extra) {
    std::vector<std::string> arguments{
        "build", "--boot-sector", std::string(TEST_PC_DIR) + "/platform/pc/floppy/boot_sector.bin",
        "--loader", std::string(TEST_PC_DIR) + "/platform/pc/floppy/loader.bin"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.insert(arguments.end(), {program, file("out.img")});
    return run_file(script("make-floppy"), arguments);
  }
};

// A BIOS that boots a USB stick as a floppy reads the BPB; DOS and mtools read the volume.
TEST_F(FloppyImage, IsAnEmptyFat12VolumeOf1440KiB) {
  const auto info = run_file("/usr/bin/minfo", {"-i", floppy("noise"), "::"});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("sectors per track: 18"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("heads: 2"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("small size: 2880 sectors"), std::string::npos) << info.out;
  const auto dir = run_file("/usr/bin/mdir", {"-i", floppy("noise"), "::"});
  ASSERT_EQ(dir.status, 0) << dir.err;
  EXPECT_NE(dir.out.find("No files"), std::string::npos) << dir.out;
  EXPECT_EQ(bytes_of(floppy("noise")).size(), 1474560u);
}

TEST_F(FloppyImage, TheCommandLineIsReadAndReplaced) {
  const std::string copy = file("copy.img");
  write(copy, bytes_of(floppy("testcard")));
  auto shown = run_file(script("make-floppy"), {"cmdline", copy});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, "testcard.elf\n");
  ASSERT_EQ(
      run_file(script("make-floppy"), {"cmdline", copy, "testcard.elf --size 640x480"}).status, 0);
  shown = run_file(script("make-floppy"), {"cmdline", copy});
  EXPECT_EQ(shown.out, "testcard.elf --size 640x480\n");
  // 479 characters fit the parameter block, 480 do not.
  EXPECT_EQ(run_file(script("make-floppy"), {"cmdline", copy, std::string(479, 'x')}).status, 0);
  const auto refused = run_file(script("make-floppy"), {"cmdline", copy, std::string(480, 'x')});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("at most 479 fit"), std::string::npos) << refused.err;
}

// The handover kernel with one thing wrong at a time.
struct RefusalCase {
  const char* name;
  // Patches the ELF: the offset of its multiboot header is given.
  void (*patch)(std::vector<char>& elf, std::size_t header);
  const char* message;
};

void put32(std::vector<char>& bytes, std::size_t at, std::uint32_t value) {
  std::memcpy(&bytes[at], &value, 4);
}
std::uint32_t get32(const std::vector<char>& bytes, std::size_t at) {
  std::uint32_t value;
  std::memcpy(&value, &bytes[at], 4);
  return value;
}

const RefusalCase kRefusals[] = {
    {"not_elf", [](std::vector<char>& elf, std::size_t) { elf[1] = 'X'; }, "not an ELF file"},
    {"no_multiboot_header", [](std::vector<char>& elf, std::size_t at) { put32(elf, at, 0); },
     "no multiboot header in its first 8192 bytes"},
    {"bad_checksum", [](std::vector<char>& elf, std::size_t at) { put32(elf, at + 8, 0); },
     "no multiboot header"},
    // Flag 2 asks the loader for a video mode, which it does not set.
    {"video_mode_asked",
     [](std::vector<char>& elf, std::size_t at) {
       put32(elf, at + 4, get32(elf, at + 4) | 4);
       put32(elf, at + 8, get32(elf, at + 8) - 4);
     },
     "requires flags 0x4"},
    {"a_out_kludge",
     [](std::vector<char>& elf, std::size_t at) {
       put32(elf, at + 4, get32(elf, at + 4) | 0x10000);
       put32(elf, at + 8, get32(elf, at + 8) - 0x10000);
     },
     "flag 16"},
    // The first program header's physical address below 1 MiB.
    {"below_1_mib",
     [](std::vector<char>& elf, std::size_t) {
       const std::uint32_t phoff = get32(elf, 28);
       put32(elf, phoff + 12, 0x8000);
     },
     "below 1 MiB"},
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class FloppyRefusals : public FloppyImage, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(FloppyRefusals, TheBuilderSaysWhatIsWrong) {
  std::vector<char> elf = bytes_of(std::string(TEST_PC_DIR) + "/handover.elf");
  const char magic[] = {'\x02', '\xB0', '\xAD', '\x1B'};
  const auto found = std::search(elf.begin(), elf.end(), std::begin(magic), std::end(magic));
  ASSERT_NE(found, elf.end());
  GetParam().patch(elf, static_cast<std::size_t>(found - elf.begin()));
  const std::string program = file("program.elf");
  write(program, elf);
  const auto run = make(program, {});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(file("out.img")));
}

INSTANTIATE_TEST_SUITE_P(Programs, FloppyRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
