// The browser page (scripts/web) in Debian's Chromium, headless, driven by playwright-core
// (tests/browser_page_run.cjs, which serves the page itself on 127.0.0.1): the program the
// query picks starts with no typing, the player's canvas shows frame N as the test computes
// it (found by its marks, then compared whole as the page shows it, each of the mode's pixels
// a square of the canvas's), a key ends it and the page says so, and nothing is fetched from
// anywhere but the page's own server. A key pressed the moment the page's status line asks for
// one ends the program too: the line may ask only once the emulated PC takes keys.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pc_screens.h"
#include "program_runs.h"

namespace {

using testing_support::PngFile;
using testing_support::read_png;
using namespace pc_screens;

struct PageCase {
  const char* name;
  const char* query;
  const char* exe;
  ScreenModel model;
  // js-dos's DOSBox hands over 32-bit frames with red and blue exchanged: the page shows them
  // so (platform/dos/README.md).
  bool red_blue_exchanged = false;
};

// clang-format off
const PageCase kCases[] = {
  {"browser_dosboxx_noise_frame_2", "program=NOISE&frames=2&backend=dosboxX", "NOISE.EXE", {"noise", {320, 200}, 2, {320, 200}, 2, Pixels::rgb888}},
  {"browser_dosboxx_testcard_640x480", "program=TESTCARD&size=640x480&frames=3&backend=dosboxX", "TESTCARD.EXE", {"testcard", {640, 480}, 3, {640, 480}, 1, Pixels::rgb888}},
  {"browser_dosbox_noise_frame_2", "program=NOISE&frames=2&backend=dosbox", "NOISE.EXE", {"noise", {320, 200}, 2, {320, 200}, 2, Pixels::rgb888}},
  {"browser_dosbox_testcard_640x480", "program=TESTCARD&size=640x480&frames=3&backend=dosbox", "TESTCARD.EXE", {"testcard", {640, 480}, 3, {640, 480}, 1, Pixels::rgb888}, true},
};
// clang-format on

void PrintTo(const PageCase& c, std::ostream* out) { *out << c.name; }

class BrowserPage : public testing_support::ProgramRuns,
                    public ::testing::WithParamInterface<PageCase> {};

TEST_P(BrowserPage, ShowsFrameNAndEndsWithAKey) {
  const PageCase& c = GetParam();
  const std::string source = TEST_SOURCE_DIR;
  const auto built = run_file(source + "/scripts/web",
                              {"--build-only", "--out", file("web"), "--dos", TEST_DOS_DIR});
  ASSERT_EQ(built.status, 0) << built.err;
  const std::string marks = frame_marks(c.model);
  const auto run =
      run_file(source + "/tests/browser_page_run.cjs",
               {file("web"), c.query,
                c.red_blue_exchanged ? marks_red_blue_exchanged(marks) : marks, file("shot.png")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(std::string(c.exe) + " ended: errorlevel 1."), std::string::npos)
      << run.out;

  PngFile shot = read_png(file("shot.png"));
  if (c.red_blue_exchanged) exchange_red_blue(shot);
  // The page shows the mode at a whole multiple, each of its pixels a square.
  const std::uint32_t scale = shot.width / c.model.mode.width;
  ASSERT_GE(scale, 1u);
  ASSERT_EQ(shot.width, scale * c.model.mode.width) << run.out;
  ASSERT_EQ(shot.height, scale * c.model.mode.height) << run.out;
  const Differences computed = against_computed(c.model, shot, scale);
  EXPECT_EQ(computed.count, 0u) << computed;
}

INSTANTIATE_TEST_SUITE_P(Backends, BrowserPage, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct KeyCase {
  const char* name;
  const char* query;
};

// NOISE runs until a key; DOSBox-X's PC starts after the player says it is ready, and drops a
// key pressed before it has.
const KeyCase kKeyCases[] = {
    {"browser_dosboxx_noise_key_when_asked", "program=NOISE&backend=dosboxX"},
    {"browser_dosbox_noise_key_when_asked", "program=NOISE&backend=dosbox"},
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class BrowserPageKey : public testing_support::ProgramRuns,
                       public ::testing::WithParamInterface<KeyCase> {};

TEST_P(BrowserPageKey, AKeyPressedWhenAskedEndsTheProgram) {
  const KeyCase& c = GetParam();
  const std::string source = TEST_SOURCE_DIR;
  const auto built = run_file(source + "/scripts/web",
                              {"--build-only", "--out", file("web"), "--dos", TEST_DOS_DIR});
  ASSERT_EQ(built.status, 0) << built.err;
  const auto run =
      run_file(source + "/tests/browser_page_run.cjs", {file("web"), c.query, "--key-when-asked"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("NOISE.EXE ended: errorlevel 1."), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Backends, BrowserPageKey, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
