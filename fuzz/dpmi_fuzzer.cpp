// The fuzz input is a run of a tiny DOS program: up to 24 steps, each an INT 31h call with
// fuzzed registers (the function mostly one the host has), a load of ES, FS or GS with a
// fuzzed selector, a read or write at a fuzzed offset of DS, or OUTs to a port (mostly a
// debug port or the VGA's) up to 65535 times in a loop; then exit. The host's grants are
// fuzzed too, and at a fuzzed keyboard poll (a read of the BIOS data area's head word) the key
// that ends a --frames run goes in, whatever the program made of the keyboard buffer. Every
// run must end with the program's exit or a Fault naming it, with no crash; AddressSanitizer
// watches the host's and the processor's reach into host memory, and the fuzzer's memory limit
// the host's own.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "dos_outcome.h"
#include "platform/vpc/config/profile.h"
#include "platform/vpc/dos/executable.h"
#include "platform/vpc/machine/virtual_pc.h"

namespace {

constexpr char kName[] = "DPMI.EXE";
constexpr std::uint64_t kBudget = 100'000;
constexpr std::size_t kMaxSteps = 24;
constexpr std::uint32_t kTextAddress = 0x10A8;

// The debug ports, the DAC, input status, the Bochs DISPI ports.
constexpr std::array<std::uint16_t, 7> kPorts = {0x402, 0x500, 0x3C8, 0x3C9, 0x3DA, 0x1CE, 0x1CF};

constexpr std::array<std::uint16_t, 15> kFunctions = {0x0000, 0x0001, 0x0003, 0x0006, 0x0007,
                                                      0x0008, 0x0100, 0x0101, 0x0300, 0x0400,
                                                      0x0800, 0x0801, 0x0009, 0x0501, 0x0502};

struct Code {
  std::vector<std::uint8_t> bytes;
  void raw(std::initializer_list<std::uint8_t> b) { bytes.insert(bytes.end(), b); }
  void imm32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void mov(int reg, std::uint32_t v) {
    bytes.push_back(static_cast<std::uint8_t>(0xB8 + reg));
    imm32(v);
  }
};

void put(std::vector<std::byte>& f, std::size_t at, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) f[at + i] = std::byte((v >> (8 * i)) & 0xFF);
}

