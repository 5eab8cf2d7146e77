// The DOS programs on the virtual PC against the native ones: dosrun NOISE.EXE and
// TESTCARD.EXE 640x480 give the byte-identical screenshot of build/bin/noise and testcard on
// every adapter, VBEINFO.EXE reports what vbeinfo reports and captures the adapter as a profile
// that vbeinfo takes for the same adapter, and NOISE.EXE's trace shows its calls in the order
// the display layer makes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/vpc/config/adapter_config.h"
#include "program_runs.h"

namespace {

namespace fs = std::filesystem;
using testing_support::lines_of;
using testing_support::read_file;
using testing_support::RunResult;

const fs::path kDosDir = TEST_DOS_DIR;

struct Program {
  const char* native;
  const char* exe;
  std::vector<std::string> native_arguments;
  std::vector<std::string> dos_arguments;
};

const Program kNoise{"noise", "NOISE.EXE", {}, {}};
const Program kTestcard{"testcard", "TESTCARD.EXE", {"--size", "640x480"}, {"640x480"}};

struct Case {
  std::string adapter;  // a built-in name or an adapter file
  const Program* program;
};

std::vector<Case> cases() {
  std::vector<std::string> adapters = vpc::builtin_adapter_names();
  for (const auto& entry : fs::directory_iterator(fs::path(TEST_FIXTURES) / "adapters")) {
    adapters.push_back(entry.path().string());
  }
  std::sort(adapters.begin(), adapters.end());
  std::vector<Case> all;
  for (const Program* p : {&kNoise, &kTestcard}) {
    for (const std::string& a : adapters) all.push_back({a, p});
  }
  return all;
}

class EmulatedProgram : public testing_support::ProgramRuns,
                        public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    ProgramRuns::SetUp();
    for (const vpc::BuiltinRom& rom : vpc::kBuiltinRoms) {
      if (GetParam().adapter == rom.name && !fs::exists(rom.path)) {
        GTEST_SKIP() << rom.path << " is not installed (Debian package " << rom.package << ")";
      }
    }
    ASSERT_TRUE(fs::exists(kDosDir / GetParam().program->exe))
        << (kDosDir / GetParam().program->exe) << " is missing: build the dos preset first";
  }
};

TEST_P(EmulatedProgram, ScreenshotOfFrameThreeIsTheNativeOneByteForByte) {
  const Case& c = GetParam();
  const std::string native_shot = file("native.png");
  const std::string dos_shot = file("dos.png");
  const std::vector<std::string> common{"--adapter", c.adapter,  "--display",
                                        "none",      "--frames", "3"};

  std::vector<std::string> native = common;
  native.insert(native.end(), {"--screenshot", native_shot});
  native.insert(native.end(), c.program->native_arguments.begin(),
                c.program->native_arguments.end());
  const RunResult n = run(c.program->native, native);

  std::vector<std::string> dos = common;
  dos.insert(dos.end(), {"--screenshot", dos_shot, (kDosDir / c.program->exe).string()});
  dos.insert(dos.end(), c.program->dos_arguments.begin(), c.program->dos_arguments.end());
  const RunResult d = run("dosrun", dos);

  EXPECT_EQ(n.status, 1) << n.err;
  EXPECT_EQ(d.status, 1) << d.err;
  // Without flat access the display never opens, so neither run has a frame to show.
  ASSERT_EQ(fs::exists(native_shot), fs::exists(dos_shot)) << n.err << d.err;
  if (!fs::exists(native_shot)) {
    EXPECT_NE(d.err.find("no screenshot"), std::string::npos) << d.err;
    return;
  }
  EXPECT_EQ(d.err, "");
  EXPECT_TRUE(read_file(native_shot) == read_file(dos_shot)) << "the screenshots differ";
}

