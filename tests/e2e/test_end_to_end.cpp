// The built programs run headless with their runtime options: exit status, messages, trace and
// screenshots, the screens computed here from the frames' definitions and the adapter files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "common/hex.h"
#include "demo/noise.h"
#include "display/converters.h"
#include "platform/vpc/config/adapter_config.h"
#include "platform/vpc/config/profile.h"
#include "tests/fallback_screen.h"
#include "tests/png_reader.h"
#include "tests/program_runs.h"

// Runs noise, testcard and vbeinfo as separate programs and compares what they leave behind with
// results worked out here. For a picture, expected_choice() reads the adapter's profile and
// predicts a direct-colour mode, the mode 13h fallback or no display. direct_screen() or
// fallback_screen() then renders the frame the way that outcome would show it, and shows()
// compares it with the screenshot pixel by pixel. Traces go through trace_is(), which walks a list
// of expected lines in order. The remaining tests check vbeinfo's report, the help texts and the
// status and message of runs that must fail.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_support::PngFile;

const fs::path kFixtureAdapters = fs::path(TEST_FIXTURES) / "adapters";

// ---------------------------------------------------------------------------------------------
// Frames, as the programs define them.

using Frame = std::vector<std::uint32_t>;

// Red is x + n, green y and blue x ^ y, each cut to 8 bits. Only red depends on n, which is what
// tells frame 1 from frame 2. Pixel (3, 5) of frame 2 is red 5, green 5, blue 6, or 050506h.
Frame testcard_frame(std::uint32_t width, std::uint32_t height, std::uint32_t n) {
  Frame frame(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      frame[std::size_t{y} * width + x] =
          (((x + n) & 0xFF) << 16) | ((y & 0xFF) << 8) | ((x ^ y) & 0xFF);
    }
  }
  return frame;
}

// The register runs on from frame to frame, so frame n is the n-th block of 64000 pixels.
Frame noise_frame(std::uint32_t n) {
  Frame frame(320 * 200);
  std::uint32_t seed = demo::kInitialSeed;
  // Each call overwrites the same buffer while the seed carries over, so frame n is reached by
  // generating all the frames before it. With n = 0 the frame stays all zero.
  for (std::uint32_t i = 0; i < n; ++i) demo::generate_noise(frame, seed);
  return frame;
}

// ---------------------------------------------------------------------------------------------
// Screens: what the monitor shows for a frame.

struct Screen {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;  // starts black

  // The vector's elements start at zero, so pixels no one puts, such as the border around a
  // centred frame, are expected to be black.
  Screen(std::uint32_t w, std::uint32_t h) : width(w), height(h), rgb(std::size_t{w} * h * 3) {}
  void put(std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // There is no range check: x must be below width and y below height, or the write lands on
    // another pixel or outside the buffer.
    std::uint8_t* p = &rgb[(std::size_t{y} * width + x) * 3];
    p[0] = r;
    p[1] = g;
    p[2] = b;
  }
};

// A component of `bits` bits widened to 8 by repeating its bits from the top.
std::uint8_t widen(std::uint32_t value, std::uint32_t bits) {
  // Without this return the loop below would not end, since its shift would be lowered by 0 each
  // time.
  if (bits == 0) return 0;
  std::uint32_t result = 0;
  // Copies of the value are laid side by side from bit 7 down, the last one cut off on the right.
  // The 5-bit value 10110b is shifted left by 3 to 10110000b, then right by 2 to 101b, giving
  // 10110101b = B5h. All ones thus become FFh and zero stays 0. The value must fit in `bits`.
  for (int shift = 8 - static_cast<int>(bits); shift > -static_cast<int>(bits);
       shift -= static_cast<int>(bits)) {
    result |= shift >= 0 ? value << shift : value >> -shift;
  }
  return static_cast<std::uint8_t>(result);
}

// Keeps the top mask_size bits of an 8-bit component and widens them again, which is the loss a
// shallower mode causes. 87h through a 5-bit mask becomes 10h and comes back as 84h. mask_size
// must not exceed 8.
std::uint8_t shown(std::uint32_t component, std::uint8_t mask_size) {
  return widen(component >> (8 - mask_size), mask_size);
}

// The frame centred on a direct-colour mode's screen, each channel cut to its mask size.
Screen direct_screen(const Frame& frame, std::uint32_t width, std::uint32_t height,
                     const vpc::ModeProfile& mode) {
  Screen screen(mode.width, mode.height);
  // The division rounds down, so an odd pixel left over goes to the right or bottom border: a
  // 321-pixel row in a 640-pixel mode starts at 159 and leaves 160 after it. The mode must be at
  // least as large as the frame, or the unsigned subtraction wraps; expected_choice() picks only
  // such modes.
  const std::uint32_t left = (mode.width - width) / 2;
  const std::uint32_t top = (mode.height - height) / 2;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t p = frame[std::size_t{y} * width + x];
      // Only the mask sizes matter here. Where the masks lie in the pixel is undone by the time
      // the colour is on the screen, so it does not affect the picture.
      screen.put(left + x, top + y, shown((p >> 16) & 0xFF, mode.red.mask_size),
                 shown((p >> 8) & 0xFF, mode.green.mask_size),
                 shown(p & 0xFF, mode.blue.mask_size));
    }
  }
  return screen;
}

// Mode 13h: the frame point-sampled to 320x200, through the 64-level grey ramp.
Screen fallback_screen(const Frame& frame, std::uint32_t width, std::uint32_t height) {
  Screen screen(320, 200);
  for (std::uint32_t y = 0; y < 200; ++y) {
    for (std::uint32_t x = 0; x < 320; ++x) {
      // The level is one of 64, so it is widened from 6 bits: 63 becomes 252 | 3 = 255 and 32
      // becomes 128 | 2 = 130.
      const std::uint8_t grey =
          widen(testing_support::fallback_grey_level(frame, width, height, x, y), 6);
      screen.put(x, y, grey, grey, grey);
    }
  }
  return screen;
}

