// A program of one's own (examples/own-program), built outside the tree against the installed
// project, booted from the boot floppy its pc build made, under QEMU on SeaBIOS: the screendump
// after frame N is frame N as the program draws it.
#include <gtest/gtest.h>

#include <string>

#include "own_program.h"
#include "program_runs.h"

namespace {

const std::string kRunner = std::string(TEST_SOURCE_DIR) + "/scripts/qemu-run";

class QemuOwnProgram : public testing_support::ProgramRuns {};

TEST_F(QemuOwnProgram, TheFloppysScreendumpAfterFrameNIsFrameN) {
  const std::string dump = file("qemu.png");
  const auto r = run_file(kRunner, {"--vga", "std", "--frames", "2", "--screenshot", dump,
                                    (own_program::build("pc") / "gradient.img").string()});
  ASSERT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(own_program::shows_frame(dump, 2));
}

}  // namespace
