// The DOS programs' start-up on the virtual PC: a command tail the program refuses and a frame
// too large for its heap end the run before anything is shown, with the message written
// through DOS (function 40h on standard error, from the transfer buffer, through 0300h) and
// the status through function 4Ch; a tail NOISE.EXE does not read changes nothing.
#include <gtest/gtest.h>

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
    for (const char* exe : {"NOISE.EXE", "TESTCARD.EXE"}) {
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

}  // namespace