::testing::AssertionResult shows(const std::string& path, const Screen& want) {
  // The checks run from the coarse to the fine: readable, stored as 8-bit RGB, same size, then
  // same pixels. The size has to be settled before the pixel loop, which uses offsets into the
  // expected screen to read the screenshot as well.
  PngFile got;
  try {
    got = testing_support::read_png(path);
  } catch (const std::exception& e) {
    return ::testing::AssertionFailure() << "no readable screenshot: " << e.what();
  }
  if (!got.stored_as_rgb8) return ::testing::AssertionFailure() << "not stored as 8-bit RGB";
  if (got.width != want.width || got.height != want.height) {
    return ::testing::AssertionFailure() << "screenshot is " << got.width << "x" << got.height
                                         << ", the screen " << want.width << "x" << want.height;
  }
  std::size_t wrong = 0;
  std::size_t first = 0;
  // Steps a whole pixel at a time and goes on after a mismatch, so the message can tell a single
  // wrong pixel from a wholly wrong picture. `first` keeps the byte offset of the earliest one.
  for (std::size_t i = 0; i < want.rgb.size(); i += 3) {
    if (!std::equal(&want.rgb[i], &want.rgb[i] + 3, &got.rgb[i])) {
      if (wrong++ == 0) first = i;
    }
  }
  if (wrong == 0) return ::testing::AssertionSuccess();
  const auto rgb = [](const std::vector<std::uint8_t>& v, std::size_t i) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X%02X%02X", v[i], v[i + 1], v[i + 2]);
    return std::string(text);
  };
  // Turns the byte offset back into coordinates: offset 963 is pixel 321, which on a 320-wide
  // screen is (1, 1).
  const std::size_t pixel = first / 3;
  return ::testing::AssertionFailure()
         << wrong << " pixels differ; first at (" << pixel % want.width << ", "
         << pixel / want.width << "): got " << rgb(got.rgb, first) << ", expected "
         << rgb(want.rgb, first);
}

// ---------------------------------------------------------------------------------------------
// What the display layer makes of an adapter, from the adapter file alone.

enum class Outcome { direct, fallback, not_opened };

// A default-made Choice means fallback. Read `mode` only when the outcome is direct; in the other
// cases it is an empty profile.
struct Choice {
  Outcome outcome = Outcome::fallback;
  vpc::ModeProfile mode;  // for direct
};

// Lower ranks are tried first among modes of the same size, so 32 bits wins over 24, 16 and 15.
// Any other depth ranks last but is not excluded.
int depth_rank(std::uint8_t bits_per_pixel) {
  switch (bits_per_pixel) {
    case 32: return 0;
    case 24: return 1;
    case 16: return 2;
    case 15: return 3;
    default: return 4;
  }
}

std::uint32_t bytes_per_pixel(std::uint8_t bits_per_pixel) {
  // Whatever is neither 32 nor 24 bits counts as two bytes, which covers 15 and 16 and also odd
  // depths such as 7.
  return bits_per_pixel == 32 ? 4 : bits_per_pixel == 24 ? 3 : 2;
}

// Predicts the display layer's decision from the profile alone. The order of the tests matters:
// refused flat access means no display at all, even where the VBE data would also have led to the
// fallback. After that, a missing or pre-2.0 VBE, no mode large enough, or a chosen mode that
// fails a later check all end in the fallback.
Choice expected_choice(const vpc::AdapterProfile& profile, std::uint32_t width,
                       std::uint32_t height) {
  if (!profile.dpmi.flat_access) return {Outcome::not_opened, {}};
  if (!profile.vbe || profile.vbe->version < 0x0200) return {Outcome::fallback, {}};

  std::vector<vpc::ModeProfile> direct;
  // Memory model 6 is VBE's direct colour; palette and planar modes are not candidates.
  std::ranges::copy_if(profile.vbe->modes, std::back_inserter(direct),
                       [](const vpc::ModeProfile& m) { return m.memory_model == 6; });
  const auto order = [](const vpc::ModeProfile& m) {
    // Sorts by width, height and depth rank. The negated number puts the higher of two otherwise
    // equal modes first: -141h sorts before -140h.
    return std::tuple(m.width, m.height, depth_rank(m.bits_per_pixel), -int{m.number});
  };
  std::ranges::sort(direct, {}, order);
  // Takes the first mode in sort order that holds the frame. If that mode then fails a check
  // below, the answer is the fallback; the next larger mode is not tried.
  const auto fits = std::ranges::find_if(
      direct, [&](const vpc::ModeProfile& m) { return m.width >= width && m.height >= height; });
  if (fits == direct.end()) return {Outcome::fallback, {}};

  const vpc::ModeProfile& m = *fits;
  // The products below are formed in 64 bits so that a large pitch or size in an adapter file
  // cannot wrap and seem to fit.
  const std::uint64_t bpp = bytes_per_pixel(m.bits_per_pixel);
  const std::uint64_t pitch = m.bytes_per_scan_line;
  const std::uint64_t row = width * bpp;
  // Byte offset of the centred frame's first pixel. For 320x200 in a 640x480x32 mode with a pitch
  // of 2560 it is 140 * 2560 + 160 * 4 = 359040.
  const std::uint64_t offset = (m.height - height) / 2 * pitch + (m.width - width) / 2 * bpp;
  // Bytes from the first pixel to the end of the last row. That row counts only its pixels, not
  // its full pitch: 199 * 2560 + 1280 = 510720 in the same example. Offset and extent make 869760,
  // which fits in the 1048576 bytes of 16 units of 64 KiB.
  const std::uint64_t extent = (height - 1) * pitch + row;
  const bool fits_memory =
      pitch >= row && offset + extent <= std::uint64_t{profile.vbe->total_memory} * 65536;
  // Bit 7 of the mode attributes says a linear frame buffer is available, and AX = 004Fh is VBE's
  // answer for a call that was supported and succeeded. Both are needed for a direct mode.
  const bool sets = (m.attributes & 0x0080) != 0 && m.set_status == 0x004F;
  if (!fits_memory || !sets || !profile.dpmi.map_physical) return {Outcome::fallback, {}};
  return {Outcome::direct, m};
}

// ---------------------------------------------------------------------------------------------
// Running the programs.

using common::hex;
using testing_support::lines_of;
using testing_support::ProgramRuns;
using testing_support::read_file;
using testing_support::RunResult;

// ---------------------------------------------------------------------------------------------
// Trace matching: each expected line whole or by its start, some of them optional.

struct TraceLine {
  std::string text;
  bool whole = true;
  std::size_t at_most = 1;  // repeats allowed
  // Zero makes the line optional. The initialisers are positional, with at_most before at_least,
  // so {text, false, 1, 0} is a line matched by its start that may be absent.
  std::size_t at_least = 1;
};

TraceLine exactly(std::string text) { return {std::move(text), true, 1, 1}; }
// For lines whose tail depends on the adapter or on register values a test does not want to pin.
TraceLine starting(std::string text) { return {std::move(text), false, 1, 1}; }

