// DPMIHOST.EXE in DOSBox's own DOS: loading, refusing, unloading; clients that end, fault and
// come one after the other on the same resident host; hardware interrupts while a client runs
// in protected mode. Each test is one DOSBox session whose [autoexec] runs DOS commands in a
// folder of the test's own; ST.BAT appends each command's errorlevel to STATUS.TXT.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "dos_executable.h"
#include "program_runs.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

std::string dos_file(const std::string& name) { return std::string(TEST_DOS_DIR) + "/" + name; }

// The small clients, made by the tests' executable builder. Each runs on the DS and CS the
// stub hands over.
std::vector<std::uint8_t> flat_selector_into_es() {
  return Code{}
      .mov(eax, 0x0000)
      .mov(ecx, 1)
      .int_(0x31)         // AX: a descriptor, base 0
      .raw({0x89, 0xC3})  // mov ebx, eax
      .mov(eax, 0x0008)
      .mov(ecx, 0x000F)
      .mov(edx, 0xFFFF)  // limit FFFFFh: the first MiB
      .int_(0x31)
      .raw({0x8E, 0xC3})  // mov es, bx
      .bytes;
}

// The stub copies a section in whole double words, as the DOS linker pads them: the code is
// padded likewise.
DosImage image_of(std::vector<std::uint8_t> text) {
  while (text.size() % 4 != 0) text.push_back(0x90);
  DosImage image;
  image.text = std::move(text);
  return image;
}

// #GP with error code 1234h: DS loaded with a selector that is not there, 4 bytes into .text.
DosImage faulting_client() {
  return image_of(Code{}.raw({0x66, 0xB8, 0x34, 0x12}).raw({0x8E, 0xD8}).exit(0).bytes);
}

// 12 MiB of extended memory (0501h), then a descriptor (0000h) whose selector's low byte is
// the exit status; 10 when either is refused. A host that keeps what an earlier client held
// gives a different selector, or no memory, to the next.
DosImage probing_client() {
  return image_of(Code{}
                      .mov(eax, 0x0501)
                      .mov(ebx, 0x00C0)
                      .mov(ecx, 0)
                      .int_(0x31)
                      .raw({0x72, 18})  // jc refused
                      .mov(eax, 0x0000)
                      .mov(ecx, 1)
                      .int_(0x31)
                      .raw({0x72, 4})     // jc refused
                      .raw({0xB4, 0x4C})  // mov ah, 4Ch (AL: the selector's low byte)
                      .int_(0x21)
                      .exit(10)  // refused:
                      .bytes);
}

// Waits in protected mode, touching nothing but the BIOS data area, until the timer's count
// at 46Ch has gone 18 ticks on.
DosImage ticking_client() {
  std::vector<std::uint8_t> code = flat_selector_into_es();
  const auto wait = Code{}
                        .raw({0x26, 0xA1, 0x6C, 0x04, 0x00, 0x00})  // mov eax, es:[46Ch]
                        .raw({0x89, 0xC6})                          // mov esi, eax
                        .raw({0x83, 0xC6, 18})                      // add esi, 18
                        .raw({0x26, 0xA1, 0x6C, 0x04, 0x00, 0x00})  // again: mov eax, es:[46Ch]
                        .raw({0x29, 0xF0})                          // sub eax, esi
                        .raw({0x78, 0xF6})                          // js again
                        .exit(0)
                        .bytes;
  code.insert(code.end(), wait.begin(), wait.end());
  return image_of(code);
}

// Empties the keyboard buffer, then waits in protected mode until a key is in it: only the
// keyboard's IRQ, taken while the client runs, can put one there. Ends with status 1.
DosImage key_waiting_client() {
  std::vector<std::uint8_t> code = flat_selector_into_es();
  const auto wait = Code{}
                        .raw({0x26, 0x66, 0xA1, 0x1C, 0x04, 0x00, 0x00})        // mov ax, es:[41Ch]
                        .raw({0x26, 0x66, 0xA3, 0x1A, 0x04, 0x00, 0x00})        // mov es:[41Ah], ax
                        .raw({0x26, 0x66, 0xA1, 0x1A, 0x04, 0x00, 0x00})        // again: head
                        .raw({0x26, 0x66, 0x3B, 0x05, 0x1C, 0x04, 0x00, 0x00})  // cmp ax, tail
                        .raw({0x74, 0xEF})                                      // je again
                        .exit(1)
                        .bytes;
  code.insert(code.end(), wait.begin(), wait.end());
  return image_of(code);
}

