// The DOS programs' start-up on the virtual PC: a command tail the program refuses and a frame
// too large for its heap end the run before anything is shown, with the message written
// through DOS (function 40h on standard error, from the transfer buffer, through 0300h) and
// the status through function 4Ch; a tail NOISE.EXE does not read changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/frame_size.h"
#include "program_runs.h"

namespace {

namespace fs = std::filesystem;
using testing_support::lines_of;
using testing_support::read_file;
using testing_support::RunResult;

const fs::path kDosDir = TEST_DOS_DIR;

class DosStartUp : public testing_support::ProgramRuns {
 protected:
  void SetUp() override {
    ProgramRuns::SetUp();
    for (const char* exe : {"NOISE.EXE", "TESTCARD.EXE", "VBEINFO.EXE"}) {
      ASSERT_TRUE(fs::exists(kDosDir / exe)) << "build the dos preset first";
    }
  }

  RunResult dosrun(const char* exe, const std::vector<std::string>& tail) {
    std::vector<std::string> arguments{"--adapter", "bochs",           "--display",
                                       "none",      "--frames",        "2",
                                       "--trace",   file("trace.txt"), (kDosDir / exe).string()};
    arguments.insert(arguments.end(), tail.begin(), tail.end());
    return run("dosrun", arguments);
  }