::testing::AssertionResult trace_is(const std::vector<std::string>& lines,
                                    const std::vector<TraceLine>& expected) {
  // Index of the first trace line not yet accounted for. Matching is greedy and does not go back:
  // each expected entry takes as many lines as it may, and the next entry starts where it stopped.
  std::size_t i = 0;
  for (const TraceLine& e : expected) {
    const auto matches = [&](const std::string& line) {
      return e.whole ? line == e.text : line.rfind(e.text, 0) == 0;
    };
    std::size_t seen = 0;
    while (seen < e.at_most && i < lines.size() && matches(lines[i])) {
      ++seen;
      ++i;
    }
    // An entry with at_least 0 passes here without having consumed a line. The line that did not
    // match is then tried against the next entry.
    if (seen < e.at_least) {
      return ::testing::AssertionFailure()
             << "trace line " << i + 1 << ": expected " << (e.whole ? "" : "a line starting ")
             << "'" << e.text << "', got '" << (i < lines.size() ? lines[i] : "(end)") << "'";
    }
  }
  // Leftover lines are an error, so the expected list has to describe the trace to its very end.
  if (i != lines.size()) {
    return ::testing::AssertionFailure()
           << "trace goes on after the exit at line " << i + 1 << ": '" << lines[i] << "'";
  }
  return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------------------------
// The noise demo.

using EndToEnd = ProgramRuns;

TEST_F(EndToEnd, NoiseOnVgaShowsFrameThreeThroughTheGreyRampAndTracesTheFallback) {
  const RunResult r = run("noise", {"--adapter", "vga", "--display", "none", "--frames", "3",
                                    "--screenshot", file("s.png"), "--trace", file("t")});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(shows(file("s.png"), fallback_screen(noise_frame(3), 320, 200)));

  std::vector<TraceLine> expected{
      exactly("flat-on -> 1"),
      starting("dpmi-0300 int=10 eax=00004F00 "),
      starting("int10 ax=0013 "),
  };
  // The grey ramp is 192 palette entries written from the last to the first: the index goes to
  // port 3C8h, then red, green and blue to 3C9h. Three entries share each of the 64 levels, so 191
  // gives 63 = 3Fh and 2, 1 and 0 give 0. That is 768 trace lines in all.
  for (int index = 191; index >= 0; --index) {
    expected.push_back(exactly("outb port=3C8 value=" + hex(index, 2)));
    for (int c = 0; c < 3; ++c) {
      expected.push_back(exactly("outb port=3C9 value=" + hex(index / 3, 2)));
    }
  }
  // The keyboard is polled once per frame. With --frames 3 the first three polls find nothing and
  // the fourth reports a key, which makes the program leave with status 1.
  for (int frame = 1; frame <= 3; ++frame) expected.push_back(exactly("kbd-poll -> 0"));
  expected.push_back(exactly("kbd-poll -> 1"));
  expected.push_back(starting("int10 ax=0003 "));
  expected.push_back(exactly("flat-off"));
  expected.push_back(exactly("exit status=01"));
  EXPECT_TRUE(trace_is(lines_of(read_file(file("t"))), expected));
}

class EndToEndNoise : public ProgramRuns {
 protected:
  // Two frames are enough to flip to the second page and back to the first, so both display start
  // positions appear in the trace.
  static constexpr std::uint32_t kFrames = 2;

  // Checks the screen and trace a bochs run gives after two frames; returns the trace.
  std::vector<std::string> run_as_on_bochs(const std::string& name,
                                           std::vector<std::string> arguments,
                                           const std::string& frame_buffer = "E0000000") {
    // Files carry the run's name because one test may call this twice and compare the results.
    const std::string shot = file(name + ".png");
    const std::string trace = file(name + ".trace");
    arguments.insert(arguments.end(), {"--display", "none", "--frames", std::to_string(kFrames),
                                       "--screenshot", shot, "--trace", trace});
    const RunResult r = run("noise", arguments);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "");

    Screen want(320, 200);
    const Frame frame = noise_frame(kFrames);
    for (std::size_t i = 0; i < frame.size(); ++i) {
      // Noise pixels are expected to be grey, so the low byte stands for all three channels. The
      // mode has full 8-bit channels, and nothing is lost as it would be in the 64-level fallback.
      const auto grey = static_cast<std::uint8_t>(frame[i]);
      want.put(i % 320, i / 320, grey, grey, grey);
    }
    EXPECT_TRUE(shows(shot, want));

    const std::vector<std::string> lines = lines_of(read_file(trace));
    // The frame buffer must be freed at the address it was mapped to.
    std::string linear = "?";
    static const std::regex kMapping(R"(dpmi-0800 .* linear=([0-9A-F]{8})$)");
    for (const std::string& line : lines) {
      std::smatch m;
      if (std::regex_match(line, m, kMapping)) linear = m[1];
    }
    std::vector<TraceLine> expected{exactly("flat-on -> 1"),
                                    starting("dpmi-0300 int=10 eax=00004F00 ")};
    // The program asks for the mode information of all 256 numbers from 100h to 1FFh, one call
    // each and in ascending order, whether the adapter has the mode or not.
    for (std::uint32_t mode = 0x100; mode <= 0x1FF; ++mode) {
      expected.push_back(starting("dpmi-0300 int=10 eax=00004F01 ecx=" + hex(mode, 8) + " "));
    }
    // Reading the chosen mode's block again before setting it is allowed.
    expected.push_back({"dpmi-0300 int=10 eax=00004F01 ecx=00000140 ", false, 1, 0});
    // BX = 4140h is mode 140h with bit 14 set, VBE's request for the linear frame buffer.
    expected.push_back(starting("int10 ax=4F02 bx=4140 "));
    expected.push_back(
        starting("dpmi-0800 phys=" + frame_buffer + " size=01000000 -> cf=0 linear="));
    for (std::uint32_t n = 1; n <= kFrames; ++n) {
      expected.push_back(exactly("kbd-poll -> 0"));
      expected.push_back(starting("int10 ax=4F07 bx=0080 cx=0000 dx=" +
                                  std::string(n % 2 == 1 ? "00C8" : "0000") + " -> ax=004F"));
    }
    expected.push_back(exactly("kbd-poll -> 1"));
    // The mapping is released before the return to text mode and before flat access is given up.
    expected.push_back(exactly("dpmi-0801 linear=" + linear + " -> cf=0"));
    expected.push_back(starting("int10 ax=0003 "));
    expected.push_back(exactly("flat-off"));
    expected.push_back(exactly("exit status=01"));
    EXPECT_TRUE(trace_is(lines, expected));
    return lines;
  }
};

TEST_F(EndToEndNoise, OnBochsShowsFrameTwoInDirectColourFlippingPages) {
  run_as_on_bochs("bochs", {"--adapter", "bochs"});
}

TEST_F(EndToEndNoise, WithoutAnAdapterRunsAsOnTheDefaultAdapter) {
  // seavgabios when its ROM is installed (its PCI frame buffer is at FD000000h), else bochs.
  const std::string name = vpc::default_adapter_name();
  const std::string frame_buffer = name == "bochs" ? "E0000000" : "FD000000";
  const std::vector<std::string> named = run_as_on_bochs(name, {"--adapter", name}, frame_buffer);
  const std::vector<std::string> default_run = [&] {
    SCOPED_TRACE("default adapter");
    return run_as_on_bochs("default", {}, frame_buffer);
  }();
  // The named run's trace, line by line, serves as the expected list for the default run. Any
  // difference fails, and trace_is() names the first line where the two part.
  std::vector<TraceLine> as_named;
  for (const std::string& line : named) as_named.push_back(exactly(line));
  EXPECT_TRUE(trace_is(default_run, as_named))
      << "the default adapter runs differently from " << name;
}

