// Hostile DOS programs under dosrun, each a few bytes: whatever the program does to the
// machine (a debug port written for ever, a huge DISPI mode, a broken keyboard buffer, its
// outputs gone), the host stays bounded and the run ends with a documented status and a
// message. Each run's peak resident memory is checked too.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "dos_executable.h"
#include "hostile_clients.h"
#include "program_runs.h"

namespace {

using testing_support::build_executable;
using testing_support::Code;
using testing_support::DosImage;
using testing_support::read_file;
using testing_support::RunResult;
using namespace testing_support;  // registers

// The host memory a hostile program may make dosrun take. Under AddressSanitizer the shadow
// memory counts too, so the figure is checked in the plain build only.
constexpr long kMemoryBoundKib = 200 * 1024;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMeasuresMemory = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMeasuresMemory = false;
#else
constexpr bool kMeasuresMemory = true;
#endif
#else
constexpr bool kMeasuresMemory = true;
#endif

constexpr char kSeaVgaBiosRom[] = "/usr/share/seabios/vgabios-stdvga.bin";

// The loader's data selector, and what a linear address is as an offset of it once flat
// access has made its limit 4 GiB (its base is 10000000h).
constexpr std::uint32_t kDataSelector = 0x23;
constexpr std::uint32_t flat(std::uint32_t linear) { return linear - 0x10000000u; }

Code& flat_access_on(Code& c) {
  return c.mov(eax, 0x0008).mov(ebx, kDataSelector).mov(ecx, 0xFFFF).mov(edx, 0xFFFF).int_(0x31);
}

// out to a port: mov dx, port; mov ax, value; out dx, ax
Code& out16(Code& c, std::uint16_t port, std::uint16_t value) {
  return c.raw({0x66, 0xBA, static_cast<std::uint8_t>(port), static_cast<std::uint8_t>(port >> 8)})
      .raw({0x66, 0xB8, static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)})
      .raw({0x66, 0xEF});
}

Code& dispi(Code& c, std::uint16_t index, std::uint16_t value) {
  return out16(out16(c, 0x1CE, index), 0x1CF, value);
}

// mov word [offset], value
Code& store16(Code& c, std::uint32_t offset, std::uint16_t value) {
  return c.raw({0x66, 0xC7, 0x05})
      .imm32(offset)
      .raw({static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)});
}

// The keyboard poll: mov ax, [41Ah] through flat access.
Code& poll(Code& c) { return c.raw({0x66, 0xA1}).imm32(flat(0x41A)); }

// OUT of EAX to a debug port, count times, without a newline; then exit 0.
Code debug_port_loop(std::uint16_t port, std::uint32_t count) {
  Code c;
  c.raw({0x66, 0xBA, static_cast<std::uint8_t>(port), static_cast<std::uint8_t>(port >> 8)})
      .mov(eax, 0x41414141)
      .mov(ecx, count)
      .raw({0xEF, 0xE2, 0xFD})  // out dx, eax; loop back to it
      .exit(0);
  return c;
}

// IRETD to the next instruction, count times; then exit 0.
Code iretd_loop(std::uint32_t count) {
  Code c;
  c.mov(ecx, count);
  const auto loop = c.bytes.size();
  c.raw({0x68}).imm32(0x00003202);  // push eflags: IOPL 3, IF
  c.raw({0x6A, 0x1B});              // push cs
  const auto next = static_cast<std::uint32_t>(testing_support::ExecutableLayout::kTextAddress +
                                               c.bytes.size() + 6);
  c.raw({0x68}).imm32(next).raw({0xCF});                                // push eip; iretd
  c.raw({0xE2, static_cast<std::uint8_t>(loop - c.bytes.size() - 2)});  // loop back
  return c.exit(0);
}

// The largest DISPI mode the registers take, switched on, then one keyboard poll and exit 1.
Code huge_dispi_mode() {
  Code c;
  flat_access_on(c);
  dispi(c, 1, 0xFFFF);  // XRES
  dispi(c, 2, 0xFFFF);  // YRES
  dispi(c, 3, 8);       // BPP
  dispi(c, 4, 0xC1);    // ENABLE: enabled, linear frame buffer, memory kept
  poll(c);
  return c.exit(1);
}

// A keyboard buffer the key cannot go into, then keyboard polls for ever.
Code polls_with_broken_keyboard_buffer(std::uint16_t start, std::uint16_t end, std::uint16_t head,
                                       std::uint16_t tail) {
  Code c;
  flat_access_on(c);
  store16(c, flat(0x480), start);
  store16(c, flat(0x482), end);
  store16(c, flat(0x41A), head);
  store16(c, flat(0x41C), tail);
  poll(c);
  c.raw({0xEB, 0xF8});  // back to the poll
  return c;
}

