// A program of one's own (examples/own-program), built outside the tree against the installed
// project: natively headless and as its DOS executable under dosrun, the screenshot after frame
// N is frame N as the program draws it, and a key ends the run with the program's status.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tests/own_program.h"
#include "tests/program_runs.h"

namespace {

namespace fs = std::filesystem;

class OwnProgram : public testing_support::ProgramRuns {};

TEST_F(OwnProgram, MadeThreeWays) {
  EXPECT_TRUE(fs::is_regular_file(own_program::build("host") / "gradient"));
  EXPECT_TRUE(fs::is_regular_file(own_program::build("dos") / "GRADIENT.EXE"));
  EXPECT_TRUE(fs::is_regular_file(own_program::build("pc") / "gradient.elf"));
  // A 1.44 MB floppy.
  const fs::path floppy = own_program::build("pc") / "gradient.img";
  ASSERT_TRUE(fs::is_regular_file(floppy));
  EXPECT_EQ(fs::file_size(floppy), 1474560u);
}

TEST_F(OwnProgram, NativeScreenshotsAreItsFrames) {
  const std::string program = (own_program::build("host") / "gradient").string();
  for (std::uint32_t n : {1u, 2u}) {
    SCOPED_TRACE("frame " + std::to_string(n));
    const std::string shot = file("frame" + std::to_string(n) + ".png");
    const auto r = run_file(program, {"--adapter", "bochs", "--display", "none", "--frames",
                                      std::to_string(n), "--screenshot", shot});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(own_program::shows_frame(shot, n));
  }
}

TEST_F(OwnProgram, DosExecutableUnderDosrunShowsTheSameFrame) {
  const std::string exe = (own_program::build("dos") / "GRADIENT.EXE").string();
  const std::string shot = file("dos.png");
  const auto r = run("dosrun", {"--adapter", "bochs", "--display", "none", "--frames", "3",
                                "--screenshot", shot, exe});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(own_program::shows_frame(shot, 3));
}

// The runtime's options reach the program as they reach the project's own.
TEST_F(OwnProgram, TakesTheRuntimesOptions) {
  const std::string program = (own_program::build("host") / "gradient").string();
  const auto help = run_file(program, {"--help"});
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_NE(help.out.find("a moving gradient, until a key is pressed"), std::string::npos)
      << help.out;
  const auto bad = run_file(program, {"--frames", "x"});
  EXPECT_EQ(bad.status, 2);
}

// The page shows the program and its CMakeLists.txt as they are, so that what it teaches is
// what these tests build and run.
TEST(OwnProgramPage, ShowsTheTestedFiles) {
  const fs::path source(TEST_SOURCE_DIR);
  const std::string page = testing_support::read_file(source / "docs/your-own-program.md");
  ASSERT_FALSE(page.empty());
  const auto block = [&page](const std::string& language) {
    std::smatch match;
    const std::regex fence("```" + language + "\\n([^`]*)```");
    return std::regex_search(page, match, fence) ? match[1].str() : std::string();
  };
  const fs::path example = source / "examples/own-program";
  EXPECT_EQ(block("cpp"), testing_support::read_file(example / "gradient.cpp"));
  EXPECT_EQ(block("cmake"), testing_support::read_file(example / "CMakeLists.txt"));
}

}  // namespace
