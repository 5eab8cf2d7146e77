// The emulator runners as a user drives them without --frames: the key press from standard
// input (a byte through a pipe, or its end) held until the program reads the keyboard, the
// image's own command line kept when no program arguments are given, the runners' and the
// floppy builder's refusals of files they cannot use (which boot nothing), and what a user
// meets first: messages, output paths, standard output, --first, options that do nothing.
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

// What a user meets first: each runner's findings, as a table. Every row names the runner's or
// the program's message for the case and the status; rows with out_prefix say what standard
// output begins with ('-' as standard output, a DOS program's own output).
struct FindingCase {
  const char* name;
  const char* runner;
  std::vector<std::string> arguments;
  int status;
  std::string message;     // expected in standard error
  const char* out_prefix;  // expected at the start of standard output, or nullptr
};

const std::string kMissing = "/nonexistent/folder/x";

const FindingCase kFindings[] = {
    // A DOS program's messages with and without --frames (without, they are its standard
    // error, which DOSBox's shell cannot redirect: the runner keeps it through ERRTO.COM).
    {"dosbox_dos_program_message_without_frames",
     "dosbox-run",
     {dos_file("TESTCARD.EXE"), "4000x4000"},
     2,
     "testcard: --size: expected WxH",
     nullptr},
    {"dosbox_first_command_message_and_status",
     "dosbox-run",
     {"--first", dos_file("TESTCARD.EXE") + " 9x9x9", dos_file("VBEINFO.EXE")},
     0,
     "got '9x9x9'\ndosbox-run: --first " + dos_file("TESTCARD.EXE") +
         " 9x9x9 (TESTCARD.EXE 9x9x9) ended with status 2",
     "controller: "},
    // The stub's message is on the program's standard output, which the batch file keeps;
    // its status is DOS's errorlevel.
    {"dosbox_dos_program_without_a_host",
     "dosbox-run",
     {"--host", "none", dos_file("NOISE.EXE")},
     110,
     "",
     "Load error: no DPMI - Get csdpmi*b.zip"},
    // Output paths checked before anything starts.
    {"qemu_screenshot_folder_missing",
     "qemu-run",
     {"--frames", "2", "--screenshot", kMissing + ".png", pc_file("noise.elf")},
     2,
     "qemu-run: --screenshot " + kMissing + ".png: No such file or directory",
     nullptr},
    {"bochs_screenshot_folder_missing",
     "bochs-run",
     {"--frames", "2", "--screenshot", kMissing + ".png", pc_file("noise.img")},
     2,
     "bochs-run: --screenshot " + kMissing + ".png: No such file or directory",
     nullptr},
    {"dosbox_screenshot_folder_missing",
     "dosbox-run",
     {"--frames", "2", "--screenshot", kMissing + ".png", dos_file("NOISE.EXE")},
     2,
     "dosbox-run: --screenshot " + kMissing + ".png: No such file or directory",
     nullptr},
    {"dosbox_output_folder_missing",
     "dosbox-run",
     {"--output", kMissing + ".json", dos_file("VBEINFO.EXE"), "--profile"},
     2,
     "dosbox-run: --output " + kMissing + ".json: No such file or directory",
     nullptr},
    // '-' is standard output; a DOS program's own output is the runner's standard output.
    {"qemu_screenshot_to_standard_output",
     "qemu-run",
     {"--frames", "2", "--screenshot", "-", pc_file("noise.elf")},
     1,
     "",
     "\x89PNG\r\n\x1a\n"},
    {"qemu_output_to_standard_output",
     "qemu-run",
     {"--output", "-", pc_file("vbeinfo.elf"), "--profile"},
     0,
     "",
     "{\n  \"description\": "},
    {"dosbox_dos_profile_on_standard_output",
     "dosbox-run",
     {dos_file("VBEINFO.EXE"), "--profile"},
     0,
     "",
     "{\n  \"description\": "},
    {"dosbox_screenshot_and_output_both_standard_output",
     "dosbox-run",
     {"--frames", "2", "--screenshot", "-", "--output", "-", dos_file("NOISE.EXE")},
     2,
     "standard output takes one of them",
     nullptr},
    // --first: the handshake is the program's; a command that cannot end is named.
    {"dosbox_first_with_frames",
     "dosbox-run",
     {"--first", dos_file("NOISE.EXE") + " --frames 2", dos_file("NOISE.EXE")},
     2,
     "--frames belongs to the program",
     nullptr},
    {"dosbox_first_that_waits_for_a_key",
     "dosbox-run",
     {"--timeout", "30", "--first", dos_file("NOISE.EXE"), "--frames", "2",
      dos_file("TESTCARD.EXE")},
     3,
     "dosbox-run: timeout: --first " + dos_file("NOISE.EXE") +
         " did not end within 30 s (--timeout); DOSBox was stopped",
     nullptr},
    // Options that would do nothing: vbeinfo presents no frames.
    {"dosbox_vbeinfo_frames",
     "dosbox-run",
     {"--frames", "2", "--screenshot", "vb.png", dos_file("VBEINFO.EXE")},
     2,
     "vbeinfo: --frames: vbeinfo presents no frames",
     nullptr},
    {"qemu_vbeinfo_frames",
     "qemu-run",
     {"--frames", "2", pc_file("vbeinfo.elf")},
     2,
     "vbeinfo: --frames: vbeinfo presents no frames",
     nullptr},
    // The host named as --host's, and the runners' usage.
    {"dosbox_host_missing",
     "dosbox-run",
     {"--host", "/nonexistent.exe", dos_file("NOISE.EXE")},
     2,
     "dosbox-run: --host /nonexistent.exe: no such file",
     nullptr},
    {"qemu_no_image",
     "qemu-run",
     {},
     2,
     "qemu-run: error: no image: give a program image",
     nullptr},
    {"bochs_no_image",
     "bochs-run",
     {},
     2,
     "bochs-run: error: no image: give a boot floppy",
     nullptr},
    {"dosbox_no_image",
     "dosbox-run",
     {},
     2,
     "dosbox-run: error: no image: give a boot floppy, e.g. build/pc/noise.img, or a DOS program",
     nullptr},
    {"dosbox_help",
     "dosbox-run",
     {"--help"},
     0,
     "",
     "usage: dosbox-run [OPTION...] IMAGE [PROGRAM_ARGUMENT...]\n\nRun a DOS program "
     "(build/dos/*.EXE) in DOSBox's DOS"},
};

