// Input status 1 (3DAh): the display-enable and vertical-retrace bits change from read to read,
// so a program that polls them sees retraces come and go, however fast it polls.
#pragma once

#include <cstdint>

#include "platform/vpc/devices/vga/registers.h"

namespace vpc::vga {

class InputStatus1 {
 public:
  std::uint8_t read() {
    value_ ^= kDisplayInactive | kVerticalRetrace;
    return value_;
  }

 private:
  std::uint8_t value_ = 0;
};

}  // namespace vpc::vga
