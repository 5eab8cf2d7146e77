// The freestanding start-up shared by the 32-bit targets, and the two things a target supplies.
//
// A target's entry code sets up a stack outside .bss, calls freestanding_zero_bss, keeps what
// its loader handed over, and calls run_program with the program's command text. Its Services
// (platform::process_services) end the process in program_exit, after run_exit_processing.
#pragma once

#include <string_view>

// Clears [__bss_start, __bss_end). Runs before any C++ object exists; touches no static data.
extern "C" void freestanding_zero_bss();

namespace platform::freestanding {

// Static constructors, the command line (see command_line.h), program_main, and program exit
// with its result. A bad command line ends the run with status 2 and a message; a request for
// the usage (/?, --help) writes it to the program's output and ends with status 0.
[[noreturn]] void run_program(std::string_view command_text);

// The static destructors and atexit handlers, last registered first, then the image's
// .fini_array; each runs once, so a handler that ends the process again does not run the
// others twice.
void run_exit_processing();

// Exit status of a run that cannot go on (memory exhausted, a pure virtual call, what the
// loader handed over unusable): after "NAME: what" on the diagnostic output.
inline constexpr int kFatalStatus = 3;
[[noreturn]] void fatal(std::string_view what);

// A command text the runtime refuses (its own options): "NAME: what", then status 2, as for a
// bad program option.
[[noreturn]] void refuse_command_line(std::string_view what);

// Refuses the runtime's --frames, when the command text named it, for a program that presents
// no frames (vbeinfo), as the host programs refuse it: it would do nothing.
void refuse_frames_where_none_are_presented(bool frames_named);

// --- supplied by the target ---
// Text for the user, outside the screen the program draws on (DOS: standard error).
void write_diagnostic(std::string_view text);
// The program's own output, its standard output (DOS: handle 1).
void write_output(std::string_view text);

}  // namespace platform::freestanding