// The executable: a 512-byte stub, COFF headers, .text stored at the file offset its address
// names (as the stub loads it), no .data, 4 KiB of .bss.
std::vector<std::byte> executable(const std::vector<std::uint8_t>& text) {
  constexpr std::uint32_t kStub = 512, kText = kStub + kTextAddress;
  const auto size = static_cast<std::uint32_t>(text.size());
  const std::uint32_t end = (kTextAddress + size + 0xF) & ~0xFu;
  std::vector<std::byte> f(kText + size);
  put(f, 0, 'M' | 'Z' << 8, 2);
  put(f, 4, 1, 2);
  put(f, kStub, 0x014C, 2);
  put(f, kStub + 2, 3, 2);
  put(f, kStub + 16, 28, 2);
  put(f, kStub + 18, 0x010F, 2);
  const std::uint32_t optional[] = {0x010B, size, 0, 0x1000, kTextAddress, kTextAddress, end};
  put(f, kStub + 20, optional[0], 2);
  for (int i = 1; i < 7; ++i) put(f, kStub + 20 + 4 * i, optional[i], 4);
  const std::uint32_t sections[3][4] = {{kTextAddress, size, kTextAddress, 0x20},
                                        {end, 0, kTextAddress + size, 0x40},
                                        {end, 0x1000, 0, 0x80}};
  const char* names[] = {".text", ".data", ".bss"};
  for (int i = 0; i < 3; ++i) {
    const std::size_t at = kStub + 48 + 40 * i;
    for (int c = 0; names[i][c] != 0; ++c) f[at + c] = std::byte(names[i][c]);
    put(f, at + 8, sections[i][0], 4);
    put(f, at + 12, sections[i][0], 4);
    put(f, at + 16, sections[i][1], 4);
    put(f, at + 20, sections[i][2], 4);
    put(f, at + 36, sections[i][3], 4);
  }
  for (std::uint32_t i = 0; i < size; ++i) f[kText + i] = std::byte{text[i]};
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  vpc::AdapterProfile profile;
  profile.name = "fuzz";
  profile.vbe = vpc::VbeProfile{};
  profile.vbe->total_memory = 16;  // 1 MiB at E0000000h
  vpc::ModeProfile mode;
  mode.number = 0x112;
  mode.phys_base = 0xE0000000;
  profile.vbe->modes = {mode};
  profile.dpmi.flat_access = in.ConsumeBool();
  profile.dpmi.map_physical = in.ConsumeBool();
  profile.dpmi.free_physical = in.ConsumeBool();

  const auto key_at_poll = in.ConsumeIntegralInRange<std::uint64_t>(1, 4);

  Code c;
  for (std::size_t step = 0; step < kMaxSteps && in.remaining_bytes() > 0; ++step) {
    switch (in.ConsumeIntegralInRange(0, 4)) {
      case 0: {
        std::uint32_t eax = in.ConsumeIntegral<std::uint32_t>();
        if (in.ConsumeBool()) eax = (eax & 0xFFFF0000u) | in.PickValueInArray(kFunctions);
        c.mov(0, eax);
        for (int reg : {3, 1, 2, 6, 7}) c.mov(reg, in.ConsumeIntegral<std::uint32_t>());
        c.raw({0xCD, 0x31});
        break;
      }
      case 1: {  // mov ax, selector; mov es/fs/gs, ax
        c.mov(0, in.ConsumeIntegral<std::uint16_t>());
        static constexpr std::uint8_t kLoads[] = {0xC0, 0xE0, 0xE8};
        c.raw({0x8E, in.PickValueInArray(kLoads)});
        break;
      }
      case 2:  // mov eax, [offset]
        c.raw({0xA1});
        c.imm32(in.ConsumeIntegral<std::uint32_t>());
        break;
      case 3:  // mov [offset], eax
        c.raw({0xA3});
        c.imm32(in.ConsumeIntegral<std::uint32_t>());
        break;
      default: {  // mov edx, port; mov eax, value; mov ecx, count; out dx, al/ax/eax; loop
        const std::uint16_t port =
            in.ConsumeBool() ? in.PickValueInArray(kPorts) : in.ConsumeIntegral<std::uint16_t>();
        c.mov(2, port);
        c.mov(0, in.ConsumeIntegral<std::uint32_t>());
        c.mov(1, std::max<std::uint32_t>(in.ConsumeIntegral<std::uint16_t>(), 1));
        switch (in.ConsumeIntegralInRange(0, 2)) {
          case 0: c.raw({0xEE, 0xE2, 0xFD}); break;
          case 1: c.raw({0x66, 0xEF, 0xE2, 0xFC}); break;
          default: c.raw({0xEF, 0xE2, 0xFD}); break;
        }
        break;
      }
    }
  }
  c.mov(0, 0x4C00);
  c.raw({0xCD, 0x21});

  vpc::MachineOptions options;
  vpc::VirtualPC* machine = nullptr;
  options.on_keyboard_poll = [&machine, key_at_poll](std::uint64_t poll) {
    if (poll == key_at_poll) machine->press_ending_key(0x1C, 0x0D, 1);
  };
  vpc::VirtualPC pc(std::move(profile), std::move(options));
  machine = &pc;
  const vpc::DosExecutable exe = vpc::parse_executable(executable(c.bytes), kName);
  // Every run has a budget, which only the emulator keeps.
  vpc::DosProgram program(pc, exe, "", fuzzing::discarded_output(), vpc::CpuEngine::emulator);
  fuzzing::run_to_its_end(program, kName, kBudget);
  return 0;
}