INSTANTIATE_TEST_SUITE_P(Adapters, EmulatedProgram, ::testing::ValuesIn(cases()),
                         [](const auto& info) {
                           const fs::path adapter = info.param.adapter;
                           std::string name = info.param.program->native + std::string("_") +
                                              (adapter.has_parent_path() ? "file_" : "") +
                                              adapter.stem().string();
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// ---------------------------------------------------------------------------------------------
// VBEINFO.EXE

// DOS text ends its lines in CR LF; the converters are the portable forms there.
std::string as_native(const std::string& dos_text) {
  std::string text;
  for (const char c : dos_text) {
    if (c != '\r') text += c;
  }
  return std::regex_replace(text, std::regex(R"( \((portable|avx2|avx512)\))"), "");
}

std::string without_form(const std::string& text) {
  return std::regex_replace(text, std::regex(R"( \((portable|avx2|avx512)\))"), "");
}

// Every profile, and the two ROMs (their builds for other cards answer as they do, and each
// ROM run is costly under the sanitizers).
std::vector<std::string> vbeinfo_adapters() {
  std::vector<std::string> adapters;
  for (const Case& c : cases()) {
    const bool other_rom_build =
        std::ranges::any_of(vpc::kBuiltinRoms,
                            [&](const vpc::BuiltinRom& rom) { return c.adapter == rom.name; }) &&
        c.adapter != "seavgabios" && c.adapter != "vgabios";
    // A host that refuses flat access leaves a DOS program no way to its output: the text
    // goes through the transfer buffer, which only flat access reaches.
    if (c.program == &kNoise && c.adapter != "noflat" && !other_rom_build) {
      adapters.push_back(c.adapter);
    }
  }
  return adapters;
}

class VbeinfoExe : public testing_support::ProgramRuns,
                   public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    ProgramRuns::SetUp();
    for (const vpc::BuiltinRom& rom : vpc::kBuiltinRoms) {
      if (GetParam() == rom.name && !fs::exists(rom.path)) {
        GTEST_SKIP() << rom.path << " is not installed (Debian package " << rom.package << ")";
      }
    }
    ASSERT_TRUE(fs::exists(kDosDir / "VBEINFO.EXE")) << "build the dos preset first";
  }
};

TEST_P(VbeinfoExe, ReportsAndCapturesTheAdapterAsNativeVbeinfoDoes) {
  const std::string& adapter = GetParam();
  const std::string exe = (kDosDir / "VBEINFO.EXE").string();
  const RunResult captured = run("dosrun", {"--adapter", adapter, exe, "--profile"});
  ASSERT_EQ(captured.status, 0) << captured.err;
  EXPECT_EQ(captured.err, "");
  const std::string profile = file("captured.json");
  std::ofstream(profile) << as_native(captured.out);
  // The DOS report at one size (the table is the same at any); the profile read back at both.
  const RunResult dos = run("dosrun", {"--adapter", adapter, exe, "--size", "640x480"});
  const RunResult native_report = run("vbeinfo", {"--adapter", adapter, "--size", "640x480"});
  EXPECT_EQ(dos.status, native_report.status) << dos.err;
  EXPECT_EQ(as_native(dos.out), without_form(native_report.out));
  for (const char* size : {"320x200", "640x480"}) {
    SCOPED_TRACE(size);
    const RunResult native = run("vbeinfo", {"--adapter", adapter, "--size", size});
    const RunResult again = run("vbeinfo", {"--adapter", profile, "--size", size});
    EXPECT_EQ(again.status, native.status) << again.err;
    EXPECT_EQ(again.out, native.out);
  }
}

