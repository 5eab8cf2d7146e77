// The target-neutral part of the start-up: .bss, static constructors, the command line, the
// program's entry point and exit.
#include <algorithm>
#include <array>
#include <cstddef>

#include "platform/i386/command_line.h"
#include "platform/i386/runtime.h"
#include "platform/i386/text_appender.h"
#include "platform/runtime.h"

// Set by the target's linker script.
extern "C" {
extern std::byte __bss_start[];
extern std::byte __bss_end[];
using Constructor = void (*)();
extern const Constructor __init_array_start[];
extern const Constructor __init_array_end[];
}

extern "C" void freestanding_zero_bss() {
  std::byte* p = __bss_start;
  std::size_t count = static_cast<std::size_t>(__bss_end - __bss_start);
  asm volatile("rep stosb" : "+D"(p), "+c"(count) : "a"(0) : "memory");
}

namespace platform::freestanding {

namespace {

// Services::program_exit never returns, but a call through the vtable does not say so.
[[noreturn]] void exit_with(int status) {
  process_services().program_exit(status);
  __builtin_unreachable();
}

// Static: too large for a small stack, and alive while program_main holds its argv.
CommandLine command_line;

void run_constructors() {
  for (const Constructor* c = __init_array_start; c != __init_array_end; ++c) (*c)();
}

// "NAME: text" and a new line, in one write.
void write_named(std::string_view text) {
  std::array<char, 256> line{};
  TextAppender out(std::span<char>(line.data(), line.size() - 1));  // room for the new line
  out << program_info.name << ": " << text;
  std::size_t n = out.size();
  line[n++] = '\n';
  write_diagnostic({line.data(), n});
}

}  // namespace

void run_program(std::string_view command_text) {
  run_constructors();
  if (!command_line.parse(command_text, program_info)) refuse_command_line(command_line.error());
  if (command_line.help()) {
    static std::array<char, 1024> text;
    write_output(usage(program_info, text));
    exit_with(0);
  }
  exit_with(program_main(command_line.argc(), command_line.argv()));
}

void refuse_command_line(std::string_view what) {
  write_named(what);
  exit_with(2);
}

void refuse_frames_where_none_are_presented(bool frames_named) {
  if (!frames_named || program_info.presents_frames) return;
  std::array<char, 128> text{};
  TextAppender out(text);
  out << "--frames: " << program_info.name << " presents no frames";
  refuse_command_line(out.text());
}

void fatal(std::string_view what) {
  write_named(what);
  exit_with(kFatalStatus);
}

}  // namespace platform::freestanding
