// The runtime's start-up on a bare PC, after the entry code: the command line from the
// multiboot information, the runtime's options taken out, then the shared start-up with the
// program's. Diagnostics go to the debug port.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/i386/runtime.h"
#include "platform/i386/runtime_options.h"
#include "platform/pc/debug_port.h"
#include "platform/pc/pc_services.h"
#include "platform/runtime.h"

namespace {

constexpr std::uint32_t kLoaderMagic = 0x2BADB002;
constexpr std::uint32_t kInfoHasCommandLine = 1 << 2;

struct MultibootInfo {
  std::uint32_t flags;
  std::uint32_t mem_lower;
  std::uint32_t mem_upper;
  std::uint32_t boot_device;
  std::uint32_t cmdline;
};

// The loader's text, kept before anything else is written: it is outside the cleared part of
// .bss, so that it is still there once .bss is clear.
struct KeptText {
  std::array<char, platform::freestanding::RuntimeOptions::kTextCapacity> text;
  std::size_t size;
};
[[gnu::section(".bss.noinit")]] KeptText kept;

// Static: the program's arguments point into it for the whole run.
platform::freestanding::RuntimeOptions boot_command_line;

}  // namespace

void platform::freestanding::write_diagnostic(std::string_view text) { pc::debug_write(text); }

// From start.S, first of all, on the loader's segments. Empty when the loader gave no text.
extern "C" void pc_keep_command_line(std::uint32_t magic, const MultibootInfo* info) {
  kept.size = 0;
  if (magic != kLoaderMagic || (info->flags & kInfoHasCommandLine) == 0) return;
  const char* text = reinterpret_cast<const char*>(std::uintptr_t{info->cmdline});
  while (kept.size < kept.text.size() && text[kept.size] != 0) {
    kept.text[kept.size] = text[kept.size];
    ++kept.size;
  }
}

// From start.S, once .bss is clear.
extern "C" [[noreturn]] void pc_main() {
  if (!boot_command_line.parse_after_name({kept.text.data(), kept.size})) {
    platform::freestanding::refuse_command_line(boot_command_line.error());
  }
  platform::freestanding::refuse_frames_where_none_are_presented(boot_command_line.frames_named());
  if (boot_command_line.frames()) pc::pc_services().wait_after_frames(*boot_command_line.frames());
  platform::freestanding::run_program(boot_command_line.program_text());
}

// From exceptions.S: a processor exception in the program ends the run with its address.
extern "C" [[noreturn]] void processor_exception(std::uint32_t vector, std::uint32_t error,
                                                 std::uint32_t eip, std::uint32_t cs) {
  char text[] = "processor exception VVh (error code EEEEh) at CCCC:IIIIIIII";
  const auto put_hex = [&text](std::size_t at, std::uint32_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
      text[at + i] = "0123456789ABCDEF"[value & 0xF];
  };
  put_hex(20, vector, 2);
  put_hex(36, error, 4);
  put_hex(46, cs, 4);
  put_hex(51, eip, 8);
  platform::freestanding::fatal(text);
}