// ---------------------------------------------------------------------------------------------
// The test card on every adapter: the screen the adapter file implies, after frames 1 and 2.

struct CardCase {
  std::string label;
  std::string adapter;  // built-in name or file
  std::uint32_t width = 320;
  std::uint32_t height = 200;
  // Empty means the case makes no claim and the profile alone decides. False covers a direct mode
  // as well as an adapter whose display cannot be opened, since it states only that the outcome is
  // not the fallback.
  std::optional<bool> falls_back;  // what the adapter is there to show, when it says so
};

std::vector<CardCase> builtin_cases() {
  std::vector<CardCase> cases;
  for (const std::string& name : vpc::builtin_profile_names()) {
    // A built-in named in neither list below is still run and checked against its profile. It
    // merely lacks the cross-check in choice().
    std::optional<bool> falls_back;
    if (name == "vga" || name == "vbe1" || name == "refuse" || name == "nolfb-map") {
      falls_back = true;
    } else if (name == "bochs" || name == "bgr32" || name == "vbe2-16bit" || name == "onepage") {
      falls_back = false;
    }
    cases.push_back({name, name, 320, 200, falls_back});
  }
  return cases;
}

std::vector<CardCase> fixture_cases() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(kFixtureAdapters)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  // Directory iteration has no specified order; sorting keeps the test parameters in the same
  // order on each machine.
  std::ranges::sort(files);
  std::vector<CardCase> cases;
  for (const fs::path& path : files) {
    const std::string stem = path.stem().string();
    // Fixtures are expected not to fall back unless their name is listed, so a new fixture made to
    // fall back must be added here or choice() will fail.
    const bool falls_back = stem == "refused" || stem == "too-small" || stem == "packed-only";
    cases.push_back({stem, path.string(), 320, 200, falls_back});
  }
  return cases;
}

// Sizes above and below the default on both the direct and the fallback path. 321x201 is odd in
// both directions and leaves an uneven border when centred in an even-sized mode.
const CardCase kSizeCases[] = {
    {"bochs_640x480", "bochs", 640, 480, false}, {"bochs_200x100", "bochs", 200, 100, false},
    {"bochs_321x201", "bochs", 321, 201, false}, {"vga_640x480", "vga", 640, 480, true},
    {"vga_100x50", "vga", 100, 50, true},
};

// googletest finds this function by name and argument type when it prints a parameter. Without it
// a failing case would be shown as raw bytes.
void PrintTo(const CardCase& c, std::ostream* out) {
  *out << c.adapter << " " << c.width << "x" << c.height;
}

class EndToEndTestcard : public ProgramRuns, public ::testing::WithParamInterface<CardCase> {
 protected:
  std::vector<std::string> size_arguments() const {
    const CardCase& c = GetParam();
    if (c.width == 320 && c.height == 200) return {};  // the default size
    return {"--size", std::to_string(c.width) + "x" + std::to_string(c.height)};
  }

  // Both test bodies start here, so the screenshot test and the vbeinfo test are held to the same
  // prediction. The comparison with falls_back guards the test data: a profile edited so that it
  // no longer shows its intended case fails instead of quietly testing something else.
  Choice choice() const {
    const CardCase& c = GetParam();
    const Choice chosen = expected_choice(vpc::load_profile(c.adapter), c.width, c.height);
    if (c.falls_back) {
      EXPECT_EQ(chosen.outcome == Outcome::fallback, *c.falls_back)
          << "the adapter is not the case it is listed as";
    }
    return chosen;
  }
};

TEST_P(EndToEndTestcard, ScreenshotsOfFramesOneAndTwoShowTheCard) {
  const CardCase& c = GetParam();
  const Choice chosen = choice();
  // Each frame number needs a run of its own, because a run's one screenshot shows the frame it
  // ended on.
  for (std::uint32_t n : {1u, 2u}) {
    SCOPED_TRACE("frame " + std::to_string(n));
    const std::string shot = file("frame" + std::to_string(n) + ".png");
    std::vector<std::string> arguments{"--adapter", c.adapter,         "--display",    "none",
                                       "--frames",  std::to_string(n), "--screenshot", shot};
    const auto size = size_arguments();
    arguments.insert(arguments.end(), size.begin(), size.end());
    const RunResult r = run("testcard", arguments);
    EXPECT_EQ(r.status, 1) << r.err;
    if (chosen.outcome == Outcome::not_opened) {
      // Without flat access the card never opens a display: no frame, so no screenshot.
      EXPECT_FALSE(fs::exists(shot));
      // Standard error is left unchecked here, since a card that cannot open its display may say
      // so.
      continue;
    }
    EXPECT_EQ(r.err, "");
    const Frame frame = testcard_frame(c.width, c.height, n);
    EXPECT_TRUE(shows(shot, chosen.outcome == Outcome::direct
                                ? direct_screen(frame, c.width, c.height, chosen.mode)
                                : fallback_screen(frame, c.width, c.height)));
  }
}

TEST_P(EndToEndTestcard, VbeinfoNamesTheSameChoice) {
  const CardCase& c = GetParam();
  const Choice chosen = choice();
  std::vector<std::string> arguments{"--adapter", c.adapter};
  const auto size = size_arguments();
  arguments.insert(arguments.end(), size.begin(), size.end());
  const RunResult r = run("vbeinfo", arguments);
  const std::string request =
      "request " + std::to_string(c.width) + "x" + std::to_string(c.height) + ": ";
  // A fallback is a normal answer and leaves vbeinfo's status at 0; refused flat access alone ends
  // with 1. The prefix in `request` ties the answer to the requested size, so a row of the mode
  // listing cannot match by chance.
  switch (chosen.outcome) {
    case Outcome::direct:
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(
          r.out.find(request + "mode " + hex(chosen.mode.number, 3) + "h, " +
                     std::to_string(chosen.mode.width) + "x" + std::to_string(chosen.mode.height) +
                     " at " + std::to_string(chosen.mode.bits_per_pixel) + " bits"),
          std::string::npos)
          << r.out;
      break;
    case Outcome::fallback:
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find(request + "falls back"), std::string::npos) << r.out;
      break;
    case Outcome::not_opened:
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.out.find("flat access refused"), std::string::npos) << r.out;
      break;
  }
}