// VBE 02h of mode 140h with a linear frame buffer; the exit status is the AH it returned.
Code sets_mode_140h() {
  Code c;
  c.mov(eax, 0x4F02).mov(ebx, 0x4140).int_(0x10);
  return c.raw({0x88, 0xE0, 0xB4, 0x4C, 0xCD, 0x21});  // mov al, ah; mov ah, 4Ch; int 21h
}

// DPMI 0800h of the first megabyte, then a byte written at offset `at` of the mapping.
Code writes_through_a_mapping_of_the_first_megabyte(std::uint32_t at) {
  Code c;
  flat_access_on(c);
  c.mov(eax, 0x0800).mov(ebx, 0).mov(ecx, 0).mov(esi, 0x0010).mov(edi, 0).int_(0x31);
  c.raw({0xC1, 0xE3, 0x10, 0x66, 0x89, 0xCB});      // shl ebx, 16; mov bx, cx: the linear address
  c.raw({0xC6, 0x83}).imm32(flat(at)).raw({0x90});  // mov byte [ebx + at], 90h
  return c.exit(0);
}

// A new selector made to reach all memory (base 0, limit 4 GiB): exit 5 when the host refuses
// the limit, else a read of the BIOS data area through it and exit 0.
Code new_selector_with_a_4_gib_limit() {
  Code c;
  c.mov(eax, 0x0000).mov(ecx, 1).int_(0x31);
  c.raw({0x89, 0xC3});  // mov ebx, eax: the selector
  c.mov(eax, 0x0007).mov(ecx, 0).mov(edx, 0).int_(0x31);
  c.mov(eax, 0x0008).mov(ecx, 0xFFFF).mov(edx, 0xFFFF).int_(0x31);
  c.raw({0x72, 0x0F});                                   // jc refused
  c.raw({0x8E, 0xC3, 0x26, 0xA0}).imm32(0x41A).exit(0);  // mov es, bx; mov al, es:[41Ah]
  return c.exit(5);                                      // refused:
}

// Writes "hello\n" to standard output (once, or for ever), then exits 0.
Code writes_hello(bool for_ever) {
  constexpr std::uint32_t kText = testing_support::ExecutableLayout::kTextAddress;
  Code c;
  c.mov(eax, 0x4000).mov(ebx, 1).mov(ecx, 6).mov(edx, 0).int_(0x21);
  if (for_ever) c.raw({0xEB, static_cast<std::uint8_t>(-static_cast<int>(c.bytes.size()) - 2)});
  c.exit(0);
  const std::uint32_t message = kText + static_cast<std::uint32_t>(c.bytes.size());
  // mov edx, imm32 is the fourth instruction: patch in where the text follows the code.
  for (int i = 0; i < 4; ++i) c.bytes[16 + i] = static_cast<std::uint8_t>(message >> (8 * i));
  return c.raw({'h', 'e', 'l', 'l', 'o', '\n'});
}

class HostilePrograms : public testing_support::ProgramRuns {
 protected:
  std::string write_program(const std::string& name, const Code& code) {
    DosImage image;
    image.text = code.bytes;
    const std::vector<std::byte> bytes = build_executable(image);
    const std::string path = file(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  void expect_bounded(const RunResult& r) {
    if (kMeasuresMemory) {
      EXPECT_LT(r.peak_rss_kib, kMemoryBoundKib) << "KiB at the peak";
    }
  }
};

// A 4 MiB profile whose one mode claims 65535 x 65535 pixels.
constexpr char kHugeModeProfile[] = R"({
  "vbe": {"version": "0x0200", "total_memory": 64, "modes": [
    {"number": "0x140", "width": 65535, "height": 65535, "bpp": 32, "memory_model": 6,
     "bytes_per_scan_line": 65535, "image_pages": 0,
     "red": [8, 16], "green": [8, 8], "blue": [8, 0]}]}})";

