// A bare-PC program that goes wrong on request, for the runner's tests: it hangs, raises a
// processor exception, resets the machine by a triple fault, or ends with a chosen status.
#include <cstdint>
#include <string_view>

#include "platform/i386/runtime_options.h"
#include "platform/runtime.h"

namespace {

bool valid_act(std::string_view act) {
  return act == "hang" || act == "exception" || act == "reset" ||
         (act.starts_with("exit-") &&
          platform::freestanding::parse_count(act.substr(5)).has_value());
}

constexpr platform::ProgramOption kOptions[] = {
    {"--act", "WHAT", "what goes wrong", valid_act, "hang, exception, reset or exit-N"},
};

}  // namespace

const platform::ProgramInfo program_info{
    .name = "misbehave",
    .summary = "goes wrong on request",
    .options = kOptions,
};

int program_main(int argc, char** argv) {
  const std::string_view act = argc == 3 ? argv[2] : "";
  if (act == "hang") asm volatile("1: jmp 1b");
  if (act == "exception") asm volatile("ud2");
  if (act == "reset") {
    // With an empty interrupt table the breakpoint cannot be delivered, nor the faults after.
    const struct [[gnu::packed]] {
      std::uint16_t limit = 0;
      std::uint32_t base = 0;
    } empty_table;
    asm volatile("lidt %0; int3" : : "m"(empty_table));
  }
  if (act.starts_with("exit-"))
    return static_cast<int>(*platform::freestanding::parse_count(act.substr(5)));
  return 0;
}