std::string case_name(const ::testing::TestParamInfo<CardCase>& info) {
  std::string name = info.param.label;
  // Test names may hold letters, digits and underscores only, so vbe2-16bit becomes vbe2_16bit.
  // The cast is needed because isalnum is undefined for negative char values. Labels within one
  // suite must still differ after the replacement.
  std::ranges::replace_if(
      name, [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(EndToEndBuiltIn, EndToEndTestcard, ::testing::ValuesIn(builtin_cases()),
                         case_name);
INSTANTIATE_TEST_SUITE_P(EndToEndFixture, EndToEndTestcard, ::testing::ValuesIn(fixture_cases()),
                         case_name);
INSTANTIATE_TEST_SUITE_P(EndToEndSizes, EndToEndTestcard, ::testing::ValuesIn(kSizeCases),
                         case_name);

// ---------------------------------------------------------------------------------------------
// vbeinfo's listing.

TEST_F(EndToEnd, VbeinfoOnBochsListsEveryDirectModeInKeyOrderAndChoosesMode140h) {
  const RunResult r = run("vbeinfo", {"--adapter", "bochs"});
  EXPECT_EQ(r.status, 0) << r.err;

  struct Listed {
    std::uint32_t number, width, height, bpp, key;
  };
  std::vector<Listed> listed;
  // Captures the mode number, width, height, depth and sort key of a listing row. The three
  // numbers between depth and key have to be present but are not read.
  static const std::regex kRow(
      R"(^\s+([0-9A-F]{3})h\s+(\d+)x(\d+)\s+(\d+)\s+\d+\s+\d+\s+\d+\s+([0-9A-F]{8})h$)");
  for (const std::string& line : lines_of(r.out)) {
    std::smatch m;
    // Headings and the lines about the choice do not have the shape of a row and are skipped. A
    // row whose format changed would be skipped as well, which the count comparison below then
    // catches.
    if (!std::regex_match(line, m, kRow)) continue;
    listed.push_back({static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16)),
                      static_cast<std::uint32_t>(std::stoul(m[2])),
                      static_cast<std::uint32_t>(std::stoul(m[3])),
                      static_cast<std::uint32_t>(std::stoul(m[4])),
                      static_cast<std::uint32_t>(std::stoul(m[5], nullptr, 16))});
  }

  // The direct-colour modes of the adapter file, in the order they should be tried.
  std::vector<vpc::ModeProfile> direct;
  const vpc::AdapterProfile bochs = vpc::load_profile("bochs");
  for (const vpc::ModeProfile& m : bochs.vbe->modes) {
    if (m.memory_model == 6) direct.push_back(m);
  }
  // The same order as in expected_choice(). The two have to change together.
  std::ranges::sort(direct, {}, [](const vpc::ModeProfile& m) {
    return std::tuple(m.width, m.height, depth_rank(m.bits_per_pixel), -int{m.number});
  });
  // Has to be an ASSERT: the loop uses one index for both vectors and would read past the end of
  // `direct` if more rows were listed.
  ASSERT_EQ(listed.size(), direct.size()) << r.out;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i + 1));
    EXPECT_EQ(listed[i].number, direct[i].number);
    EXPECT_EQ(listed[i].width, direct[i].width);
    EXPECT_EQ(listed[i].height, direct[i].height);
    EXPECT_EQ(listed[i].bpp, direct[i].bits_per_pixel);
    if (i > 0) {
      // Strictly greater, so two modes with equal keys fail too; the order between them would be
      // undefined by the key.
      EXPECT_GT(listed[i].key, listed[i - 1].key);
    }
  }
  // Named in the form mode setup chose for this CPU.
  const std::string converter =
      display::converter_name(display::fastest_form(display::convert_rgb32));
  // The newline in the expected text pins the end of the line, so nothing may follow the
  // converter's name when the mode's masks are the ones it writes.
  EXPECT_NE(r.out.find("request 320x200: mode 140h, 320x200 at 32 bits, " + converter + "\n"),
            std::string::npos)
      << r.out;
}

