// A small DOS program run on a fresh virtual PC, and what it ended with: the helpers every
// part's tests of DOS programs share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "dos_executable.h"
#include "machine_fixture.h"
#include "platform/vpc/base/fault.h"
#include "platform/vpc/config/adapter_config.h"
#include "platform/vpc/dos/executable.h"
#include "platform/vpc/machine/dos_program.h"
#include "program_runs.h"

namespace testing_support {

struct Outcome {
  std::optional<int> status;  // the program's exit
  std::string fault;          // or the fault that stopped it
  std::vector<std::string> trace;
  std::string output;  // what it wrote to standard output and standard error
};

// Runs the image on a fresh machine; key_at_poll presses Enter at that keyboard poll.
inline Outcome run_image(const DosImage& image, vpc::AdapterConfig adapter = vga_profile(),
                         std::optional<std::uint64_t> key_at_poll = std::nullopt,
                         const std::string& tail = "",
                         vpc::CpuEngine engine = vpc::CpuEngine::automatic,
                         std::uint64_t budget = 1'000'000) {
  char* trace_text = nullptr;
  std::size_t trace_size = 0;
  std::FILE* trace = open_memstream(&trace_text, &trace_size);
  char* out_text = nullptr;
  std::size_t out_size = 0;
  std::FILE* out = open_memstream(&out_text, &out_size);
  Outcome outcome;
  {
    vpc::MachineOptions options;
    options.trace = vpc::Trace(trace);
    vpc::VirtualPC* machine_pointer = nullptr;
    if (key_at_poll) {
      options.on_keyboard_poll = [&, at = *key_at_poll](std::uint64_t poll) {
        if (poll == at) machine_pointer->key_press(0x1C, 0x0D);
      };
    }
    vpc::VirtualPC machine(std::move(adapter), std::move(options));
    machine_pointer = &machine;
    const vpc::DosExecutable exe = vpc::parse_executable(build_executable(image), "TEST.EXE");
    vpc::DosProgram program(machine, exe, tail, vpc::DosOutput{out, out}, engine);
    try {
      program.run(budget);
    } catch (const vpc::ProgramEnded& ended) {
      outcome.status = ended.status;
    } catch (const vpc::Fault& fault) {
      outcome.fault = fault.what();
    }
  }
  std::fclose(trace);
  std::fclose(out);
  outcome.trace = lines_of(std::string(trace_text, trace_size));
  outcome.output.assign(out_text, out_size);
  std::free(trace_text);
  std::free(out_text);
  return outcome;
}

inline DosImage program(const Code& code) {
  DosImage image;
  image.text = code.bytes;
  return image;
}

// The registers of one INT 31h call, then exit with status 0.
inline Code dpmi_call(std::uint32_t ax, std::uint32_t bx = 0, std::uint32_t cx = 0,
                      std::uint32_t dx = 0, std::uint32_t si = 0, std::uint32_t di = 0) {
  Code c;
  c.mov(eax, ax).mov(ebx, bx).mov(ecx, cx).mov(edx, dx).mov(esi, si).mov(edi, di).int_(0x31);
  return c;
}

// The data selector of the handover, as the loader allocates it.
constexpr std::uint16_t kDataSelector = 0x23;
constexpr std::uint16_t kCodeSelector = 0x1B;

inline std::vector<std::byte> good_file() {
  DosImage image;
  image.text = Code().exit(0).bytes;
  image.data = {1, 2, 3, 4};
  return build_executable(image);
}

// With DS made flat, its offset of a linear address below 1 MiB.
constexpr std::uint32_t flat(std::uint32_t linear) { return linear - 0x10000000u; }

// mov dword [flat(linear)], value
inline Code& store(Code& c, std::uint32_t linear, std::uint32_t value) {
  return c.raw({0xC7, 0x05}).imm32(flat(linear)).imm32(value);
}

inline Code& then(Code& c, const Code& more) {
  c.bytes.insert(c.bytes.end(), more.bytes.begin(), more.bytes.end());
  return c;
}

}  // namespace testing_support
