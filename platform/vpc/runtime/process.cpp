// The process's services: set by the runtime's start-up before the program runs.
#include "platform/vpc/runtime/process.h"

#include <stdexcept>

#include "platform/runtime.h"

namespace vpc {
namespace {
platform::Services* the_services = nullptr;
}

void set_process_services(platform::Services* services) { the_services = services; }

}  // namespace vpc

platform::Services& platform::process_services() {
  if (vpc::the_services == nullptr) throw std::logic_error("the runtime has not started a machine");
  return *vpc::the_services;
}
