// dosrun as a user runs it: an executable that cannot be loaded ends with status 2 before
// anything runs, a program that faults with status 3, each with one line naming the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "dos_executable.h"
#include "platform/vpc/cpu/kvm.h"
#include "png_reader.h"
#include "program_runs.h"

namespace {

using testing_support::build_executable;
using testing_support::Code;
using testing_support::DosImage;
using testing_support::ExecutableLayout;
using testing_support::lines_of;
using testing_support::read_file;
using testing_support::RunResult;

// Launches dosrun as a separate program and judges it by exit status, standard error, trace file
// and screenshot. The fixture's write() helpers turn machine code or raw bytes into an executable
// on disk, whose path then goes on dosrun's command line. Status 2 stands for a refusal before
// anything ran and 3 for a machine fault, so the programs that do run here exit with 1 to stay
// distinct from both. The parameterised tests further down run prebuilt DOS programs once per
// processor engine and compare the two sets of outputs.
class Dosrun : public testing_support::ProgramRuns {
 protected:
  std::string write(const std::string& name, const std::vector<std::byte>& bytes) {
    const std::string path = file(name);
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // file is therefore complete on disk before the path is returned and dosrun opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // Puts the code's bytes in an otherwise default DosImage and passes the built file to the other
  // overload, so a test needs to state only its instructions.
  std::string write(const std::string& name, const Code& code) {
    DosImage image;
    image.text = code.bytes;
    return write(name, build_executable(image));
  }
};

TEST_F(Dosrun, ExecutablesThatCannotBeLoadedEndWithStatusTwoBeforeAnythingRuns) {
  DosImage image;
  image.text = Code().exit(1).bytes;
  std::vector<std::byte> truncated = build_executable(image);
  // Keeps 50 bytes past the offset kSections. The file thus ends inside the table whose three
  // sections the expected message counts.
  truncated.resize(ExecutableLayout::kSections + 50);
  std::vector<std::byte> garbled(3000);
  // A fixed formula instead of random bytes, so a failure repeats exactly. The cast keeps the low
  // 8 bits: i = 1 gives 7919 >> 3 = 989 = 3DDh, stored as DDh.
  for (std::size_t i = 0; i < garbled.size(); ++i) garbled[i] = std::byte((i * 7919) >> 3);
  // The two signature letters make the file start like a DOS executable, so the noise after them
  // is what has to be rejected.
  garbled[0] = std::byte{'M'};
  garbled[1] = std::byte{'Z'};
  struct Case {
    std::string what;
    std::vector<std::string> arguments;
    std::string error;
  };
  // One path serves all cases and is not deleted between them, because no case may create it. If
  // one does, the cases after it report the leftover file too, so the first failure is the one to
  // look at.
  const std::string trace = file("trace.txt");
  const Case cases[] = {
      {"truncated",
       {write("CUT.EXE", truncated)},
       file("CUT.EXE") + ": the section table (3 sections) runs past the end of the file"},
      {"garbled", {write("GARBLED.EXE", garbled)}, file("GARBLED.EXE") + ": "},
      {"missing",
       {file("NONE.EXE")},
       file("NONE.EXE") + ": cannot read: No such file or directory"},
      {"a directory", {file("")}, file("") + ": cannot read: Is a directory"},
      {"no executable", {}, "no executable given"},
      {"command tail too long",
       {write("OK.EXE", Code().exit(1)), std::string(130, 'x')},
       "DOS carries at most 126"},
      {"bad option", {"--frames", "x", write("OK2.EXE", Code().exit(1))}, "--frames: expected"},
      // The host for a real DOS is a 16-bit program: said so, and what to run instead.
      {"our DPMI host",
       {std::string(TEST_DOS_DIR) + "/DPMIHOST.EXE"},
       "/DPMIHOST.EXE: this is DPMIHOST, the DPMI host 32-bit programs need on a real DOS "
       "(DOSBox, a DOS PC); dosrun has a DPMI host of its own: give it the program itself"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case's words go last because whatever follows the executable belongs to the program.
    // Placed after it, --trace would not reach dosrun and the check for a trace file would prove
    // nothing.
    std::vector<std::string> arguments{"--display", "none", "--trace", trace};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const RunResult r = run("dosrun", arguments);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
    // rfind with position 0 can match only at the start, so this is a prefix test. The case's own
    // text may stand anywhere in the line.
    EXPECT_EQ(r.err.rfind("dosrun: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(trace)) << "something ran";
  }
}

TEST_F(Dosrun, AProgramThatFaultsEndsWithStatusThreeNamingEipAndTheAddress) {
  // mov eax, [20000000h] after a nop: outside the program's memory.
  const std::string exe = write("FAULT.EXE", Code().raw({0x90, 0xA1}).imm32(0x20000000));
  const RunResult r = run("dosrun", {"--display", "none", exe});
  EXPECT_EQ(r.status, 3);
  // The operand 20000000h is reported as linear 30000000h, so the data segment's base of 10000000h
  // is included. EIP is that of the faulting instruction itself: the one-byte nop sits at 10A8h
  // and the mov at 10A9h.
  EXPECT_EQ(r.err, "dosrun: machine fault: " + exe +
                       ": read of linear 30000000 (4 bytes), where nothing is mapped at "
                       "EIP=000010A9 (CS=001B)\n");
}

TEST_F(Dosrun, UnknownDpmiFunctionsAreTracedAndTheProgramGoesOn) {
  Code c;
  // The functions are called one after another with no check of the carry flag, so the later calls
  // and the exit are reached only if a refused call returns to the program.
  for (std::uint32_t function : {0x0E01u, 0x0A00u, 0x0507u})
    c.mov(testing_support::eax, function).int_(0x31);
  c.exit(1);
  const std::string trace = file("trace.txt");
  const RunResult r =
      run("dosrun", {"--display", "none", "--trace", trace, write("UNKNOWN.EXE", c)});
  EXPECT_EQ(r.status, 1) << r.err;
  // The whole trace is compared, so the order of the calls counts and an extra event fails as
  // well. DPMI's error 8001h means an unsupported function.
  EXPECT_EQ(lines_of(read_file(trace)),
            (std::vector<std::string>{"dpmi-0E01 bx=0000 cx=0000 dx=0000 -> cf=1 ax=8001",
                                      "dpmi-0A00 bx=0000 cx=0000 dx=0000 -> cf=1 ax=8001",
                                      "dpmi-0507 bx=0000 cx=0000 dx=0000 -> cf=1 ax=8001",
                                      "int21 ax=4C01", "exit status=01"}));
}

TEST_F(Dosrun, HelpNamesTheExecutableAndTheRuntimesOptions) {
  const RunResult r = run("dosrun", {"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("dosrun [OPTIONS] PROGRAM.EXE [arguments]\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("--adapter"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("--size"), std::string::npos) << r.out;
}

TEST_F(Dosrun, TheWordsAfterTheExecutableAreTheProgramsEvenWhereTheyLookLikeOptions) {
  const std::string testcard = (std::filesystem::path(TEST_DOS_DIR) / "TESTCARD.EXE").string();
  ASSERT_TRUE(std::filesystem::exists(testcard)) << testcard << ": build the dos preset first";
  const std::string shot = file("shot.png");
  // dosrun takes no --size: TESTCARD.EXE does, from its command tail.
  const RunResult r = run("dosrun", {"--adapter", "bochs", "--display", "none", "--frames", "1",
                                     "--screenshot", shot, testcard, "--size", "640x480"});
  EXPECT_EQ(r.status, 1) << r.err;
  const testing_support::PngFile png = testing_support::read_png(shot);
  // The card's default is 320x200, so a 640x480 picture shows that --size arrived in the program's
  // command tail.
  EXPECT_EQ(png.width, 640u);
  EXPECT_EQ(png.height, 480u);

  // Before the executable, an option dosrun does not know is an error.
  const RunResult bad = run("dosrun", {"--size", "640x480", testcard});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(lines_of(bad.err).size(), 1u) << bad.err;
  EXPECT_NE(bad.err.find("--size"), std::string::npos) << bad.err;
}

}  // namespace

namespace {

// --cpu: the DOS programs on KVM as on the emulator, screen, trace, status and messages byte for
// byte; a bad engine name a usage error. The KVM rows are skipped where KVM cannot be used.
struct EngineRun {
  // Becomes the last part of the test's name, where googletest accepts letters, digits and
  // underscores.
  const char* what;
  std::string adapter;
  std::string frames;
  std::string exe;
};

class DosrunEngines : public testing_support::ProgramRuns,
                      public ::testing::WithParamInterface<EngineRun> {};

TEST_P(DosrunEngines, KvmShowsAndTracesWhatTheEmulatorDoes) {
  if (!vpc::kvm_unusable_reason().empty()) GTEST_SKIP() << vpc::kvm_unusable_reason();
  const EngineRun& c = GetParam();
  const std::string exe = std::string(TEST_DOS_DIR) + "/" + c.exe;
  ASSERT_TRUE(std::filesystem::exists(exe)) << exe << ": build the dos preset first";
  // Runs the program once on the given engine, with output files named after it so that the second
  // run does not overwrite the first. Trace and screenshot are joined into one string, which makes
  // a single comparison cover both.
  const auto on = [&](const std::string& engine) {
    const RunResult r = run("dosrun", {"--cpu", engine, "--adapter", c.adapter, "--display", "none",
                                       "--frames", c.frames, "--trace", file(engine + ".trace"),
                                       "--screenshot", file(engine + ".png"), exe});
    return std::make_pair(r, read_file(file(engine + ".trace")) + read_file(file(engine + ".png")));
  };
  const auto [emulated, emulated_outputs] = on("emulator");
  const auto [native, native_outputs] = on("kvm");
  // Pins the emulator's status to the program's own 1 first; otherwise two runs that failed alike
  // would count as agreement.
  EXPECT_EQ(emulated.status, 1) << emulated.err;
  EXPECT_EQ(native.status, emulated.status);
  EXPECT_EQ(native.err, emulated.err);
  EXPECT_FALSE(emulated_outputs.empty());
  // Compared inside EXPECT_TRUE so that a mismatch prints this short text and not the bytes of two
  // PNG files.
  EXPECT_TRUE(native_outputs == emulated_outputs) << "the traces or screenshots differ";
}

INSTANTIATE_TEST_SUITE_P(Programs, DosrunEngines,
                         ::testing::Values(EngineRun{"noise_bochs", "bochs", "2", "NOISE.EXE"},
                                           EngineRun{"noise_seavgabios", "seavgabios", "1",
                                                     "NOISE.EXE"},
                                           EngineRun{"testcard_vga", "vga", "2", "TESTCARD.EXE"}),
                         [](const auto& info) { return std::string(info.param.what); });

using DosrunCpu = testing_support::ProgramRuns;

TEST_F(DosrunCpu, ABadEngineIsAUsageError) {
  const RunResult r = run("dosrun", {"--cpu", "fast", "X.EXE"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--cpu: expected kvm, emulator or auto, got 'fast'"), std::string::npos)
      << r.err;
}

}  // namespace
