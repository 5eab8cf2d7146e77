// The fuzz input is a whole file given to dosrun as a DOS executable. It must be refused with
// an ExecutableError naming the file, or load and run: then the run ends within the
// instruction budget with the program's exit or a Fault naming it. AddressSanitizer watches
// the loader's and the machine's reach into host memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dos_outcome.h"
#include "platform/vpc/config/profile.h"
#include "platform/vpc/dos/executable.h"
#include "platform/vpc/machine/virtual_pc.h"

namespace {

constexpr char kName[] = "FUZZ.EXE";
constexpr std::uint64_t kBudget = 200'000;
// A larger image loads the same way; running it only costs the time to clear its block.
constexpr std::uint32_t kLargestRun = 8u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::byte> file(size);
  for (std::size_t i = 0; i < size; ++i) file[i] = std::byte{data[i]};
  vpc::DosExecutable exe;
  try {
    exe = vpc::parse_executable(std::move(file), kName);
  } catch (const vpc::ExecutableError& e) {
    const std::string message = e.what();
    if (message.rfind(std::string(kName) + ": ", 0) != 0) {
      fuzzing::finding("a refusal that does not name the file: " + message);
    }
    return 0;
  }
  if (exe.image_end > kLargestRun) return 0;
  vpc::AdapterProfile profile;
  profile.name = "fuzz";
  vpc::VirtualPC pc(std::move(profile));
  // Every run has a budget, which only the emulator keeps.
  vpc::DosProgram program(pc, exe, " fuzz", fuzzing::discarded_output(), vpc::CpuEngine::emulator);
  fuzzing::run_to_its_end(program, kName, kBudget);
  return 0;
}
