// The runtime's start-up on a bare PC: the command line from the multiboot information, the
// runtime's options taken out and the program's checked, then main and program exit.
#include <cstdint>
#include <string_view>

#include "platform/pc/command_line.h"
#include "platform/pc/debug_port.h"
#include "platform/pc/pc_services.h"
#include "platform/runtime.h"

using Constructor = void (*)();
extern "C" Constructor __init_array_start[];  // pc.ld
extern "C" Constructor __init_array_end[];

namespace {

constexpr std::uint32_t kLoaderMagic = 0x2BADB002;
constexpr std::uint32_t kInfoHasCommandLine = 1 << 2;
constexpr int kUsageStatus = 2;

struct MultibootInfo {
  std::uint32_t flags;
  std::uint32_t mem_lower;
  std::uint32_t mem_upper;
  std::uint32_t boot_device;
  std::uint32_t cmdline;
};

// The loader's copy lives in memory the program may reuse, so it is copied first.
char command_line[1024];
char* words[65];  // one more for the null after the last

void copy_command_line(std::uint32_t magic, const MultibootInfo* info) {
  if (magic != kLoaderMagic || (info->flags & kInfoHasCommandLine) == 0) return;
  const char* text = reinterpret_cast<const char*>(std::uintptr_t{info->cmdline});
  for (std::size_t i = 0; i + 1 < sizeof command_line && text[i] != 0; ++i) {
    command_line[i] = text[i];
  }
}

[[noreturn]] void usage_error(std::string_view what, std::string_view value) {
  pc::debug_write(program_info.name);
  pc::debug_write(": ");
  pc::debug_write(what);
  if (!value.empty()) {
    pc::debug_write(" '");
    pc::debug_write(value);
    pc::debug_write("'");
  }
  pc::debug_write("\n");
  pc::pc_services().program_exit(kUsageStatus);
}

// The program's own options, as the runtime checks them elsewhere: known names, each with
// its value, and the values each option accepts.
void check_program_options(std::size_t count) {
  for (std::size_t i = 1; i < count; ++i) {
    const std::string_view word = words[i];
    const platform::ProgramOption* option = nullptr;
    for (const platform::ProgramOption& o : program_info.options) {
      if (o.name == word) option = &o;
    }
    if (option == nullptr) usage_error("unknown option", word);
    if (option->value_name.empty()) continue;
    if (i + 1 == count) usage_error(word, "needs a value");
    const std::string_view value = words[++i];
    if (option->valid != nullptr && !option->valid(value)) usage_error(option->expected, value);
  }
}

void run_static_constructors() {
  for (Constructor* c = __init_array_start; c != __init_array_end; ++c) (*c)();
}

}  // namespace

extern "C" [[noreturn]] void pc_start(std::uint32_t magic, const MultibootInfo* info) {
  copy_command_line(magic, info);
  run_static_constructors();

  std::size_t count = pc::split_words(command_line, std::span(words, 64));
  const pc::RuntimeArguments runtime = pc::take_runtime_arguments(words, count);
  if (!runtime.error.empty()) usage_error(runtime.error, runtime.error_value);
  check_program_options(count);
  if (runtime.frames) pc::pc_services().wait_after_frames(*runtime.frames);

  // The program's name in place of the image's, as the other runtimes pass it.
  char name[32] = {};
  for (std::size_t i = 0; i + 1 < sizeof name && i < program_info.name.size(); ++i) {
    name[i] = program_info.name[i];
  }
  if (count == 0) count = 1;
  words[0] = name;
  words[count] = nullptr;
  pc::pc_services().program_exit(program_main(static_cast<int>(count), words));
}

extern "C" [[noreturn]] void processor_exception(std::uint32_t vector, std::uint32_t error,
                                                 std::uint32_t eip, std::uint32_t cs) {
  pc::debug_write(program_info.name);
  pc::debug_write(": processor exception ");
  pc::debug_write_hex(vector, 2);
  pc::debug_write("h (error code ");
  pc::debug_write_hex(error, 4);
  pc::debug_write("h) at ");
  pc::debug_write_hex(cs, 4);
  pc::debug_write(":");
  pc::debug_write_hex(eip, 8);
  pc::debug_write("\n");
  pc::pc_services().program_exit(pc::kFaultStatus);
}