  std::vector<std::string> trace() const { return lines_of(read_file(file("trace.txt"))); }
};

struct Refused {
  std::vector<std::string> tail;
  int status;
  std::string message;  // what the program writes, without its CR LF
};

TEST_F(DosStartUp, ARunThatCannotStartWritesWhyAndEndsBeforeTheDisplayOpens) {
  const std::string kExpected(common::kFreestandingFrameLimit.expected);
  const Refused cases[] = {
      {{"abc"}, 2, "testcard: --size: expected " + kExpected + ", got 'abc'"},
      {{"640x480", "800x600"}, 2, "testcard: unexpected argument '800x600'"},
      {{"--bogus"}, 2, "testcard: unknown option '--bogus'"},
      // One row more than the free store holds: refused with the limit, not run out of memory.
      {{"2048x1025"}, 2, "testcard: --size: expected " + kExpected + ", got '2048x1025'"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.message);
    const RunResult r = dosrun("TESTCARD.EXE", c.tail);
    EXPECT_EQ(r.status, c.status) << r.err;
    const std::vector<std::string> lines = trace();
    ASSERT_EQ(lines.size(), 8u) << r.err;
    EXPECT_EQ(lines[0].rfind("dpmi-0006 ", 0), 0u) << lines[0];
    // Flat access on for the copy into the transfer buffer, off again after the write.
    EXPECT_EQ(lines[1].rfind("dpmi-0008 sel=0023 limit=FFFFFFFF -> cf=0", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("dpmi-0008 sel=001B limit=FFFFFFFF -> cf=0", 0), 0u) << lines[2];
    char write[64];
    std::snprintf(write, sizeof write, "dpmi-0300 int=21 eax=00004000 ecx=%08zX ",
                  c.message.size() + 2);
    EXPECT_EQ(lines[3].rfind(write, 0), 0u) << lines[3];
    EXPECT_EQ(lines[4].rfind("dpmi-0008 sel=001B limit=", 0), 0u) << lines[4];
    EXPECT_EQ(lines[5].rfind("dpmi-0008 sel=0023 limit=", 0), 0u) << lines[5];
    char exit[32];
    std::snprintf(exit, sizeof exit, "int21 ax=4C%02X", c.status);
    EXPECT_EQ(lines[6], exit);
  }
}

TEST_F(DosStartUp, TheLargestFrameTheLimitAllowsRuns) {
  const RunResult r = dosrun("TESTCARD.EXE", {"2048x1024"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST_F(DosStartUp, NoiseIgnoresItsCommandTail) {
  const RunResult plain = dosrun("NOISE.EXE", {});
  const std::vector<std::string> plain_trace = trace();
  const RunResult with_tail = dosrun("NOISE.EXE", {"--size", "640x480", "whatever"});
  EXPECT_EQ(plain.status, 1) << plain.err;
  EXPECT_EQ(with_tail.status, 1) << with_tail.err;
  const std::vector<std::string> tail_trace = trace();
  ASSERT_GT(plain_trace.size(), 256u);  // the mode queries at least
  ASSERT_EQ(tail_trace.size(), plain_trace.size());
  for (std::size_t i = 0; i < plain_trace.size(); ++i) {
    ASSERT_EQ(tail_trace[i], plain_trace[i]) << "trace line " << i + 1;
  }
}

struct UsageCase {
  const char* exe;
  std::vector<std::string> tail;
  std::string first_lines;  // the program, what it is, what it takes
  std::string last_line;    // how a run ends
};

// /? and --help (and -h) answer with the usage on standard output and status 0 before the
// display opens, whatever else the tail holds; NOISE, which reads no tail, answers them too.
TEST_F(DosStartUp, EveryProgramAnswersAUsageRequestBeforeTheDisplayOpens) {
  const std::string kKey = "A key ends the run with status 1.";
  const UsageCase cases[] = {
      {"NOISE.EXE",
       {"/?"},
       "noise: grey shift-register noise, full screen, until a key is pressed\n"
       "usage: noise [--frames N]\n",
       kKey},
      {"NOISE.EXE", {"--help"}, "noise: grey shift-register noise", kKey},
      {"TESTCARD.EXE",
       {"/?"},
       "testcard: a colour test card through the display layer, until a key is pressed\n"
       "usage: testcard [--size WxH] [--frames N]\n"
       "  --size WxH    frame size in pixels (default 320x200)\n",
       kKey},
      {"TESTCARD.EXE", {"abc", "--help"}, "testcard: a colour test card", kKey},
      {"TESTCARD.EXE", {"-h", "--frames", "3"}, "testcard: a colour test card", kKey},
      {"VBEINFO.EXE",
       {"/?"},
       "vbeinfo: the VBE modes the display layer finds on an adapter, and the one it chooses\n"
       "usage: vbeinfo [--size WxH] [--profile]\n",
       "It shows what it found and ends with status 0."},
  };
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(std::string(c.exe) + " " + c.tail.front());
    const RunResult r = dosrun(c.exe, c.tail);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Each line ends in DOS's CR LF.
    std::string text = r.out;
    std::erase(text, '\r');
    EXPECT_EQ(r.out.size() - text.size(), lines_of(text).size()) << r.out;
    EXPECT_EQ(text.rfind(c.first_lines, 0), 0u) << text;
    EXPECT_TRUE(text.ends_with("\n" + c.last_line + "\n")) << text;
    for (const std::string& line : trace()) {
      ASSERT_EQ(line.find("int10 ax=4F02"), std::string::npos) << "a mode was set: " << line;
    }
    EXPECT_EQ(trace().back(), "exit status=00");
  }
}

// The runtime's --frames takes --frames=N as the host programs' options do: the same run, its
// handshake (the timer read, then COM1's line) after frame N, as --frames N gives.
TEST_F(DosStartUp, TheRuntimesFramesTakesItsValueAfterAnEqualsSign) {
  const auto run_with = [&](const std::vector<std::string>& tail) {
    std::vector<std::string> arguments{
        "--adapter", "bochs",           "--display",
        "none",      "--frames",        "6",
        "--trace",   file("trace.txt"), (kDosDir / "TESTCARD.EXE").string()};
    arguments.insert(arguments.end(), tail.begin(), tail.end());
    const RunResult r = run("dosrun", arguments);
    EXPECT_EQ(r.status, 1) << r.err;
    return trace();
  };
  const std::vector<std::string> spaced = run_with({"--frames", "3", "640x480"});
  const std::vector<std::string> joined = run_with({"--frames=3", "--size=640x480"});
  const std::vector<std::string> without = run_with({"640x480"});
  EXPECT_EQ(joined, spaced);
  EXPECT_NE(joined, without);
  const auto timer_reads = std::count_if(joined.begin(), joined.end(), [](const std::string& l) {
    return l.rfind("dpmi-0300 int=1A ", 0) == 0;
  });
  EXPECT_GT(timer_reads, 0) << "no handshake after frame 3";
}

}  // namespace
