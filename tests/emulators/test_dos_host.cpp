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
#include "dpmi_contract.h"
#include "hostile_clients.h"
#include "pc_screens.h"
#include "png_reader.h"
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
// at 46Ch has gone 18 ticks on; with ESP 0 meanwhile, so the IRQs must be taken on a stack of
// the host's.
DosImage ticking_client() {
  std::vector<std::uint8_t> code = flat_selector_into_es();
  const auto wait = Code{}
                        .raw({0x26, 0xA1, 0x6C, 0x04, 0x00, 0x00})  // mov eax, es:[46Ch]
                        .raw({0x89, 0xC6})                          // mov esi, eax
                        .raw({0x83, 0xC6, 18})                      // add esi, 18
                        .raw({0x31, 0xE4})  // xor esp, esp: no stack for the IRQs to use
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

// Ends through DOS in real mode (0300h: INT 21h AX=4C07h), as Ctrl-C or a critical error's
// abort would, behind the host's back.
DosImage client_ended_by_dos() {
  return image_of(Code{}
                      .mov(edi, 0x2000)
                      .raw({0x31, 0xC0})  // xor eax, eax
                      .mov(ecx, 0x34 / 4)
                      .raw({0xF3, 0xAB})  // rep stosd: the register block cleared
                      .raw({0xC7, 0x05, 0x1C, 0x20, 0x00, 0x00})
                      .imm32(0x4C07)  // its EAX
                      .mov(eax, 0x0300)
                      .mov(ebx, 0x21)
                      .mov(ecx, 0)
                      .mov(edi, 0x2000)
                      .int_(0x31)
                      .exit(0xEE)
                      .bytes);
}

// One INT 31h call after `setup`: the exit status is the low byte of the error code the host
// refused it with, or EEh when it did not refuse.
DosImage refusal_client(std::vector<std::uint8_t> setup) {
  const auto call = Code{}
                        .int_(0x31)
                        .raw({0x72, 7})  // jc refused
                        .exit(0xEE)
                        .raw({0xB4, 0x4C})  // refused: mov ah, 4Ch
                        .int_(0x21)
                        .bytes;
  setup.insert(setup.end(), call.begin(), call.end());
  return image_of(setup);
}

// BX := the client's own DS.
Code& own_ds_into_bx(Code& code) { return code.raw({0x8C, 0xDB, 0x0F, 0xB7, 0xDB}); }

struct Refusal {
  const char* name;  // also the program's name: up to 8 letters
  std::vector<std::uint8_t> setup;
  int status;  // the error code's low byte (8001h: 1), or a DOS error
};

const std::vector<Refusal>& refusals() {
  static const std::vector<Refusal> cases = [] {
    std::vector<Refusal> list;
    list.push_back({"NOCOUNT", Code{}.mov(eax, 0x0000).mov(ecx, 0).bytes, 0x21});
    list.push_back({"GDTSEL", Code{}.mov(eax, 0x0006).mov(ebx, 0x0008).bytes, 0x22});
    list.push_back({"FREESEL", Code{}.mov(eax, 0x0001).mov(ebx, 0x03FF).bytes, 0x22});
    Code limit;
    own_ds_into_bx(limit).mov(eax, 0x0008).mov(ecx, 0x0010).mov(edx, 0x0000);
    list.push_back({"LIMIT", limit.bytes, 0x21});  // 1 MiB + 1 byte: not page-granular
    Code ring0;
    own_ds_into_bx(ring0).mov(eax, 0x0009).mov(ecx, 0xC092);
    list.push_back({"RING0", ring0.bytes, 0x21});
    Code system;
    own_ds_into_bx(system).mov(eax, 0x0009).mov(ecx, 0x00E2);
    list.push_back({"SYSTEM", system.bytes, 0x21});
    list.push_back({"NOTDOS",
                    Code{}.raw({0x8C, 0xDA, 0x0F, 0xB7, 0xD2}).mov(eax, 0x0101).bytes,  // DX := DS
                    0x22});
    list.push_back({"DOSBIG", Code{}.mov(eax, 0x0100).mov(ebx, 0xFFFF).bytes, 0x08});
    list.push_back({"NOSIZE", Code{}.mov(eax, 0x0501).mov(ebx, 0).mov(ecx, 0).bytes, 0x21});
    list.push_back({"TOOMUCH", Code{}.mov(eax, 0x0501).mov(ebx, 0x4000).mov(ecx, 0).bytes, 0x13});
    list.push_back({"HANDLE", Code{}.mov(eax, 0x0502).mov(esi, 0).mov(edi, 0x77).bytes, 0x23});
    list.push_back(
        {"MAPNONE",
         Code{}.mov(eax, 0x0800).mov(ebx, 0xC000).mov(ecx, 0).mov(esi, 0).mov(edi, 0).bytes, 0x21});
    list.push_back({"MAPWRAP",
                    Code{}
                        .mov(eax, 0x0800)
                        .mov(ebx, 0xFFFF)
                        .mov(ecx, 0xF000)
                        .mov(esi, 0)
                        .mov(edi, 0x2000)
                        .bytes,
                    0x21});
    list.push_back({"STACK", Code{}.mov(eax, 0x0300).mov(ebx, 0x10).mov(ecx, 200).bytes, 0x21});
    list.push_back({"UNKNOWN", Code{}.mov(eax, 0x0E01).bytes, 0x01});
    return list;
  }();
  return cases;
}

class DosboxHost : public ProgramRuns {
 protected:
  void SetUp() override {
    ProgramRuns::SetUp();
    folder_ = file("c");
    fs::create_directory(folder_);
    copy(dos_file("DPMIHOST.EXE"), "DPMIHOST.EXE");
    copy(dos_file("NOISE.EXE"), "NOISE.EXE");
    for (const char* fixture : {"ERRFILE.COM", "FAKEHOST.COM", "KEY.COM", "STATE.COM"})
      copy(std::string(TEST_DOS_FIXTURES) + "/" + fixture, fixture);
    // ST.BAT LABEL: "LABEL STATUS" for the errorlevel the last command left.
    std::ofstream batch(folder_ / "ST.BAT", std::ios::binary);
    for (int n = 0; n < 256; ++n)
      batch << "IF ERRORLEVEL " << n << " IF NOT ERRORLEVEL " << n + 1 << " ECHO %1 " << n
            << " >> STATUS.TXT\r\n";
  }

  // The runner's screenshot after NOISE's frame 2 is frame 2 as computed.
  static void expect_noise_frame_2(const std::string& path, const std::string& err) {
    const pc_screens::ScreenModel model{"noise",    {320, 200}, 2,
                                        {320, 200}, 2,          pc_screens::Pixels::rgb888};
    ASSERT_TRUE(fs::exists(path)) << err;
    const PngFile shot = read_png(path);
    ASSERT_EQ(shot.width, 320);
    ASSERT_EQ(shot.height, 200);
    const pc_screens::Differences computed = pc_screens::against_computed(model, shot);
    EXPECT_EQ(computed.count, 0u) << computed;
  }

  void copy(const std::string& from, const std::string& name) {
    fs::copy_file(from, folder_ / name, fs::copy_options::overwrite_existing);
  }

  // The builder's executable behind the real stub, NOISE.EXE's, which DOSBox runs.
  void put(const std::string& name, const DosImage& image) { put(name, build_executable(image)); }
  void put(const std::string& name, std::vector<std::byte> bytes) {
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

  // Runs DOSBox headless; the result is DOSBox's own. A session ends when its [autoexec]
  // reaches its exit; the time limit only bounds a guest that hangs, and a DOSBox hung in its
  // emulation ignores the TERM signal, so KILL follows.
  RunResult session(const std::vector<std::pair<std::string, std::string>>& steps,
                    const std::string& dos = "xms=true") {
    const std::string conf = file("dosbox.conf");
    std::ofstream(conf) << config(recorded(steps), dos);
    return run_file("/usr/bin/env", {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "timeout",
                                     "--kill-after=5", "20", "dosbox", "-conf", conf, "-exit"});
  }

  // As session, in a window on a private Xvfb, pressing Return in it once a second until
  // DOSBox ends: a key that comes too early is lost, a later one is the one the client sees.
  RunResult session_with_key(const std::vector<std::pair<std::string, std::string>>& steps) {
    const std::string conf = file("dosbox.conf");
    std::ofstream(conf) << config(recorded(steps), "xms=true");
    // A private Xvfb another test's server is still going down on may refuse DOSBox: then
    // once more on a new one.
    const std::string script =
        "source '" + std::string(TEST_SOURCE_DIR) + "/tests/xvfb.sh'\n" +
        "for attempt in 1 2 3; do\n"
        "  start_xvfb || exit 90\n"
        "  SDL_AUDIODRIVER=dummy timeout 60 dosbox -conf '" +
        conf + "' -exit > '" + file("dosbox.log") + "' 2>&1 & dosbox=$!\n" +
        "  while kill -0 $dosbox 2>/dev/null; do\n"
        "    sleep 1\n"
        "    window=$(xdotool search --name DOSBox 2>/dev/null | head -n 1)\n"
        "    [ -n \"$window\" ] && xdotool key --window \"$window\" Return 2>/dev/null\n"
        "  done\n"
        "  wait $dosbox; status=$?; stop_xvfb\n"
        "  grep -q \"Can't init SDL\" '" +
        file("dosbox.log") +
        "' || break\n"
        "done\n"
        "cat '" +
        file("dosbox.log") + "'; exit $status\n";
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

// A20, the PIC masks and the real-mode vectors as they were after loading, after a fault, a
// client DOS ended from real mode, and NOISE; A20 off again as before the host.
TEST_F(DosboxHost, EveryEndLeavesTheMachineAsItWas) {
  put("PROBE.EXE", probing_client());
  put("FAULT.EXE", faulting_client());
  put("DOSEND.EXE", client_ended_by_dos());
  const RunResult run = session({{"before", "STATE > BEFORE.TXT"},
                                 {"load", "DPMIHOST"},
                                 {"loaded", "STATE > LOADED.TXT"},
                                 {"probe", "PROBE"},
                                 {"fault", "FAULT"},
                                 {"after_fault", "STATE > FAULT.TXT"},
                                 {"dos_end", "DOSEND"},
                                 {"after_dos_end", "STATE > DOSEND.TXT"},
                                 {"probe_again", "PROBE"},
                                 {"key", "KEY"},
                                 {"noise", "NOISE"},
                                 {"after_noise", "STATE > NOISE.TXT"}});
  ASSERT_EQ(run.status, 0) << "statuses so far:\n" << text("STATUS.TXT");
  const std::map<std::string, int> status = statuses();
  const std::string loaded = text("LOADED.TXT");
  ASSERT_TRUE(std::regex_match(loaded, std::regex("A20 [01] PIC [0-9A-F]{4} IVT [0-9A-F]{8}\r\n")))
      << loaded;
  EXPECT_EQ(text("BEFORE.TXT").substr(0, 14), loaded.substr(0, 14));  // A20 and the masks
  EXPECT_EQ(status.at("fault"), 3);
  EXPECT_EQ(text("FAULT.TXT"), loaded);
  EXPECT_EQ(status.at("dos_end"), 7);
  EXPECT_EQ(text("DOSEND.TXT"), loaded);
  EXPECT_NE(status.at("probe"), 10);
  EXPECT_EQ(status.at("probe_again"), status.at("probe"));
  EXPECT_EQ(status.at("noise"), 1);
  EXPECT_EQ(text("NOISE.TXT"), loaded);
}

// Each INT 31h refusal with its DPMI error code (a DOS error for 0100h).
TEST_F(DosboxHost, DpmiCallsAreRefusedWithTheirErrorCodes) {
  std::vector<std::pair<std::string, std::string>> steps{{"load", "DPMIHOST"}};
  for (const Refusal& refusal : refusals()) {
    put(std::string(refusal.name) + ".EXE", refusal_client(refusal.setup));
    steps.emplace_back(refusal.name, refusal.name);
  }
  const RunResult run = session(steps);
  ASSERT_EQ(run.status, 0) << "statuses so far:\n" << text("STATUS.TXT");
  const std::map<std::string, int> status = statuses();
  for (const Refusal& refusal : refusals()) {
    ASSERT_TRUE(status.contains(refusal.name)) << refusal.name;
    EXPECT_EQ(status.at(refusal.name), refusal.status) << refusal.name;
  }
}

// Through the runner: after a client that faulted and a whole run of NOISE in the same
// session, NOISE's screen after frame 2 is still exactly the computed frame. (NOISE only looks
// at the key that ends it, so the key is taken out before the next run.)
TEST_F(DosboxHost, AfterAFaultAndAnEarlierRunTheFramesAreStillExact) {
  put("FAULT.EXE", faulting_client());
  const std::string key = (folder_ / "KEY.COM").string();
  const RunResult run =
      run_file(std::string(TEST_SOURCE_DIR) + "/scripts/dosbox-run",
               {"--first", (folder_ / "FAULT.EXE").string(), "--first", key, "--first",
                dos_file("NOISE.EXE"), "--first", key + " NONE", "--frames", "2", "--screenshot",
                file("shot.png"), dos_file("NOISE.EXE")});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("(FAULT.EXE) ended with status 3"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("(NOISE.EXE) ended with status 1"), std::string::npos) << run.err;
  expect_noise_frame_2(file("shot.png"), run.err);
}

// Exceptions without an error code: each named, at the faulting instruction 4 bytes into
// .text, with status 3. (A stack fault is not among them: DOSBox let a push at ESP 0 on the
// 64 KiB stack segment through.)
TEST_F(DosboxHost, EachExceptionIsNamedAtItsInstruction) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> code;  // 4 bytes, then the faulting instruction
    const char* message;
  } cases[] = {
      {"UD2", {0x90, 0x90, 0x90, 0x90, 0x0F, 0x0B}, "invalid opcode \\(#UD\\)"},
      {"DIVIDE", {0x31, 0xC9, 0x90, 0x90, 0xF7, 0xF1}, "divide error \\(#DE\\)"},  // div ecx, 0
  };
  std::vector<std::pair<std::string, std::string>> steps{{"load", "DPMIHOST"}};
  for (const auto& c : cases) {
    std::vector<std::uint8_t> code = c.code;
    const auto end = Code{}.exit(0).bytes;
    code.insert(code.end(), end.begin(), end.end());
    put(std::string(c.name) + ".EXE", image_of(code));
    steps.emplace_back(c.name, "ERRFILE " + std::string(c.name) + ".TXT " + c.name + ".EXE");
  }
  const RunResult run = session(steps);
  ASSERT_EQ(run.status, 0) << "statuses so far:\n" << text("STATUS.TXT");
  const std::map<std::string, int> status = statuses();
  for (const auto& c : cases) {
    ASSERT_TRUE(status.contains(c.name)) << c.name;
    EXPECT_EQ(status.at(c.name), 3) << c.name;
    const std::string message = text(std::string(c.name) + ".TXT");
    EXPECT_TRUE(std::regex_match(
        message, std::regex(std::string("DPMIHOST: ") + c.message +
                            " in the client at CS:EIP [0-9A-F]{4}:000010AC, error code 0000\r\n")))
        << message;
  }
}

// Without XMS: the memory INT 15h reports and the host's own A20 gates, A20 off again after
// each client as before the host.
TEST_F(DosboxHost, RunsClientsWithoutXms) {
  put("PROBE.EXE", probing_client());
  put("FAULT.EXE", faulting_client());
  const RunResult run = session({{"before", "STATE > BEFORE.TXT"},
                                 {"load", "DPMIHOST > LOAD.TXT"},
                                 {"first", "PROBE"},
                                 {"second", "PROBE"},
                                 {"fault", "FAULT"},
                                 {"key", "KEY"},
                                 {"noise", "NOISE"},
                                 {"after", "STATE > AFTER.TXT"}},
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
  EXPECT_EQ(status.at("fault"), 3);
  EXPECT_EQ(status.at("noise"), 1);
  const std::string before = text("BEFORE.TXT");
  ASSERT_EQ(before.substr(0, 6), "A20 0 ");
  EXPECT_EQ(text("AFTER.TXT").substr(0, 14), before.substr(0, 14));  // A20 and the masks
}

// The key pressed in DOSBox's window while the client waits in protected mode.
TEST_F(DosboxHost, TheKeyboardInterruptReachesTheBiosWhileAClientRuns) {
  put("KEYWAIT.EXE", key_waiting_client());
  const RunResult run = session_with_key({{"load", "DPMIHOST"}, {"keywait", "KEYWAIT"}});
  ASSERT_EQ(run.status, 0) << run.out << "statuses so far:\n" << text("STATUS.TXT");
  const std::map<std::string, int> status = statuses();
  ASSERT_TRUE(status.contains("keywait")) << run.out << "statuses so far:\n" << text("STATUS.TXT");
  EXPECT_EQ(status.at("keywait"), 1);
}

}  // namespace

namespace {

// Each hostile client in one session: its status, the host's message where the host ended
// it, nothing on standard error where the host refused a call; DOSBox runs on to the end of
// the session, and NOISE after them runs to its key. A client of the builder's with a small
// .text and a long jump loads as written.
TEST_F(DosboxHost, HostileClientsEndWithAStatusAndDosboxRunsOn) {
  put("HOSTILE.EXE", hostile_executable());
  Code jump;
  jump.raw({0xE9}).imm32(0x70);  // over 70h bytes of BOUND, which fault if run
  jump.bytes.resize(jump.bytes.size() + 0x70, 0x62);
  jump.exit(5);
  jump.bytes.resize(0x8C, 0x62);
  put("JUMP.EXE", image_of(jump.bytes));
  std::vector<std::pair<std::string, std::string>> steps{{"load", "DPMIHOST"}, {"jump", "JUMP"}};
  for (const HostileClient& c : hostile_clients()) {
    steps.emplace_back(c.name, "ERRFILE " + std::string(c.name) + ".TXT HOSTILE.EXE " + c.name);
  }
  steps.emplace_back("key", "KEY");
  steps.emplace_back("noise", "NOISE");
  const RunResult run = session(steps);
  ASSERT_EQ(run.status, 0) << "statuses so far:\n" << text("STATUS.TXT");
  const std::map<std::string, int> status = statuses();
  EXPECT_EQ(status.at("jump"), 5);
  for (const HostileClient& c : hostile_clients()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(status.contains(c.name)) << "statuses so far:\n" << text("STATUS.TXT");
    EXPECT_EQ(status.at(c.name), c.status);
    const std::string message = text(std::string(c.name) + ".TXT");
    if (*c.message == '\0') {
      EXPECT_EQ(message, "");
    } else {
      EXPECT_EQ(message.rfind("DPMIHOST: ", 0), 0u) << message;
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
  }
  EXPECT_EQ(status.at("noise"), 1);
}

// TF comes on with the timer's IRQ already waiting, 30 times in one session: DOSBox's dynamic
// core takes the IRQ before the client's next instruction, and in the session's first run (and
// a few of the others) delivers the client's single step at the first instruction of the
// host's entry, which the host must not take for a fault of its own. Each run ends as the
// client's debug exception.
TEST_F(DosboxHost, TrapFlagWithAnIrqWaitingEndsAsTheClientsDebugException) {
  put("HOSTILE.EXE", hostile_executable());
  constexpr int kRuns = 30;
  // In a batch file: [autoexec] does not hold that many lines.
  std::ofstream batch(folder_ / "TFIRQ.BAT", std::ios::binary);
  for (int i = 0; i < kRuns; ++i) {
    batch << "ERRFILE T" << i << ".TXT HOSTILE.EXE TFIRQ\r\nCALL ST.BAT T" << i << "\r\n";
  }
  batch.close();
  const std::vector<std::pair<std::string, std::string>> steps{{"load", "DPMIHOST"},
                                                               {"runs", "CALL TFIRQ.BAT"}};
  const RunResult run = session(steps);
  ASSERT_EQ(run.status, 0) << "statuses so far:\n" << text("STATUS.TXT");
  const std::map<std::string, int> status = statuses();
  for (int i = 0; i < kRuns; ++i) {
    const std::string label = "T" + std::to_string(i);
    SCOPED_TRACE(label);
    ASSERT_TRUE(status.contains(label)) << "statuses so far:\n" << text("STATUS.TXT");
    EXPECT_EQ(status.at(label), 3);
    const std::string message = text(label + ".TXT");
    EXPECT_NE(message.find("DPMIHOST: debug exception (#DB) in the client"), std::string::npos)
        << message;
  }
}

// Through the runner: after every hostile client in the same session, NOISE's screen after
// frame 2 is still exactly the computed frame.
TEST_F(DosboxHost, AfterTheHostileClientsTheFramesAreStillExact) {
  put("HOSTILE.EXE", hostile_executable());
  const std::string hostile = (folder_ / "HOSTILE.EXE").string();
  std::vector<std::string> arguments;
  for (const HostileClient& c : hostile_clients()) {
    arguments.push_back("--first");
    arguments.push_back(hostile + " " + c.name);
  }
  for (const std::string& rest : std::vector<std::string>{
           "--frames", "2", "--screenshot", file("shot.png"), dos_file("NOISE.EXE")}) {
    arguments.push_back(rest);
  }
  const RunResult run = run_file(std::string(TEST_SOURCE_DIR) + "/scripts/dosbox-run", arguments);
  EXPECT_EQ(run.status, 1) << run.err;
  for (const HostileClient& c : hostile_clients()) {
    if (c.status == 0) continue;
    EXPECT_TRUE(std::regex_search(
        run.err, std::regex(std::string(" ") + c.name + " \\([^)]*\\) ended with status " +
                            std::to_string(c.status))))
        << c.name << "\n"
        << run.err;
  }
  expect_noise_frame_2(file("shot.png"), run.err);
}

// Without XMS and with EMS on, INT 15h AH=88h reports no extended memory in DOSBox: the host
// does not load (errorlevel 9) and says why, and the stub then finds no host, rather than
// every client dying in its loader.
TEST_F(DosboxHost, RefusesToLoadWithoutExtendedMemory) {
  put("PROBE.EXE", probing_client());
  const RunResult run =
      session({{"load", "DPMIHOST > LOAD.TXT"}, {"client", "PROBE"}}, "xms=false\nems=true");
  ASSERT_EQ(run.status, 0) << "statuses so far:\n" << text("STATUS.TXT");
  const std::map<std::string, int> status = statuses();
  EXPECT_EQ(status.at("load"), 9);
  EXPECT_EQ(text("LOAD.TXT"),
            "DPMIHOST: not loaded: no extended memory to give clients: no XMS driver, and INT "
            "15h AH=88h reports none (the expanded-memory driver may hold it all)\r\n");
  EXPECT_EQ(status.at("client"), 110);  // the stub's "no DPMI"
}

// The one contract: the contract's client under DPMIHOST in DOSBox and under dosrun, their
// lines compared one by one; where the table lets them differ, each host's own line.
TEST_F(DosboxHost, TheContractGivesTheSameLinesAsDosrun) {
  const std::vector<std::byte> exe = contract::contract_executable();
  put("CONTRACT.EXE", exe);
  const RunResult run = session({{"load", "DPMIHOST"}, {"contract", "CONTRACT > OUT.TXT"}});
  ASSERT_EQ(run.status, 0) << "statuses so far:\n" << text("STATUS.TXT");
  EXPECT_EQ(statuses().at("contract"), 0);
  const std::string on_dosrun_path = file("CONTRACT.EXE");
  std::ofstream(on_dosrun_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(exe.data()), static_cast<std::streamsize>(exe.size()));
  const RunResult on_dosrun = run_file(std::string(TEST_BINARY_DIR) + "/dosrun", {on_dosrun_path});
  ASSERT_EQ(on_dosrun.status, 0) << on_dosrun.err;
  const auto lines = [](const std::string& out) {
    std::vector<std::string> all = lines_of(out);
    for (std::string& line : all) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    return all;
  };
  const std::vector<std::string> dosbox = lines(text("OUT.TXT"));
  const std::vector<std::string> dosrun = lines(on_dosrun.out);
  const auto& calls = contract::calls();
  ASSERT_EQ(dosbox.size(), calls.size()) << text("OUT.TXT");
  ASSERT_EQ(dosrun.size(), calls.size()) << on_dosrun.out;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(calls[i].what);
    if (calls[i].line != nullptr) {
      EXPECT_EQ(dosbox[i], dosrun[i]);
    }
    EXPECT_EQ(dosbox[i], contract::expected(calls[i], true));
    EXPECT_EQ(dosrun[i], contract::expected(calls[i], false));
  }
}

}  // namespace
