// The emulator runners as a user drives them without --frames: the key press from standard
// input (a byte through a pipe, or its end) held until the program reads the keyboard, the
// image's own command line kept when no program arguments are given, and the runners' and
// the floppy builder's refusals of files they cannot use (which boot nothing).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "program_runs.h"

namespace {

std::string script(const std::string& name) {
  return std::string(TEST_SOURCE_DIR) + "/scripts/" + name;
}

std::string pc_file(const std::string& name) { return std::string(TEST_PC_DIR) + "/" + name; }
std::string dos_file(const std::string& name) { return std::string(TEST_DOS_DIR) + "/" + name; }

struct KeyCase {
  const char* name;
  const char* runner;
  std::string image;
  bool pipe;  // a byte through a pipe; else standard input is /dev/null
};

// The key arrives long before the guest has booted; a runner that sent it at once lost it in
// QEMU and Bochs (their BIOS sets the keyboard up after it), and the run never ended.
const KeyCase kKeyCases[] = {
    {"qemu_pipe", "qemu-run", pc_file("noise.elf"), true},
    {"qemu_end_of_input", "qemu-run", pc_file("noise.elf"), false},
    {"qemu_floppy_pipe", "qemu-run", pc_file("noise.img"), true},
    {"bochs_pipe", "bochs-run", pc_file("noise.img"), true},
    {"bochs_end_of_input", "bochs-run", pc_file("noise.img"), false},
    {"dosbox_pipe", "dosbox-run", pc_file("noise.img"), true},
    {"dosbox_end_of_input", "dosbox-run", pc_file("noise.img"), false},
    // In DOSBox's DOS the key waits in the BIOS's buffer until the program reads it.
    {"dosbox_dos_program_pipe", "dosbox-run", dos_file("NOISE.EXE"), true},
    {"dosbox_dos_program_end_of_input", "dosbox-run", dos_file("NOISE.EXE"), false},
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class RunnerKey : public testing_support::ProgramRuns,
                  public ::testing::WithParamInterface<KeyCase> {};

TEST_P(RunnerKey, TheKeyFromStandardInputEndsTheRun) {
  const KeyCase& c = GetParam();
  // The runner under timeout(1): a runner that hangs (a key lost) fails the test, with
  // timeout's status, instead of the suite; the limit is a net, not a speed the test asks for.
  const std::string command =
      c.pipe ? "echo x | timeout 120 \"$0\" \"$1\"" : "timeout 120 \"$0\" \"$1\" < /dev/null";
  const auto run = run_file("/bin/sh", {"-c", command, script(c.runner), c.image});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(Runners, RunnerKey, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The handover kernel reports the command line it was given.
class QemuRunnerCommandLine : public testing_support::ProgramRuns {
 protected:
  std::string image_with(const std::string& line) {
    const std::string copy = file("handover.img");
    std::filesystem::copy_file(pc_file("handover.img"), copy);
    const auto set = run_file(script("make-floppy"), {"cmdline", copy, line});
    EXPECT_EQ(set.status, 0) << set.err;
    return copy;
  }
  std::string command_line_seen(const std::vector<std::string>& arguments) {
    const auto run = run_file(script("qemu-run"), arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::size_t at = run.err.find("cmdline=\"");
    if (at == std::string::npos) return "(none in: " + run.err + ")";
    const std::size_t from = at + 9;
    return run.err.substr(from, run.err.find('"', from) - from);
  }
};

TEST_F(QemuRunnerCommandLine, TheImagesOwnLineIsKeptWithoutProgramArguments) {
  const std::string image = image_with("handover.elf --size 640x480 own");
  EXPECT_EQ(command_line_seen({"--timeout", "60", image}), "handover.elf --size 640x480 own");
  // --frames after it, so that the runner's count wins over one of the line's own.
  EXPECT_EQ(command_line_seen({"--timeout", "60", "--frames", "2", image}),
            "handover.elf --size 640x480 own --frames 2");
  // Program arguments replace everything after the name.
  EXPECT_EQ(command_line_seen({"--timeout", "60", image, "other"}), "handover.elf other");
}

struct RefusalCase {
  const char* name;
  const char* script;
  std::vector<std::string> arguments;
  const char* message;  // the whole first line of standard error
};

const RefusalCase kRefusals[] = {
    {"not_an_image_for_qemu_run",
     "qemu-run",
     {"--frames", "2", std::string(TEST_SOURCE_DIR) + "/README.md"},
     "qemu-run: " TEST_SOURCE_DIR "/README.md: neither a multiboot ELF image (build/pc/*.elf) nor "
     "a boot floppy of these programs (build/pc/*.img)"},
    {"elf_without_multiboot_header_for_qemu_run",
     "qemu-run",
     {"--frames", "2", "/bin/true"},
     "qemu-run: /bin/true: no multiboot header in its first 8192 bytes"},
    {"make_floppy_no_program",
     "make-floppy",
     {"build", "--boot-sector", pc_file("platform/pc/floppy/boot_sector.bin"), "--loader",
      pc_file("platform/pc/floppy/loader.bin"), "/nonexistent/noise.elf", "/tmp/x.img"},
     "make-floppy: cannot read /nonexistent/noise.elf: No such file or directory"},
    {"make_floppy_no_image",
     "make-floppy",
     {"cmdline", "/nonexistent/noise.img"},
     "make-floppy: cannot read /nonexistent/noise.img: No such file or directory"},
    {"make_floppy_image_not_writable",
     "make-floppy",
     {"build", "--boot-sector", pc_file("platform/pc/floppy/boot_sector.bin"), "--loader",
      pc_file("platform/pc/floppy/loader.bin"), pc_file("noise.elf"), "/nonexistent/x.img"},
     "make-floppy: cannot write /nonexistent/x.img: No such file or directory"},
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class RunnerRefusals : public testing_support::ProgramRuns,
                       public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RunnerRefusals, TheFileIsNamedInPlainWords) {
  const RefusalCase& c = GetParam();
  const auto run = run_file(script(c.script), c.arguments);
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.err, std::string(c.message) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Files, RunnerRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