class DosboxHost : public ProgramRuns {
 protected:
  void SetUp() override {
    ProgramRuns::SetUp();
    folder_ = file("c");
    fs::create_directory(folder_);
    copy(dos_file("DPMIHOST.EXE"), "DPMIHOST.EXE");
    copy(dos_file("NOISE.EXE"), "NOISE.EXE");
    for (const char* fixture : {"ERRFILE.COM", "FAKEHOST.COM", "KEY.COM"})
      copy(std::string(TEST_DOS_FIXTURES) + "/" + fixture, fixture);
    // ST.BAT LABEL: "LABEL STATUS" for the errorlevel the last command left.
    std::ofstream batch(folder_ / "ST.BAT", std::ios::binary);
    for (int n = 0; n < 256; ++n)
      batch << "IF ERRORLEVEL " << n << " IF NOT ERRORLEVEL " << n + 1 << " ECHO %1 " << n
            << " >> STATUS.TXT\r\n";
  }

  void copy(const std::string& from, const std::string& name) {
    fs::copy_file(from, folder_ / name, fs::copy_options::overwrite_existing);
  }

  // The builder's executable behind the real stub, NOISE.EXE's, which DOSBox runs.
  void put(const std::string& name, const DosImage& image) {
    std::vector<std::byte> bytes = build_executable(image);
    const std::string noise = read_file(dos_file("NOISE.EXE"));
    ASSERT_GE(noise.size(), ExecutableLayout::kStub);
    std::memcpy(bytes.data(), noise.data(), ExecutableLayout::kStub);
    std::ofstream(folder_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  std::string config(const std::vector<std::string>& commands, const std::string& dos) const {
    std::string text =
        "[sdl]\noutput=surface\n[dosbox]\nmachine=svga_s3\nmemsize=16\n[cpu]\ncore=auto\n"
        "cycles=max\n[mixer]\nnosound=true\n[dos]\n" +
        dos + "\n[autoexec]\nmount c \"" + folder_.string() + "\"\nc:\n";
    for (const std::string& command : commands) text += command + "\n";
    return text + "exit\n";
  }

  // Each command, then its errorlevel into STATUS.TXT under its label.
  static std::vector<std::string> recorded(
      const std::vector<std::pair<std::string, std::string>>& steps) {
    std::vector<std::string> commands;
    for (const auto& [label, command] : steps) {
      commands.push_back(command);
      commands.push_back("CALL ST.BAT " + label);
    }
    return commands;
  }

  // Runs DOSBox headless; the result is DOSBox's own.
  RunResult session(const std::vector<std::pair<std::string, std::string>>& steps,
                    const std::string& dos = "xms=true") {
    const std::string conf = file("dosbox.conf");
    std::ofstream(conf) << config(recorded(steps), dos);
    return run_file("/usr/bin/env", {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "timeout",
                                     "20", "dosbox", "-conf", conf, "-exit"});
  }

  // As session, in a window on a private Xvfb, pressing Return in it after `seconds`.
  RunResult session_with_key(const std::vector<std::pair<std::string, std::string>>& steps,
                             int seconds) {
    const std::string conf = file("dosbox.conf");
    std::ofstream(conf) << config(recorded(steps), "xms=true");
    const std::string script = "source '" + std::string(TEST_SOURCE_DIR) +
                               "/tests/xvfb.sh'; start_xvfb || exit 90\n"
                               "SDL_AUDIODRIVER=dummy timeout 60 dosbox -conf '" +
                               conf +
                               "' -exit & dosbox=$!\n"
                               "sleep " +
                               std::to_string(seconds) +
                               "\n"
                               "window=$(xdotool search --name DOSBox | head -n 1)\n"
                               "xdotool key --window \"$window\" Return\n"
                               "wait $dosbox; status=$?; stop_xvfb; exit $status\n";
    return run_file("/bin/bash", {"-c", script});
  }

  std::map<std::string, int> statuses() const {
    std::map<std::string, int> seen;
    for (const std::string& line : lines_of(read_file(folder_ / "STATUS.TXT"))) {
      const std::size_t blank = line.find(' ');
      if (blank != std::string::npos)
        seen[line.substr(0, blank)] = std::stoi(line.substr(blank + 1));
    }
    return seen;
  }

  std::string text(const std::string& name) const { return read_file(folder_ / name); }

  fs::path folder_;
};

TEST_F(DosboxHost, LoadsOnceUnloadsAndLoadsAgain) {
  put("PROBE.EXE", probing_client());
  const RunResult run = session({{"load", "DPMIHOST > LOAD.TXT"},
                                 {"twice", "DPMIHOST > TWICE.TXT"},
                                 {"client", "PROBE"},
                                 {"unload", "DPMIHOST /U > UNLOAD.TXT"},
                                 {"unload_again", "DPMIHOST /U > AGAIN.TXT"},
                                 {"without_host", "PROBE > NOHOST.TXT"},
                                 {"reload", "DPMIHOST > RELOAD.TXT"},
                                 {"client_again", "PROBE"},
                                 {"bad_tail", "DPMIHOST /X > BADTAIL.TXT"}});
  ASSERT_EQ(run.status, 0) << "statuses so far:\n" << text("STATUS.TXT");
  const std::map<std::string, int> status = statuses();
  EXPECT_EQ(status.at("load"), 0);
  EXPECT_TRUE(std::regex_match(
      text("LOAD.TXT"),
      std::regex("DPMIHOST: DPMI 0\\.9 host resident, [1-9][0-9]* KiB of extended memory from "
                 "XMS\r\n")))
      << text("LOAD.TXT");
  EXPECT_EQ(status.at("twice"), 1);
  EXPECT_EQ(text("TWICE.TXT"), "DPMIHOST: already loaded\r\n");
  EXPECT_NE(status.at("client"), 10);
  EXPECT_EQ(status.at("unload"), 0);
  EXPECT_EQ(text("UNLOAD.TXT"), "DPMIHOST: unloaded\r\n");
  EXPECT_EQ(status.at("unload_again"), 6);
  EXPECT_EQ(text("AGAIN.TXT"), "DPMIHOST: not loaded, nothing to unload\r\n");
  // Unloaded for real: the stub finds no host.
  EXPECT_EQ(status.at("without_host"), 110);
  EXPECT_EQ(status.at("reload"), 0);
  EXPECT_EQ(status.at("client_again"), status.at("client"));
  EXPECT_EQ(status.at("bad_tail"), 5);
  EXPECT_NE(text("BADTAIL.TXT").find("usage"), std::string::npos);
}

TEST_F(DosboxHost, RefusesBesideAnotherHostAndUnderAHookOverIt) {
  const RunResult run =
      session({{"other", "FAKEHOST ANSWER"}, {"beside_other", "DPMIHOST > OTHER.TXT"}});
  ASSERT_EQ(run.status, 0) << "statuses so far:\n" << text("STATUS.TXT");
  EXPECT_EQ(statuses().at("beside_other"), 2);
  EXPECT_EQ(text("OTHER.TXT"), "DPMIHOST: another DPMI host is already present\r\n");

  fs::remove(folder_ / "STATUS.TXT");
  const RunResult hooked = session({{"load", "DPMIHOST > LOAD.TXT"},
                                    {"hook", "FAKEHOST"},
                                    {"unload", "DPMIHOST /U > UNLOAD.TXT"},
                                    {"still_there", "DPMIHOST > TWICE.TXT"}});
  ASSERT_EQ(hooked.status, 0) << "statuses so far:\n" << text("STATUS.TXT");
  const std::map<std::string, int> status = statuses();
  EXPECT_EQ(status.at("load"), 0);
  EXPECT_EQ(status.at("unload"), 7);
  EXPECT_NE(text("UNLOAD.TXT").find("hooked INT 2Fh over it"), std::string::npos)
      << text("UNLOAD.TXT");
  EXPECT_EQ(status.at("still_there"), 1);
}

// A faulting client ends with status 3 and says why on standard error; the clients after it
// get the same descriptors and memory as the one before it, errorlevels pass through, and
// NOISE still runs to its key.
TEST_F(DosboxHost, ClientsEndCleanlyOneAfterTheOther) {
  put("PROBE.EXE", probing_client());
  put("FAULT.EXE", faulting_client());
  DosImage status_90 = image_of(Code{}.exit(90).bytes);
  put("EXIT90.EXE", status_90);
  put("TICKS.EXE", ticking_client());
  const RunResult run = session({{"load", "DPMIHOST"},
                                 {"first", "PROBE"},
                                 {"fault", "FAULT"},
                                 {"fault_message", "ERRFILE FAULT.TXT FAULT.EXE"},
                                 {"after_fault", "PROBE"},
                                 {"exit90", "EXIT90"},
                                 {"ticks", "TICKS"},
                                 {"key", "KEY"},
                                 {"noise", "NOISE"},
                                 {"last", "PROBE"}});
  ASSERT_EQ(run.status, 0) << "statuses so far:\n" << text("STATUS.TXT");
  const std::map<std::string, int> status = statuses();
  EXPECT_NE(status.at("first"), 10);
  EXPECT_EQ(status.at("fault"), 3);
  EXPECT_EQ(status.at("fault_message"), 3);
  EXPECT_TRUE(std::regex_match(
      text("FAULT.TXT"),
      std::regex("DPMIHOST: general protection fault \\(#GP\\) in the client at CS:EIP "
                 "[0-9A-F]{4}:000010AC, error code 1234\r\n")))
      << text("FAULT.TXT");
  EXPECT_EQ(status.at("after_fault"), status.at("first"));
  EXPECT_EQ(status.at("exit90"), 90);
  EXPECT_EQ(status.at("ticks"), 0);
  EXPECT_EQ(status.at("noise"), 1);
  EXPECT_EQ(status.at("last"), status.at("first"));
}

// Without XMS: the memory INT 15h reports and the host's own A20 gates.
TEST_F(DosboxHost, RunsClientsWithoutXms) {
  put("PROBE.EXE", probing_client());
  const RunResult run = session({{"load", "DPMIHOST > LOAD.TXT"},
                                 {"first", "PROBE"},
                                 {"second", "PROBE"},
                                 {"key", "KEY"},
                                 {"noise", "NOISE"}},
                                "xms=false\nems=false\numb=false");
  ASSERT_EQ(run.status, 0) << "statuses so far:\n" << text("STATUS.TXT");
  const std::map<std::string, int> status = statuses();
  EXPECT_EQ(status.at("load"), 0);
  EXPECT_TRUE(std::regex_match(
      text("LOAD.TXT"),
      std::regex("DPMIHOST: DPMI 0\\.9 host resident, [1-9][0-9]* KiB of extended memory from "
                 "INT 15h\r\n")))
      << text("LOAD.TXT");
  EXPECT_NE(status.at("first"), 10);
  EXPECT_EQ(status.at("second"), status.at("first"));
  EXPECT_EQ(status.at("noise"), 1);
}

// The key pressed in DOSBox's window while the client waits in protected mode.
TEST_F(DosboxHost, TheKeyboardInterruptReachesTheBiosWhileAClientRuns) {
  put("KEYWAIT.EXE", key_waiting_client());
  const RunResult run = session_with_key({{"load", "DPMIHOST"}, {"keywait", "KEYWAIT"}}, 3);
  ASSERT_EQ(run.status, 0) << run.out << "statuses so far:\n" << text("STATUS.TXT");
  EXPECT_EQ(statuses().at("keywait"), 1);
}

}  // namespace
