// The emulators' adapters as captured (the built-in qemu-*, bochs-* and dosbox-* profiles):
// the bare-PC vbeinfo booted on each machine chooses the mode that vbeinfo chooses on the
// virtual PC with the captured profile, both printing it; and VBEINFO.EXE in DOSBox's DOS,
// under the DPMI host, captures the S3 as the boot image did. The screens of noise and testcard on
// the same machines against the virtual PC on the captured profile are compared with the
// emulators' other screens (test_pc_qemu.cpp, test_pc_floppy.cpp).
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "program_runs.h"

namespace {

using testing_support::lines_of;
using testing_support::read_file;

struct Machine {
  const char* name;  // the test's name: the emulator first, for its label
  const char* runner;
  std::vector<std::string> options;
  const char* image;     // vbeinfo.elf or vbeinfo.img
  const char* captured;  // the built-in profile
};

const Machine kMachines[] = {
    {"qemu_std", "qemu-run", {"--vga", "std"}, "vbeinfo.elf", "qemu-std"},
    {"qemu_cirrus", "qemu-run", {"--vga", "cirrus"}, "vbeinfo.elf", "qemu-cirrus"},
    {"qemu_vmware", "qemu-run", {"--vga", "vmware"}, "vbeinfo.elf", "qemu-vmware"},
    {"qemu_qxl", "qemu-run", {"--vga", "qxl"}, "vbeinfo.elf", "qemu-qxl"},
    {"qemu_virtio", "qemu-run", {"--vga", "virtio"}, "vbeinfo.elf", "qemu-virtio"},
    {"qemu_bochs_display",
     "qemu-run",
     {"--vga", "bochs-display"},
     "vbeinfo.elf",
     "qemu-bochs-display"},
    {"bochs_vbe", "bochs-run", {"--vga", "vbe"}, "vbeinfo.img", "bochs-vbe"},
    {"bochs_cirrus", "bochs-run", {"--vga", "cirrus"}, "vbeinfo.img", "bochs-cirrus"},
    {"dosbox_svga_s3", "dosbox-run", {"--machine", "svga_s3"}, "vbeinfo.img", "dosbox-svga-s3"},
    {"dosbox_vesa_oldvbe",
     "dosbox-run",
     {"--machine", "vesa_oldvbe"},
     "vbeinfo.img",
     "dosbox-vesa-oldvbe"},
    {"dosbox_vesa_nolfb",
     "dosbox-run",
     {"--machine", "vesa_nolfb"},
     "vbeinfo.img",
     "dosbox-vesa-nolfb"},
};

void PrintTo(const Machine& m, std::ostream* out) { *out << m.name; }

// The choice: the mode and its converter, or the fallback and its cause. The converter's form
// is left out (the 32-bit builds have the portable ones only), and so are the addresses, which
// are the mapping's on the virtual PC and physical on the bare PC.
std::string choice_of(const std::string& report) {
  for (const std::string& line : lines_of(report)) {
    if (line.rfind("request ", 0) == 0) {
      return std::regex_replace(line, std::regex(R"( \((portable|avx2|avx512)\))"), "");
    }
  }
  return "(no choice in the report)";
}

class CapturedAdapter : public testing_support::ProgramRuns,
                        public ::testing::WithParamInterface<Machine> {};

TEST_P(CapturedAdapter, VbeinfoThereChoosesTheModeVbeinfoChoosesOnTheProfile) {
  const Machine& m = GetParam();
  for (const char* size : {"320x200", "640x480"}) {
    SCOPED_TRACE(size);
    const std::string report = file(std::string("report-") + size + ".txt");
    std::vector<std::string> arguments = m.options;
    arguments.insert(arguments.end(), {"--timeout", "60", "--output", report,
                                       std::string(TEST_PC_DIR) + "/" + m.image, "--size", size});
    const auto there = run_file(std::string(TEST_SOURCE_DIR) + "/scripts/" + m.runner, arguments);
    ASSERT_EQ(there.status, 0) << there.err;
    const auto here = run("vbeinfo", {"--adapter", m.captured, "--size", size});
    ASSERT_EQ(here.status, 0) << here.err;
    const std::string chosen = choice_of(read_file(report));
    EXPECT_NE(chosen, "(no choice in the report)") << read_file(report);
    EXPECT_EQ(chosen, choice_of(here.out));
  }
}

INSTANTIATE_TEST_SUITE_P(Machines, CapturedAdapter, ::testing::ValuesIn(kMachines),
                         [](const auto& info) { return std::string(info.param.name); });

using DosboxDos = testing_support::ProgramRuns;

TEST_F(DosboxDos, VbeinfoExeCapturesTheAdapterAsTheBootImageDid) {
  const std::string profile = file("s3.json");
  const auto captured = run_file(std::string(TEST_SOURCE_DIR) + "/scripts/dosbox-run",
                                 {"--timeout", "60", "--output", profile,
                                  std::string(TEST_DOS_DIR) + "/VBEINFO.EXE", "--profile"});
  ASSERT_EQ(captured.status, 0) << captured.err;
  for (const char* size : {"320x200", "640x480"}) {
    SCOPED_TRACE(size);
    const auto dos = run("vbeinfo", {"--adapter", profile, "--size", size});
    const auto boot = run("vbeinfo", {"--adapter", "dosbox-svga-s3", "--size", size});
    ASSERT_EQ(dos.status, 0) << dos.err;
    EXPECT_EQ(dos.out, boot.out);
  }
}

}  // namespace
