// The DOS programs in DOSBox's own DOS under our DPMI host (build/dos/DPMIHOST.EXE), driven by
// dosbox-run: the screen after frame N against the frames this test computes and against the
// boot floppy's screen on the same DOSBox machine. The runner's other ends are with the
// floppy's (test_pc_floppy.cpp), its key from standard input with the other runners'
// (test_pc_runners.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc_screens.h"
#include "program_runs.h"

namespace {

using testing_support::PngFile;
using testing_support::read_png;
using namespace pc_screens;

const std::string kRunner = std::string(TEST_SOURCE_DIR) + "/scripts/dosbox-run";

std::string dos_program(const std::string& name) { return std::string(TEST_DOS_DIR) + "/" + name; }

struct DosScreenCase {
  const char* name;
  const char* machine;
  ScreenModel model;
};

// As the floppy's cases on DOSBox (tests/emulators/test_pc_floppy.cpp): the S3's 320x200x32
// with two pages (frames 2 and 3 show page 0 and page 1) and 640x480x32 with one; at VBE 1.2
// and without a linear frame buffer the mode 13h fallback.
// clang-format off
const DosScreenCase kScreenCases[] = {
  {"dosbox_noise_frame_2", "svga_s3", {"noise", {320, 200}, 2, {320, 200}, 2, Pixels::rgb888}},
  {"dosbox_noise_frame_3", "svga_s3", {"noise", {320, 200}, 3, {320, 200}, 2, Pixels::rgb888}},
  {"dosbox_testcard_640x480", "svga_s3", {"testcard", {640, 480}, 3, {640, 480}, 1, Pixels::rgb888}},
  {"dosbox_vbe_1_2_noise_frame_2", "vesa_oldvbe", {"noise", {320, 200}, 2, {320, 200}, 1, Pixels::dac_widened}},
  {"dosbox_vbe_1_2_noise_frame_3", "vesa_oldvbe", {"noise", {320, 200}, 3, {320, 200}, 1, Pixels::dac_widened}},
  {"dosbox_vbe_1_2_testcard_640x480", "vesa_oldvbe", {"testcard", {640, 480}, 2, {320, 200}, 1, Pixels::dac_widened}},
  {"dosbox_no_lfb_noise_frame_2", "vesa_nolfb", {"noise", {320, 200}, 2, {320, 200}, 1, Pixels::dac_widened}},
  {"dosbox_no_lfb_noise_frame_3", "vesa_nolfb", {"noise", {320, 200}, 3, {320, 200}, 1, Pixels::dac_widened}},
  {"dosbox_no_lfb_testcard_640x480", "vesa_nolfb", {"testcard", {640, 480}, 3, {320, 200}, 1, Pixels::dac_widened}},
};
// clang-format on

void PrintTo(const DosScreenCase& c, std::ostream* out) { *out << c.name; }

class DosUnderDosbox : public testing_support::ProgramRuns,
                       public ::testing::WithParamInterface<DosScreenCase> {
 protected:
  // The screen after frame N from the runner, and its status and messages checked.
  PngFile screen(const std::string& image, const std::string& shot) {
    const DosScreenCase& c = GetParam();
    std::vector<std::string> arguments{
        "--machine",    c.machine, "--frames", std::to_string(c.model.frames),
        "--screenshot", shot,      image};
    if (c.model.program == "testcard") {
      arguments.push_back(std::to_string(c.model.frame.width) + "x" +
                          std::to_string(c.model.frame.height));
    }
    const auto run = run_file(kRunner, arguments);
    // The key press ends the run through display_update.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "");
    return read_png(shot);
  }
};

TEST_P(DosUnderDosbox, TheScreenAfterFrameNIsTheComputedFrameAndTheFloppys) {
  const DosScreenCase& c = GetParam();
  const std::string exe = c.model.program == "noise" ? "NOISE.EXE" : "TESTCARD.EXE";
  const PngFile dos = screen(dos_program(exe), file("dos.png"));
  ASSERT_EQ(dos.width, c.model.mode.width);
  ASSERT_EQ(dos.height, c.model.mode.height);
  const Differences computed = against_computed(c.model, dos);
  EXPECT_EQ(computed.count, 0u) << computed;

  // The same program booted from its floppy on the same machine: the same display layer on
  // the same BIOS, through another platform.
  const PngFile floppy =
      screen(std::string(TEST_PC_DIR) + "/" + c.model.program + ".img", file("floppy.png"));
  const Differences compared =
      against_screenshot("DOS against the floppy at", c.model.pixels, dos, floppy);
  EXPECT_EQ(compared.count, 0u) << compared;
}

INSTANTIATE_TEST_SUITE_P(Machines, DosUnderDosbox, ::testing::ValuesIn(kScreenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// In DOSBox's DOS, as under dosrun: /? and --help give the usage on standard output and
// errorlevel 0, NOISE's among them.
class DosboxPrograms : public testing_support::ProgramRuns {};

TEST_F(DosboxPrograms, AnswerAUsageRequestWithTheirUsage) {
  struct Case {
    const char* exe;
    const char* request;
    const char* start;
  };
  const Case cases[] = {
      {"NOISE.EXE", "/?",
       "noise: grey shift-register noise, full screen, until a key is pressed\n"
       "usage: noise [--frames N]\n"},
      {"TESTCARD.EXE", "--help", "testcard: a colour test card through the display layer"},
      {"VBEINFO.EXE", "/?", "vbeinfo: the VBE modes the display layer finds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.exe) + " " + c.request);
    const std::string output = file(std::string(c.exe) + ".txt");
    const auto run = run_file(kRunner, {"--output", output, dos_program(c.exe), c.request});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string text = testing_support::read_file(output);
    EXPECT_EQ(text.rfind(c.start, 0), 0u) << text;
    EXPECT_NE(text.find("\n  /?, --help    this text\n"), std::string::npos) << text;
  }
}

}  // namespace
