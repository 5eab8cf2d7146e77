// What compiled C++ calls into besides the C library: exit handlers for static destructors, the
// pure virtual trap, and the error paths of the standard library's headers, which would throw where
// exceptions exist and end the run here.
#include <bits/functexcept.h>

#include <array>
#include <cstddef>

#include "platform/i386/runtime.h"

namespace {

// What runs at exit, last registered first: static destructors (registered as each object
// is constructed, so they run in the reverse order of construction) and atexit handlers.
struct ExitHandler {
  void (*function)(void*);
  void* argument;
};
// Room for every static object with a destructor in the programs, with margin.
std::array<ExitHandler, 32> exit_handlers{};
std::size_t exit_handler_count = 0;

int register_exit_handler(void (*function)(void*), void* argument) {
  if (exit_handler_count == exit_handlers.size()) return -1;
  exit_handlers[exit_handler_count++] = {function, argument};
  return 0;
}

void call_plain(void* function) { reinterpret_cast<void (*)()>(function)(); }

}  // namespace

extern "C" {

// One image, so one handle for it.
void* __dso_handle = &__dso_handle;

int __cxa_atexit(void (*function)(void*), void* argument, void* /*dso*/) {
  return register_exit_handler(function, argument);
}

int atexit(void (*function)()) {
  return register_exit_handler(call_plain, reinterpret_cast<void*>(function));
}

void __cxa_pure_virtual() { platform::freestanding::fatal("pure virtual call"); }

// Destructor functions of the image (__attribute__((destructor))), if its linker script
// collects them.
using Destructor = void (*)();
[[gnu::weak]] extern const Destructor __fini_array_start[];
[[gnu::weak]] extern const Destructor __fini_array_end[];
}

namespace platform::freestanding {

void run_exit_processing() {
  while (exit_handler_count > 0) {
    const ExitHandler h = exit_handlers[--exit_handler_count];
    h.function(h.argument);
  }
  // Taken off one by one, so that a destructor ending the process does not run twice.
  static const Destructor* next = __fini_array_end;
  while (next != __fini_array_start) (*--next)();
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