TEST_F(EndToEnd, VbeinfoOnVgaSaysItFallsBack) {
  const RunResult r = run("vbeinfo", {"--adapter", "vga"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("request 320x200: falls back to VGA mode 13h"), std::string::npos) << r.out;
  const std::string scaler =
      display::converter_name(display::fastest_form(display::convert_grey_scaled));
  // The scaler's name is asked of the same library call that picks it, so the test holds on
  // processors that lead to different forms.
  EXPECT_NE(r.out.find("v_step 256, " + scaler + "\n"), std::string::npos) << r.out;
}

// The converter is chosen by depth and red's position alone, so a mode whose masks are not the
// converter's stays chosen; vbeinfo says so on the line after the choice, and only then.
TEST_F(EndToEnd, VbeinfoSaysWhenTheChosenModesMasksDifferFromTheConverters) {
  struct Case {
    const char* name;
    int bpp;
    // JSON text for the three masks, each as [size, position]: "red": [5, 10] is five bits
    // starting at bit 10.
    const char* fields;
    const char* converter;
    const char* mismatch;  // "" for none
  };
  const Case cases[] = {
      {"16 bits with a 5-bit green", 16, R"("red": [5, 10], "green": [5, 5], "blue": [5, 0])",
       "convert_rgb565",
       "  the mode's masks (red 5 at 10, green 5 at 5, blue 5 at 0) differ from those "
       "convert_rgb565 writes (red 5 at 11, green 6 at 5, blue 5 at 0)\n"},
      {"32 bits with red at the top", 32, R"("red": [8, 24], "green": [8, 16], "blue": [8, 8])",
       "convert_rgb32",
       "  the mode's masks (red 8 at 24, green 8 at 16, blue 8 at 8) differ from those "
       "convert_rgb32 writes (red 8 at 16, green 8 at 8, blue 8 at 0)\n"},
      {"5:6:5", 16, R"("red": [5, 11], "green": [6, 5], "blue": [5, 0])", "convert_rgb565", ""},
      {"bgr 5:5:5", 15, R"("red": [5, 0], "green": [5, 5], "blue": [5, 10])", "convert_bgr555", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string adapter = file("adapter.json");
    {
      // The inner block closes the stream before vbeinfo opens the file. Each case overwrites the
      // one before it. The pitch of 1280 bytes is enough for 320 pixels at any of the depths used.
      std::ofstream out(adapter);
      out << R"({ "description": "one mode", "vbe": { "version": "0x0200", "total_memory": 64,
          "modes": [ { "number": "0x101", "width": 320, "height": 200, "memory_model": 6,
          "image_pages": 1, "bytes_per_scan_line": 1280, "bpp": )"
          << c.bpp << ", " << c.fields << " } ] } }";
    }
    const RunResult r = run("vbeinfo", {"--adapter", adapter});
    EXPECT_EQ(r.status, 0) << r.err;
    // The mode stays chosen, with the converter of its depth and red's position.
    const std::size_t at = r.out.find("request 320x200: mode 101h, 320x200 at ");
    ASSERT_NE(at, std::string::npos) << r.out;
    // Start of the line after the choice. The mismatch text must begin exactly there.
    const std::size_t next = r.out.find('\n', at) + 1;
    // Searches the choice's own line, because the mismatch message also contains the converter's
    // name and would otherwise satisfy the check.
    EXPECT_NE(r.out.substr(at, next - at).find(c.converter), std::string::npos) << r.out;
    if (*c.mismatch != '\0') {
      EXPECT_EQ(r.out.compare(next, std::strlen(c.mismatch), c.mismatch), 0) << r.out;
    } else {
      EXPECT_EQ(r.out.find("masks"), std::string::npos) << r.out;
    }
  }
}

// Each way the mode choice can fall back, with the cause vbeinfo names for it. The adapter is
// one 320x200x32 mode unless the case changes it.
TEST_F(EndToEnd, VbeinfoNamesTheCauseOfEveryFallback) {
  struct Case {
    const char* name;
    const char* adapter;  // a built-in, or "" for the one-mode file below
    std::string mode;     // the mode's keys, in place of the defaults
    std::string extra;    // further top-level keys of the file
    std::vector<std::string> arguments;
    const char* cause;
  };
  // The mode that would be chosen for 320x200 if nothing else were wrong. Cases append to it or
  // replace it so that a single cause remains: 320 pixels of 4 bytes fill the pitch of 1280
  // exactly.
  const std::string plain = R"("number": "0x140", "width": 320, "height": 200, "bpp": 32,
      "bytes_per_scan_line": 1280)";
  // Each case gets past the checks that come before its own. The 640x480x32 image needs 480 * 2560
  // = 1228800 bytes against the 1048576 there are, while its pitch is long enough. The pitch of
  // 1000 is short of the 1280 bytes a row takes, although the mode's size fits.
  const Case cases[] = {
      {"no VBE", "vga", "", "", {}, "no VBE 2.0 (VbeVersion below 0200h)"},
      {"VBE 1.2", "vbe1", "", "", {}, "no VBE 2.0 (VbeVersion below 0200h)"},
      {"size beyond the key",
       "",
       plain,
       "",
       {"--size", "16384x1"},
       "sizes of 16384 or more cannot be searched for"},
      {"nothing large enough",
       "",
       plain,
       "",
       {"--size", "640x480"},
       "no candidate is at least as wide and as high"},
      // 7 bits a pixel rank 4, which the key adds into the height: 199 keys as 200.
      {"depth carried into the height",
       "",
       R"("number": "0x140", "width": 320, "height": 199, "bpp": 7, "bytes_per_scan_line": 640,
          "red": [2, 5], "green": [3, 2], "blue": [2, 0])",
       "",
       {},
       "the chosen mode is only 320x199 at 7 bits, smaller than its sort key claims"},
      {"pitch shorter than a row",
       "",
       R"("number": "0x140", "width": 320, "height": 200, "bpp": 32, "bytes_per_scan_line": 1000)",
       "",
       {},
       "the chosen mode's BytesPerScanLine 1000 is shorter than an image row"},
      {"image past the memory",
       "",
       R"("number": "0x112", "width": 640, "height": 480, "bpp": 32, "bytes_per_scan_line": 2560)",
       "",
       {"--size", "640x480"},
       "the chosen mode's image does not fit the video memory the BIOS reports"},
      {"frame buffer in DOS memory",
       "",
       plain + R"(, "phys_base": "0x000A0000")",
       "",
       {},
       "the chosen mode's PhysBasePtr 000A0000h is below 1 MiB"},
      {"mode set refused",
       "",
       plain + R"(, "set_status": "0x014F")",
       "",
       {},
       "the BIOS refused the mode set (AX=014Fh)"},
      {"mode set not done",
       "",
       plain + R"(, "set_status": "0x0012")",
       "",
       {},
       "the BIOS did not do the mode set (AX=0012h: AH 00h, AL not 4Fh)"},
      {"mapping refused",
       "",
       plain,
       R"(, "dpmi": { "map_physical": false })",
       {},
       "the host refused to map the frame buffer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string adapter = c.adapter;
    if (adapter.empty()) {
      adapter = file("adapter.json");
      // Closed at the end of this block, before vbeinfo reads the file. The default masks are
      // written only when the case brings none, so that no key occurs twice in the mode object.
      // `extra` starts with its own comma because it follows the closing brace of "vbe".
      std::ofstream out(adapter);
      // 16 units: 1 MiB, less than one 640x480x32 screen.
      out << R"({ "description": "one mode", "vbe": { "version": "0x0200", "total_memory": 16,
          "modes": [ { "memory_model": 6, "image_pages": 1, )"
          << (c.mode.find("\"red\"") == std::string::npos
                  ? R"("red": [8, 16], "green": [8, 8], "blue": [8, 0], )"
                  : "")
          << c.mode << " } ] }" << c.extra << " }";
    }
    std::vector<std::string> arguments{"--adapter", adapter};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const RunResult r = run("vbeinfo", arguments);
    EXPECT_EQ(r.status, 0) << r.err;
    // The closing ");" is part of the search, so the cause must be complete and may not be
    // followed by further words.
    EXPECT_NE(
        r.out.find("falls back to VGA mode 13h, grey, scaled (" + std::string(c.cause) + ");"),
        std::string::npos)
        << r.out;
  }
}

// ---------------------------------------------------------------------------------------------
// Errors: status 2, one line naming what is wrong, no screenshot; a bad adapter runs nothing.

TEST_F(EndToEnd, BadOptionsAndAdapterFilesEndWithStatusTwoAndOneLineNamingThem) {
  {
    // All fields but bpp are well formed, so the message has to lead to vbe.modes[0].bpp and not
    // to some other entry.
    std::ofstream bad(file("bad.json"));
    bad << R"({ "description": "a mode whose depth is not a number", "vbe": { "version": "0x0200",
      "total_memory": 64, "modes": [ { "number": "0x140", "width": 320, "height": 200,
      "bpp": "x", "memory_model": 6, "bytes_per_scan_line": 1280, "image_pages": 1,
      "red": [8, 16], "green": [8, 8], "blue": [8, 0] } ] } })";
  }
  {
    // Valid JSON all the way, and longer than any profile may be.
    std::ofstream long_file(file("long.json"));
    // 2 << 20 is 2097152 characters, twice the 1 MiB limit the message names. The JSON is valid,
    // so length is the only ground for refusing it.
    long_file << R"({ "description": ")" << std::string(2 << 20, 'x') << R"(", "vbe": null })";
  }
  const std::string dir = file("adapters");
  fs::create_directory(dir);
  const std::string shot = file("shot.png");
  const std::string trace = file("trace");
  const std::vector<std::string> run_options{"--display",    "none", "--frames", "1",
                                             "--screenshot", shot,   "--trace",  trace};
  struct Case {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;  // before the run options
    std::vector<std::string> named;      // each must be in the message
    // Set where the error must be found before the program starts. The testcard --size case leaves
    // it false, and its trace is then not looked at.
    bool runs_nothing;
    // Cleared by the last two cases, which test the run options themselves and bring their own
    // set.
    bool with_run_options = true;
  };
  const Case cases[] = {
      {"unknown option", "noise", {"--bogus"}, {"--bogus"}, true},
      {"frames not a number", "noise", {"--frames", "x"}, {"--frames"}, true},
      {"unknown display", "noise", {"--display", "bogus"}, {"--display"}, true},
      {"unknown terminal pixels",
       "noise",
       {"--terminal-pixels", "ascii"},
       {"--terminal-pixels", "ascii"},
       true},
      {"testcard size", "testcard", {"--size", "0x"}, {"--size"}, false},
      {"missing adapter file",
       "noise",
       {"--adapter", file("missing.json")},
       {file("missing.json")},
       true},
      {"bad adapter file",
       "noise",
       {"--adapter", file("bad.json")},
       {file("bad.json"), "vbe.modes[0].bpp"},
       true},
      // Every way an adapter file cannot be read, endless ones included.
      {"endless profile", "noise", {"--adapter", "/dev/zero"}, {"/dev/zero", "1 MiB"}, true},
      {"profile too long", "noise", {"--adapter", file("long.json")}, {"long.json", "1 MiB"}, true},
      {"profile a directory", "noise", {"--adapter", dir + "/"}, {dir, "directory"}, true},
      {"ROM a directory", "noise", {"--adapter", "rom:" + dir}, {dir, "directory"}, true},
      {"missing ROM", "noise", {"--adapter", "rom:" + file("missing.rom")}, {"missing.rom"}, true},
      {"endless ROM", "noise", {"--adapter", "rom:/dev/zero"}, {"/dev/zero", "55AAh"}, true},
      {"screenshot into a missing folder",
       "noise",
       {"--display", "none", "--frames", "1", "--screenshot", file("none/shot.png"), "--trace",
        trace},
       {file("none/shot.png")},
       true,
       false},
      {"screenshot without frames",
       "noise",
       {"--display", "none", "--screenshot", shot, "--trace", trace},
       {"--screenshot"},
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Outputs of an earlier case must not be taken for this one's. Removing a file that does not
    // exist is not an error.
    fs::remove(shot);
    fs::remove(trace);
    std::vector<std::string> arguments = c.arguments;
    if (c.with_run_options) {
      // Appended after the case's words, so "--display bogus" is followed by a valid "--display
      // none". The bad value has to be reported all the same.
      arguments.insert(arguments.end(), run_options.begin(), run_options.end());
    }
    const RunResult r = run(c.program, arguments);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
    // With the count of one line, this makes the message a complete line, ended by its newline.
    EXPECT_TRUE(r.err.ends_with('\n')) << r.err;
    for (const std::string& name : c.named) EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(shot));
    if (c.runs_nothing) {
      EXPECT_EQ(read_file(trace), "");
    }
  }
}

