// A program of one's own (examples/own-program), built outside the tree against the installed
// project, under the emulators: its boot floppy booted under QEMU on SeaBIOS, and its DOS
// executable in DOSBox's DOS under the installed DPMIHOST.EXE. The screen after frame N is
// frame N as the program draws it.
#include <gtest/gtest.h>

#include <string>

#include "own_program.h"
#include "program_runs.h"

namespace {

const std::string kScripts = std::string(TEST_SOURCE_DIR) + "/scripts/";

class QemuOwnProgram : public testing_support::ProgramRuns {};

TEST_F(QemuOwnProgram, TheFloppysScreendumpAfterFrameNIsFrameN) {
  const std::string dump = file("qemu.png");
  const auto r =
      run_file(kScripts + "qemu-run", {"--vga", "std", "--frames", "2", "--screenshot", dump,
                                       (own_program::build("pc") / "gradient.img").string()});
  ASSERT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(own_program::shows_frame(dump, 2));
}

class DosboxOwnProgram : public testing_support::ProgramRuns {};

TEST_F(DosboxOwnProgram, TheExecutablesScreenAfterFrameNIsFrameN) {
  const std::string shot = file("dosbox.png");
  const std::string host =
      (own_program::build("prefix") / "share/noise_vpc/dos/DPMIHOST.EXE").string();
  const auto r =
      run_file(kScripts + "dosbox-run", {"--host", host, "--frames", "2", "--screenshot", shot,
                                         (own_program::build("dos") / "GRADIENT.EXE").string()});
  ASSERT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(own_program::shows_frame(shot, 2));
}

}  // namespace
