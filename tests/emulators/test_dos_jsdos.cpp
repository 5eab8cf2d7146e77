// The DOS programs on js-dos's DOSBox and DOSBox-X (both built for WebAssembly), run headless
// under Node.js by scripts/jsdos-run: the screen after frame N against the frames this test
// computes, as on DOSBox 0.74 (test_dos_dosbox.cpp); DOSBox-X's 386 with the normal core; a
// faulting client and NOISE after it in one session; the boot floppy on DOSBox-X. The runner
// knows the screen of frame N by marks this test computes from the frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dos_executable.h"
#include "pc_screens.h"
#include "program_runs.h"

namespace {

using testing_support::PngFile;
using testing_support::read_file;
using testing_support::read_png;
using namespace pc_screens;

const std::string kRunner = std::string(TEST_SOURCE_DIR) + "/scripts/jsdos-run";

std::string dos_program(const std::string& name) { return std::string(TEST_DOS_DIR) + "/" + name; }

struct JsDosCase {
  const char* name;
  const char* backend;  // dosbox or dosbox-x
  const char* machine;
  const char* cputype;
  const char* core;
  ScreenModel model;
  // js-dos's DOSBox hands over the frames of 32-bit modes with red and blue exchanged (the
  // mode's red field is at bit 16 there as on DOSBox 0.74, which shows them right).
  bool red_blue_exchanged = false;
};

// The S3's 320x200x32 with two pages and 640x480x32 with one, as on DOSBox 0.74; without a
// linear frame buffer the mode 13h fallback; on DOSBox-X also an emulated 386 (its normal
// core: the programs must not use an instruction a 386 lacks).
// clang-format off
const JsDosCase kCases[] = {
  {"jsdos_dosboxx_noise_frame_2", "dosbox-x", "svga_s3", "auto", "auto", {"noise", {320, 200}, 2, {320, 200}, 2, Pixels::rgb888}},
  {"jsdos_dosboxx_noise_frame_3", "dosbox-x", "svga_s3", "auto", "auto", {"noise", {320, 200}, 3, {320, 200}, 2, Pixels::rgb888}},
  {"jsdos_dosboxx_testcard_640x480", "dosbox-x", "svga_s3", "auto", "auto", {"testcard", {640, 480}, 3, {640, 480}, 1, Pixels::rgb888}},
  {"jsdos_dosboxx_no_lfb_noise_frame_2", "dosbox-x", "vesa_nolfb", "auto", "auto", {"noise", {320, 200}, 2, {320, 200}, 1, Pixels::dac}},
  {"jsdos_dosboxx_no_lfb_noise_frame_3", "dosbox-x", "vesa_nolfb", "auto", "auto", {"noise", {320, 200}, 3, {320, 200}, 1, Pixels::dac}},
  {"jsdos_dosboxx_no_lfb_testcard_640x480", "dosbox-x", "vesa_nolfb", "auto", "auto", {"testcard", {640, 480}, 3, {320, 200}, 1, Pixels::dac}},
  {"jsdos_dosboxx_386_noise_frame_2", "dosbox-x", "svga_s3", "386", "normal", {"noise", {320, 200}, 2, {320, 200}, 2, Pixels::rgb888}},
  {"jsdos_dosboxx_386_testcard_640x480", "dosbox-x", "svga_s3", "386", "normal", {"testcard", {640, 480}, 3, {640, 480}, 1, Pixels::rgb888}},
  {"jsdos_dosbox_noise_frame_2", "dosbox", "svga_s3", "auto", "auto", {"noise", {320, 200}, 2, {320, 200}, 2, Pixels::rgb888}},
  {"jsdos_dosbox_noise_frame_3", "dosbox", "svga_s3", "auto", "auto", {"noise", {320, 200}, 3, {320, 200}, 2, Pixels::rgb888}},
  {"jsdos_dosbox_testcard_640x480", "dosbox", "svga_s3", "auto", "auto", {"testcard", {640, 480}, 3, {640, 480}, 1, Pixels::rgb888}, true},
};
// clang-format on

void PrintTo(const JsDosCase& c, std::ostream* out) { *out << c.name; }

std::vector<std::string> run_arguments(const JsDosCase& c, const std::string& shot) {
  const std::string marks = frame_marks(c.model);
  return {"--backend",    c.backend,
          "--machine",    c.machine,
          "--cputype",    c.cputype,
          "--core",       c.core,
          "--frames",     std::to_string(c.model.frames),
          "--marks",      c.red_blue_exchanged ? marks_red_blue_exchanged(marks) : marks,
          "--screenshot", shot};
}

std::string frame_size(const ScreenModel& m) {
  return std::to_string(m.frame.width) + "x" + std::to_string(m.frame.height);
}

class JsDosScreens : public testing_support::ProgramRuns,
                     public ::testing::WithParamInterface<JsDosCase> {};

TEST_P(JsDosScreens, TheScreenAfterFrameNIsTheComputedFrame) {
  const JsDosCase& c = GetParam();
  std::vector<std::string> arguments = run_arguments(c, file("shot.png"));
  arguments.push_back(dos_program(c.model.program == "noise" ? "NOISE.EXE" : "TESTCARD.EXE"));
  if (c.model.program == "testcard") arguments.push_back(frame_size(c.model));
  const auto run = run_file(kRunner, arguments);
  // The key press ends the run through display_update.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err, "");
  PngFile shot = read_png(file("shot.png"));
  if (c.red_blue_exchanged) exchange_red_blue(shot);
  // A whole multiple of the mode (DOSBox-X doubles 320x200's lines and pixels).
  ASSERT_EQ(shot.width % c.model.mode.width, 0u) << shot.width;
  ASSERT_EQ(shot.width / c.model.mode.width * c.model.mode.height, shot.height) << shot.height;
  const Differences computed = against_computed(c.model, shot, shot.width / c.model.mode.width);
  EXPECT_EQ(computed.count, 0u) << computed;
}

INSTANTIATE_TEST_SUITE_P(Machines, JsDosScreens, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A client of the given code behind the real stub, as the DOS linker puts it.
std::vector<std::byte> client(std::vector<std::uint8_t> text) {
  using namespace testing_support;
  DosImage image;
  image.text = std::move(text);
  while (image.text.size() % 4 != 0) image.text.push_back(0x90);
  std::vector<std::byte> bytes = build_executable(image);
  const std::string noise = read_file(dos_program("NOISE.EXE"));
  EXPECT_GE(noise.size(), ExecutableLayout::kStub);
  std::memcpy(bytes.data(), noise.data(), ExecutableLayout::kStub);
  return bytes;
}

void write_file(const std::string& path, const std::vector<std::byte>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// #GP with error code 1234h: DS loaded with a selector that is not there, 4 bytes into .text.
std::vector<std::byte> faulting_client() {
  return client(
      testing_support::Code{}.raw({0x66, 0xB8, 0x34, 0x12}).raw({0x8E, 0xD8}).exit(0).bytes);
}

class JsDosSessions : public testing_support::ProgramRuns,
                      public ::testing::WithParamInterface<const char*> {};

// A client that faults ends with status 3; NOISE after it, on the same resident host, still
// shows frame 2 exactly. (The host's message goes to standard error, which js-dos does not hand
// over; DOSBox 0.74's tests read it. Under ERRFILE the client would end with the file of the
// message still open, which makes DOSBox-X's wasm fail now and then: platform/dos/README.md.)
TEST_P(JsDosSessions, AfterAFaultingClientNoiseIsExact) {
  const std::string fault = file("FAULT.EXE");
  write_file(fault, faulting_client());
  const JsDosCase c{"",     GetParam(), "svga_s3",
                    "auto", "auto",     {"noise", {320, 200}, 2, {320, 200}, 2, Pixels::rgb888}};
  std::vector<std::string> arguments = {"--first", fault};
  const std::vector<std::string> rest = run_arguments(c, file("shot.png"));
  arguments.insert(arguments.end(), rest.begin(), rest.end());
  arguments.push_back(dos_program("NOISE.EXE"));
  const auto run = run_file(kRunner, arguments);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err, "jsdos-run: FAULT.EXE ended with status 3\n");
  const PngFile shot = read_png(file("shot.png"));
  const Differences computed = against_computed(c.model, shot, shot.width / c.model.mode.width);
  EXPECT_EQ(computed.count, 0u) << computed;
}

INSTANTIATE_TEST_SUITE_P(Backends, JsDosSessions, ::testing::Values("dosbox-x", "dosbox"),
                         [](const auto& info) {
                           return std::string("jsdos_") +
                                  (std::string(info.param) == "dosbox" ? "dosbox" : "dosboxx");
                         });

// DOSBox-X's 386 is one: BSWAP, which came with the 486, faults there (so the programs' exact
// frames on it show that they run no instruction a 386 lacks).
struct ProcessorCase {
  const char* name;
  const char* cputype;
  int status;
};

const ProcessorCase kProcessorCases[] = {
    {"jsdos_dosboxx_386", "386", 3},
    {"jsdos_dosboxx_486", "486", 0},
};

void PrintTo(const ProcessorCase& c, std::ostream* out) { *out << c.name; }

class JsDosProcessors : public testing_support::ProgramRuns,
                        public ::testing::WithParamInterface<ProcessorCase> {};

TEST_P(JsDosProcessors, BswapRunsFromThe486On) {
  const ProcessorCase& c = GetParam();
  write_file(file("BSWAP.EXE"), client(testing_support::Code{}.raw({0x0F, 0xC8}).exit(0).bytes));
  const auto run = run_file(kRunner, {"--host", dos_program("DPMIHOST.EXE"), "--cputype", c.cputype,
                                      "--core", "normal", file("BSWAP.EXE")});
  // 3: the host ended the client for the exception.
  EXPECT_EQ(run.status, c.status) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Processors, JsDosProcessors, ::testing::ValuesIn(kProcessorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The boot floppy on DOSBox-X's own BIOS and VBE (its BOOT command): the same frames through
// the bare-PC platform. Its exit status comes through COM1.
class JsDosFloppy : public testing_support::ProgramRuns {};

TEST_F(JsDosFloppy, NoiseOnDosboxXIsExact) {
  const JsDosCase c{"",     "dosbox-x", "svga_s3",
                    "auto", "auto",     {"noise", {320, 200}, 2, {320, 200}, 2, Pixels::rgb888}};
  std::vector<std::string> arguments = run_arguments(c, file("shot.png"));
  arguments.push_back(std::string(TEST_PC_DIR) + "/noise.img");
  const auto run = run_file(kRunner, arguments);
  EXPECT_EQ(run.status, 1) << run.err;
  const PngFile shot = read_png(file("shot.png"));
  const Differences computed = against_computed(c.model, shot, shot.width / c.model.mode.width);
  EXPECT_EQ(computed.count, 0u) << computed;
}

}  // namespace