TEST_F(HostilePrograms, EndWithAStatusAndAMessageInBoundedMemory) {
  if (!std::filesystem::exists(kSeaVgaBiosRom)) GTEST_SKIP() << kSeaVgaBiosRom << " is missing";
  const std::string huge_profile = file("huge.json");
  std::ofstream(huge_profile) << kHugeModeProfile;
  const std::string shot = file("shot.png");
  struct Case {
    const char* what;
    std::vector<std::string> options;  // before the executable
    Code program;
    int status;
    std::string message;  // in standard error; "" for none
    std::string traced;   // in the trace; "" for no trace
  };
  // 56 Mi OUTs of 4 bytes each: 224 MiB of debug text without a newline (500h, the other
  // debug port, takes the same path; the bus's own test has both). Where memory is not
  // measured, fewer show the run ends.
  constexpr std::uint32_t kDebugOuts = kMeasuresMemory ? 56u << 20 : 1u << 20;
  constexpr std::uint32_t kIrets = 1u << 16;
  const Case cases[] = {
      {"debug port 402h written for ever",
       {"--adapter", "vga"},
       debug_port_loop(0x402, kDebugOuts),
       0,
       "",
       ""},
      {"the largest DISPI mode, shown",
       {"--adapter", "seavgabios", "--frames", "0", "--screenshot", shot},
       huge_dispi_mode(),
       1,
       "",
       ""},
      {"a mode of 65535 x 65535 through the profile BIOS",
       {"--adapter", huge_profile},
       sets_mode_140h(),
       1,
       "",
       ""},
      {"a one-slot keyboard buffer",
       {"--adapter", "vga", "--frames", "2"},
       polls_with_broken_keyboard_buffer(0x1E, 0x20, 0x1E, 0x1E),
       1,
       "",
       "kbd-press scan=1C ascii=0D -> dropped: the keyboard buffer is full (head=001E tail=001E "
       "start=001E end=0020)"},
      {"keyboard buffer pointers zeroed",
       {"--adapter", "vga", "--frames", "2"},
       polls_with_broken_keyboard_buffer(0, 0, 0, 0x1E),
       1,
       "",
       "kbd-press scan=1C ascii=0D -> dropped: the keyboard buffer is full (head=0000 tail=001E "
       "start=0000 end=0000)"},
      {"--frames at the largest number",
       {"--adapter", "vga", "--frames", "18446744073709551615"},
       Code().exit(0),
       2,
       "--frames: expected a number of frames up to 4294967295",
       ""},
      {"a write to the ROM area through 0800h",
       {"--adapter", "seavgabios"},
       writes_through_a_mapping_of_the_first_megabyte(0xC0000),
       3,
       "write of linear 400C0000, which is read-only",
       ""},
      {"a write to conventional memory through 0800h",
       {"--adapter", "seavgabios"},
       writes_through_a_mapping_of_the_first_megabyte(0x500),
       0,
       "",
       ""},
      {"a write to the VGA window through 0800h",
       {"--adapter", "seavgabios"},
       writes_through_a_mapping_of_the_first_megabyte(0xA0000),
       0,
       "",
       ""},
      {"a 4 GiB selector where the host refuses flat access",
       {"--adapter", "noflat"},
       new_selector_with_a_4_gib_limit(),
       5,
       "",
       "limit=FFFFFFFF -> cf=1 ax=8025"},
      {"a 4 GiB selector where the host grants it",
       {"--adapter", "vga"},
       new_selector_with_a_4_gib_limit(),
       0,
       "",
       "limit=FFFFFFFF -> cf=0"},
      // Each IRET is an exit of the emulator's run, done in place.
      {"IRETD in a loop, on the emulator",
       {"--adapter", "vga", "--cpu", "emulator"},
       iretd_loop(kIrets),
       0,
       "",
       ""},
      // The emulator's code generator would abort on it, saying so on standard error.
      {"a far jump through a register",
       {"--adapter", "vga"},
       Code().raw({0x90, 0xFF, 0xE8}),
       3,
       ".EXE: invalid opcode at EIP=000010A9 (CS=001B)\n",
       ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string trace = file("trace" + std::to_string(n) + ".txt");
    std::vector<std::string> arguments{"--display", "none"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    if (!c.traced.empty()) arguments.insert(arguments.end(), {"--trace", trace});
    arguments.push_back(write_program("TEST" + std::to_string(n++) + ".EXE", c.program));
    const RunResult r = run("dosrun", arguments);
    EXPECT_EQ(r.status, c.status) << r.err;
    // The run's own message alone: nothing of the processor emulator's.
    EXPECT_EQ(r.err.find("tcg"), std::string::npos) << r.err;
    if (c.message.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    if (!c.traced.empty()) {
      EXPECT_NE(read_file(trace).find(c.traced), std::string::npos) << read_file(trace);
    }
    expect_bounded(r);
  }
  // The screenshot of the largest DISPI mode: as wide as the maximum, as many lines as the
  // 16 MiB of video memory hold at one byte a pixel.
  const std::string png = read_file(shot);
  ASSERT_GE(png.size(), 24u);
  const auto be32 = [&](std::size_t at) {
    return std::uint32_t{static_cast<std::uint8_t>(png[at])} << 24 |
           std::uint32_t{static_cast<std::uint8_t>(png[at + 1])} << 16 |
           std::uint32_t{static_cast<std::uint8_t>(png[at + 2])} << 8 |
           static_cast<std::uint8_t>(png[at + 3]);
  };
  EXPECT_EQ(be32(16), 16000u);
  EXPECT_EQ(be32(20), (16u << 20) / 16000);
}

// The program's own outputs and the runtime's: a device that refuses the bytes or a reader gone
// ends the run with status 4 and a message, and a screenshot not wholly written is not left.
TEST_F(HostilePrograms, OutputsThatFailEndWithStatusFourAndLeaveNoFile) {
  const std::string shot = file("shot.png");
  const std::string trace = file("trace.txt");
  struct Case {
    const char* what;
    std::vector<std::string> options;
    Code program;
    enum class Output { file, full_device, closed_pipe } output;
    bool file_size_limit;  // the run may write 4 KiB to a file (as on a full disk)
    std::string message;
  };
  using Output = Case::Output;
  const Case cases[] = {
      {"standard output on a full device",
       {"--trace", trace},
       writes_hello(false),
       Output::full_device,
       false,
       "TEST0.EXE: standard output: a write failed: No space left on device"},
      {"standard output to a pipe nobody reads any more",
       {},
       writes_hello(true),
       Output::closed_pipe,
       false,
       "TEST1.EXE: standard output: a write failed: Broken pipe"},
      {"a screenshot on a full disk",
       {"--adapter", "seavgabios", "--frames", "0", "--screenshot", shot},
       huge_dispi_mode(),
       Output::file,
       true,
       "--screenshot: cannot write " + shot + ": File too large"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> arguments{"--display", "none"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back(write_program("TEST" + std::to_string(n++) + ".EXE", c.program));
    int out = -1;
    std::array<int, 2> pipe_ends{-1, -1};
    if (c.output == Output::full_device) out = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (c.output == Output::closed_pipe) {
      ASSERT_EQ(::pipe2(pipe_ends.data(), O_CLOEXEC), 0);
      ::close(pipe_ends[0]);
      out = pipe_ends[1];
    }
    RunResult r;
    if (c.file_size_limit) {
      // ulimit -f: writes past 4 KiB fail with EFBIG as on a full disk, the signal ignored.
      std::vector<std::string> shell{"-c", "ulimit -f 8 && trap '' XFSZ && exec \"$0\" \"$@\"",
                                     std::string(TEST_BINARY_DIR) + "/dosrun"};
      shell.insert(shell.end(), arguments.begin(), arguments.end());
      r = run_file("/bin/sh", shell);
    } else {
      r = run_file(std::string(TEST_BINARY_DIR) + "/dosrun", arguments, out);
    }
    if (out >= 0) ::close(out);
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(shot)) << "a screenshot left behind";
    expect_bounded(r);
  }
  // DOS returns the bytes actually written: none went to the full device.
  EXPECT_NE(read_file(trace).find("int21 ax=4000 bx=0001 ecx=00000006 -> cf=0 eax=00000000"),
            std::string::npos)
      << read_file(trace);
}

// A FIFO no process reads (or writes, for the files read) given as an output, the adapter or
// the executable: refused at once with status 2, not waited on for ever.
TEST_F(HostilePrograms, FifosNobodyOpenedAreRefusedAtOnce) {
  const std::string fifo = file("fifo");
  const std::string json = file("fifo.json");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(json.c_str(), 0600), 0);
  const std::string program = write_program("OK.EXE", Code().exit(0));
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {"--trace",
       {"--trace", fifo, program},
       "--trace: cannot write " + fifo + ": a FIFO no process has open for reading"},
      {"--screenshot",
       {"--frames", "1", "--screenshot", fifo, program},
       "--screenshot: cannot write " + fifo + ": a FIFO no process has open for reading"},
      {"--adapter", {"--adapter", json, program}, json + ": invalid JSON"},
      {"the executable", {fifo}, fifo + ": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> arguments{"--display", "none"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const RunResult r = run("dosrun", arguments);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err.rfind("dosrun: " + c.message, 0), 0u) << r.err;
  }
}

// The hostile DPMI client's cases that need no real mode of their own, as under DPMIHOST in
// DOSBox: the same status, the same news in the message where the host ended the client.
TEST_F(HostilePrograms, HostileDpmiClientsEndAsUnderDpmihost) {
  const std::vector<std::byte> exe = hostile_executable();
  const std::string path = file("HOSTILE.EXE");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(exe.data()), static_cast<std::streamsize>(exe.size()));
  for (const HostileClient& c : hostile_clients()) {
    if (!c.under_dosrun) continue;
    SCOPED_TRACE(c.name);
    const RunResult r = run("dosrun", {path, c.name});
    EXPECT_EQ(r.status, c.status) << r.err;
    if (*c.message != '\0') {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    expect_bounded(r);
  }
}

}  // namespace