// An output that cannot be written completely ends the run with status 4, not the program's 1;
// the message names it.
TEST_F(EndToEnd, OutputsThatFailEndWithStatusFour) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string named;
    std::vector<int> statuses;  // 2 where the path can be seen to fail before the run
  };
  // /dev/full can be opened, but each write fails for lack of space. The error therefore appears
  // only once output is written, too late for status 2.
  const Case cases[] = {
      {"screenshot on a full device", {"--screenshot", "/dev/full"}, "/dev/full", {4}},
      // Opening it for writing fails, or (as root) writing to it does.
      {"screenshot into a read-only file",
       {"--screenshot", "/proc/version"},
       "/proc/version",
       {2, 4}},
      {"trace on a full device", {"--trace", "/dev/full"}, "/dev/full", {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments{"--adapter", "vga", "--display", "none", "--frames", "2"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const RunResult r = run("noise", arguments);
    // Membership instead of equality, since the read-only file can fail at either point depending
    // on the user's rights.
    EXPECT_NE(std::ranges::find(c.statuses, r.status), c.statuses.end()) << r.status;
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
  }
}

TEST_F(EndToEnd, ScreenshotToStandardOutput) {
  const std::vector<std::string> arguments{"--adapter", "bochs",    "--display",
                                           "none",      "--frames", "2"};
  std::vector<std::string> to_file = arguments;
  to_file.insert(to_file.end(), {"--screenshot", file("shot.png")});
  std::vector<std::string> to_stdout = arguments;
  to_stdout.insert(to_stdout.end(), {"--screenshot", "-"});
  const RunResult written = run("noise", to_file);
  const RunResult printed = run("noise", to_stdout);
  EXPECT_EQ(written.status, 1) << written.err;
  EXPECT_EQ(printed.status, 1) << printed.err;
  EXPECT_FALSE(printed.out.empty());
  // Byte for byte the PNG a file would hold, so the program may print nothing else to standard
  // output in this mode.
  EXPECT_EQ(printed.out, read_file(file("shot.png")));
  // Makes sure "-" was not taken as a file name in the current directory.
  EXPECT_FALSE(fs::exists("-"));
  // The terminal front-end draws on standard output, so it cannot carry the screenshot too.
  to_stdout.insert(to_stdout.end(), {"--display", "terminal"});
  const RunResult refused = run("noise", to_stdout);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("standard output"), std::string::npos) << refused.err;
}

// What the programs say about themselves, and messages that must name the real rule.
TEST_F(EndToEnd, HelpVersionAndTheMessagesOfBadValues) {
  const RunResult help = run("noise", {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(run("noise", {"-h"}).out, help.out);
  // Every adapter is listed with what it is.
  for (const std::string& name : vpc::builtin_profile_names()) {
    const std::string description = vpc::load_profile(name).description;
    // An empty description would make the search below match on the name and padding alone.
    ASSERT_FALSE(description.empty()) << name;
    // Names are padded to a column of 20: "bochs" is followed by 15 spaces. A name longer than 20
    // characters would wrap the unsigned subtraction, so new names must stay within it.
    EXPECT_NE(help.out.find("  " + name + std::string(20 - name.size(), ' ') + description),
              std::string::npos)
        << name << "\n"
        << help.out;
  }
  // ROM adapters have to be listed whether or not their files are installed; the path is not
  // consulted here.
  for (const vpc::BuiltinRom& rom : vpc::kBuiltinRoms) {
    EXPECT_NE(help.out.find(std::string(rom.name) + std::string(20 - rom.name.size(), ' ') +
                            std::string(rom.description)),
              std::string::npos)
        << rom.name;
  }
  EXPECT_NE(help.out.find("rom:PATH"), std::string::npos);

  const RunResult version = run("noise", {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("noise " NOISE_TEST_VERSION)) << version.out;
  // Both programs name the processor engine and the version of the library they loaded, which
  // is 2.1 or newer.
  for (const char* program : {"noise", "dosrun"}) {
    const RunResult v = run(program, {"--version"});
    // The minor number may be 1 to 99 without a leading zero, so 2.0.x fails and 2.1.0 or 2.10.3
    // passes. The version must be the last thing printed.
    EXPECT_TRUE(std::regex_search(
        v.out, std::regex(", processor engine Unicorn 2\\.([1-9]|[1-9][0-9])\\.[0-9]+\n$")))
        << v.out;
  }

  // Each program's help lists its own options and no other program's.
  EXPECT_EQ(help.out.find("--size"), std::string::npos) << help.out;
  for (const char* program : {"testcard", "vbeinfo"}) {
    const RunResult own = run(program, {"-h"});
    EXPECT_EQ(own.status, 0);
    EXPECT_NE(own.out.find("  --size WxH "), std::string::npos) << own.out;
  }

  // vbeinfo runs headless and shows no frames: its help says so, and it refuses what would not
  // do anything.
  const RunResult vbeinfo_help = run("vbeinfo", {"--help"});
  EXPECT_NE(vbeinfo_help.out.find("none or auto (default none)"), std::string::npos)
      << vbeinfo_help.out;
  EXPECT_EQ(vbeinfo_help.out.find("--frames"), std::string::npos) << vbeinfo_help.out;
  EXPECT_EQ(vbeinfo_help.out.find("--screenshot"), std::string::npos) << vbeinfo_help.out;

  {
    // The start of an option ROM: its signature, 512 bytes long.
    std::ofstream rom(file("video.rom"), std::ios::binary);
    // The third byte gives the ROM's length in units of 512 bytes. Three bytes and 509 zeros make
    // exactly that one unit.
    rom << "\x55\xAA\x01" << std::string(509, '\0');
  }
  struct Case {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    std::vector<std::string> named;
    bool without_display = false;  // neither DISPLAY nor WAYLAND_DISPLAY set
  };
  // 16383x16383 keeps each side below the 16384 limit on searchable sizes, so what it breaks is
  // the pixel count: 268402689 against 67108864.
  const Case cases[] = {
      {"ROM without rom:",
       "noise",
       {"--adapter", file("video.rom")},
       {"55AAh", "--adapter rom:" + file("video.rom")}},
      {"option of another program",
       "noise",
       {"--size", "640x480"},
       {"--size: not an option of noise", "--help"}},
      {"option with its value", "noise", {"--size=640x480"}, {"--size: not an option of noise"}},
      {"word after the options", "noise", {"640x480"}, {"unexpected argument '640x480'"}},
      {"window without a display",
       "noise",
       {"--display", "window", "--frames", "1"},
       {"no display could be opened", "DISPLAY", "--display terminal", "--display none"},
       true},
      {"unknown adapter",
       "noise",
       {"--adapter", "nope"},
       {"\"nope\"", "bochs", "seavgabios", "vgabios", "rom:PATH", ".json"}},
      {"size past the pixel count",
       "testcard",
       {"--size", "16383x16383"},
       {"16383x16383", "67108864 (64 Mi) pixels"}},
      {"vbeinfo --frames", "vbeinfo", {"--frames", "1"}, {"--frames", "presents no frames"}},
      {"vbeinfo --screenshot",
       "vbeinfo",
       {"--screenshot", file("s.png")},
       {"--screenshot", "presents no frames"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Holds the variables that were set, so that the restore brings back those and leaves the
    // unset ones unset.
    std::vector<std::pair<std::string, std::string>> displays;
    if (c.without_display) {
      for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        // The value is copied into the pair before unsetenv, which may invalidate the pointer
        // getenv returned.
        if (const char* value = std::getenv(variable)) displays.emplace_back(variable, value);
        ::unsetenv(variable);
      }
    }
    const RunResult r = run(c.program, c.arguments);
    // Restored right after the run and before any check, so later cases and tests see the
    // environment they started with.
    for (const auto& [variable, value] : displays) ::setenv(variable.c_str(), value.c_str(), 1);
    EXPECT_EQ(r.status, 2);
    // One line: nothing of SDL's or the display libraries' own.
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
    for (const std::string& name : c.named) EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
  }
}

// vbeinfo --profile writes an adapter as a profile file; read back, that file is the same
// adapter to vbeinfo, whose report covers every answer the profile holds: the controller's
// whatever its status (status-014f.json: 014Fh with VbeVersion 0200h chooses its mode) and the
// host's grants.
TEST_F(EndToEnd, VbeinfoProfileReadsBackAsTheSameAdapter) {
  std::vector<std::string> adapters = vpc::builtin_profile_names();
  for (const vpc::BuiltinRom& rom : vpc::kBuiltinRoms) {
    // A ROM adapter needs its file, so those not installed on this machine are left out instead of
    // failing.
    if (fs::exists(std::string(rom.path))) adapters.emplace_back(rom.name);
  }
  for (const auto& entry : fs::directory_iterator(kFixtureAdapters)) {
    adapters.push_back(entry.path().string());
  }
  for (const std::string& adapter : adapters) {
    SCOPED_TRACE(adapter);
    // The profile is read from standard output, which is why the run must succeed and leave
    // standard error empty before the text is saved.
    const RunResult dumped = run("vbeinfo", {"--adapter", adapter, "--profile"});
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    EXPECT_EQ(dumped.err, "");
    // Cuts the directory and extension from a fixture's path: status-014f.json is dumped to
    // status-014f.dump.json, and a built-in such as bochs to bochs.dump.json. The .json ending
    // stays on the dump, as on the other profile files.
    const std::string path =
        file(fs::path(adapter).filename().replace_extension().string() + ".dump.json");
    std::ofstream(path) << dumped.out;
    // Two sizes, so that the choice is compared where a small mode is enough and where a larger
    // one is needed.
    for (const char* size : {"320x200", "640x480"}) {
      const RunResult original = run("vbeinfo", {"--adapter", adapter, "--size", size});
      const RunResult again = run("vbeinfo", {"--adapter", path, "--size", size});
      // Compared with the first run's status and not with 0, because an adapter that refuses flat
      // access ends vbeinfo with 1 both times.
      EXPECT_EQ(again.status, original.status) << again.err;
      EXPECT_EQ(again.out, original.out) << size;
    }
  }
}

}  // namespace