INSTANTIATE_TEST_SUITE_P(Adapters, VbeinfoExe, ::testing::ValuesIn(vbeinfo_adapters()),
                         [](const auto& info) {
                           const fs::path adapter = info.param;
                           std::string name =
                               (adapter.has_parent_path() ? "file_" : "") + adapter.stem().string();
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// ---------------------------------------------------------------------------------------------
// The trace

struct Expected {
  std::string start;  // a line starting with this
  std::size_t count = 1;
};

::testing::AssertionResult trace_follows(const std::vector<std::string>& lines,
                                         const std::vector<Expected>& expected) {
  std::size_t i = 0;
  for (const Expected& e : expected) {
    for (std::size_t n = 0; n < e.count; ++n, ++i) {
      if (i >= lines.size() || lines[i].rfind(e.start, 0) != 0) {
        return ::testing::AssertionFailure()
               << "trace line " << i + 1 << ": expected '" << e.start << "...', got '"
               << (i < lines.size() ? lines[i] : "(end)") << "'";
      }
    }
  }
  if (i != lines.size()) {
    return ::testing::AssertionFailure() << "trace goes on at line " << i + 1 << ": " << lines[i];
  }
  return ::testing::AssertionSuccess();
}

using EmulatedTrace = testing_support::ProgramRuns;

// The report is written once the display is closed: while the mode set for the request is on
// the screen, DOS's text would not be seen.
TEST_F(EmulatedTrace, VbeinfoWritesItsReportOnceTheScreenIsBackInTextMode) {
  ASSERT_TRUE(fs::exists(kDosDir / "VBEINFO.EXE")) << "build the dos preset first";
  const std::string trace = file("trace.txt");
  const RunResult r =
      run("dosrun", {"--adapter", "bochs", "--trace", trace, (kDosDir / "VBEINFO.EXE").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("request 320x200: mode 140h"), std::string::npos) << r.out;
  const std::vector<std::string> lines = lines_of(read_file(trace));
  std::size_t text_mode = lines.size();
  std::size_t first_write = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].starts_with("int10 ax=0003 ")) text_mode = i;
    if (first_write == lines.size() && lines[i].starts_with("dpmi-0300 int=21 eax=00004000 ")) {
      first_write = i;
    }
  }
  ASSERT_LT(first_write, lines.size()) << "no DOS write in the trace";
  EXPECT_GT(first_write, text_mode) << lines[first_write];
}

TEST_F(EmulatedTrace, NoiseOnBochsCallsTheMachineInTheDisplayLayersOrder) {
  ASSERT_TRUE(fs::exists(kDosDir / "NOISE.EXE")) << "build the dos preset first";
  const std::string trace = file("trace.txt");
  const RunResult r = run("dosrun", {"--adapter", "bochs", "--display", "none", "--frames", "3",
                                     "--trace", trace, (kDosDir / "NOISE.EXE").string()});
  ASSERT_EQ(r.status, 1) << r.err;
  const std::vector<std::string> lines = lines_of(read_file(trace));
  std::vector<Expected> expected{
      {"dpmi-0006 sel=0023 -> cf=0 base=10000000"},
      // flat access on: data and code segments
      {"dpmi-0008 sel=0023 limit=FFFFFFFF -> cf=0"},
      {"dpmi-0008 sel=001B limit=FFFFFFFF -> cf=0"},
      {"dpmi-0300 int=10 eax=00004F00 ecx=00000000 es=0160 edi=00000000 -> cf=0 eax=0000004F "
       "version=0300"},
      {"dpmi-0300 int=10 eax=00004F01 ecx=00000", 256},  // every mode number, 100h-1FFh
      {"dpmi-0300 int=10 eax=00004F01 ecx=00000140 es=0180 edi=00000000 -> cf=0 eax=0000004F"},
      {"int10 ax=4F02 bx=4140 cx=0000 dx=0000 -> ax=004F"},
      {"dpmi-0800 phys=E0000000 size=01000000 -> cf=0 linear=40000000"},
  };
  for (const char* page : {"00C8", "0000", "00C8"}) {
    expected.push_back({"kbd-poll head=001E tail=001E"});
    expected.push_back({std::string("int10 ax=4F07 bx=0080 cx=0000 dx=") + page + " -> ax=004F"});
  }
  const std::vector<Expected> end{
      {"kbd-poll head=001E tail=0020"},  // the key --frames pressed
      {"dpmi-0300 int=16 eax=00001100 ecx=00000000 es=0000 edi=00000000 -> cf=0 eax=00001C0D"},
      {"dpmi-0801 linear=40000000 -> cf=0"},
      {"int10 ax=0003 bx=0000 cx=0000 dx=0000 -> ax=0003"},
      // flat access off: the ordinary limits back
      {"dpmi-0008 sel=001B limit="},
      {"dpmi-0008 sel=0023 limit="},
      {"int21 ax=4C01"},
      {"exit status=01"},
  };
  expected.insert(expected.end(), end.begin(), end.end());
  EXPECT_TRUE(trace_follows(lines, expected));
}

}  // namespace
