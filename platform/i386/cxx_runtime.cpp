// What compiled C++ calls into besides the C library: atexit for static destructors, the pure
// virtual trap, and the error paths of the standard library's headers, which would throw where
// exceptions exist and end the run here.
#include <bits/functexcept.h>

#include <array>
#include <cstddef>

#include "platform/i386/runtime.h"

namespace {

using ExitHandler = void (*)();
// Room for every static object with a destructor in the programs, with margin.
std::array<ExitHandler, 32> exit_handlers{};
std::size_t exit_handler_count = 0;

}  // namespace

extern "C" int atexit(ExitHandler handler) {
  if (exit_handler_count == exit_handlers.size()) return -1;
  exit_handlers[exit_handler_count++] = handler;
  return 0;
}

extern "C" void __cxa_pure_virtual() { platform::freestanding::fatal("pure virtual call"); }

namespace platform::freestanding {

void run_exit_processing() {
  while (exit_handler_count > 0) exit_handlers[--exit_handler_count]();
}

}  // namespace platform::freestanding

namespace std {

void __throw_bad_alloc() { platform::freestanding::fatal("out of memory"); }
void __throw_bad_array_new_length() { platform::freestanding::fatal("array too long"); }
void __throw_length_error(const char* what) { platform::freestanding::fatal(what); }
void __throw_logic_error(const char* what) { platform::freestanding::fatal(what); }
void __throw_out_of_range(const char* what) { platform::freestanding::fatal(what); }
// The format's arguments are not expanded: the message names the check that failed.
void __throw_out_of_range_fmt(const char* what, ...) { platform::freestanding::fatal(what); }
void __throw_invalid_argument(const char* what) { platform::freestanding::fatal(what); }
void __throw_bad_function_call() { platform::freestanding::fatal("bad function call"); }
void __throw_bad_optional_access() { platform::freestanding::fatal("bad optional access"); }

}  // namespace std