void PrintTo(const FindingCase& c, std::ostream* out) { *out << c.name; }

class RunnerFindings : public testing_support::ProgramRuns,
                       public ::testing::WithParamInterface<FindingCase> {};

TEST_P(RunnerFindings, SayWhatHappenedWithTheStatus) {
  const FindingCase& c = GetParam();
  std::vector<std::string> arguments = c.arguments;
  for (std::string& a : arguments) {
    if (a == "vb.png") a = file("vb.png");
  }
  const auto run = run_file(script(c.runner), arguments);
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  if (c.message.empty()) {
    EXPECT_EQ(run.err, "");
  }
  if (c.out_prefix != nullptr) {
    EXPECT_EQ(run.out.substr(0, std::string(c.out_prefix).size()), c.out_prefix)
        << run.out.substr(0, 200);
  }
  // A refused or failed run leaves no screenshot behind.
  if (c.status != 1) {
    EXPECT_FALSE(std::filesystem::exists(file("vb.png")));
  }
}

INSTANTIATE_TEST_SUITE_P(Runners, RunnerFindings, ::testing::ValuesIn(kFindings),
                         [](const auto& info) { return std::string(info.param.name); });

using RunnerSources = testing_support::ProgramRuns;

// '-' as --screenshot writes the PNG to standard output, which must not be a terminal: the
// runner refuses it before anything starts, as the native programs do. script(1) gives the
// runner a terminal for its standard output (and -e its status).
TEST_F(RunnerSources, AScreenshotIsNotWrittenToATerminal) {
  const auto run =
      run_file("/usr/bin/script",
               {"-qec", script("qemu-run") + " --frames 2 --screenshot - " + pc_file("noise.elf"),
                "/dev/null"});
  EXPECT_EQ(run.status, 2) << run.out;
  EXPECT_NE(run.out.find("qemu-run: error: --screenshot -: standard output is a terminal"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("\x89PNG"), std::string::npos);
}

// DOSBox's shell keeps a program's standard output only: dosbox-run carries ERRTO.COM's bytes,
// assembled from scripts/runner/errto.asm, to keep its standard error too. The two agree.

TEST_F(RunnerSources, ErrtoComIsItsSourceAssembled) {
  const std::string assembled = file("ERRTO.COM");
  const auto nasm =
      run_file("/usr/bin/env", {"nasm", "-f", "bin", "-o", assembled,
                                std::string(TEST_SOURCE_DIR) + "/scripts/runner/errto.asm"});
  ASSERT_EQ(nasm.status, 0) << nasm.err;
  const auto carried = run_file(
      "/usr/bin/env", {"python3", "-c",
                       "import sys; sys.path.insert(0, sys.argv[1]); from runner import dos; "
                       "sys.stdout.buffer.write(dos.ERRTO)",
                       std::string(TEST_SOURCE_DIR) + "/scripts"});
  ASSERT_EQ(carried.status, 0) << carried.err;
  EXPECT_EQ(carried.out, testing_support::read_file(assembled));
}

}  // namespace
