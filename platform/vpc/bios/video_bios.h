// The video BIOS as the machine calls it: the INT 10h handler, run on the caller's registers.
#pragma once

#include "platform/vpc/cpu/cpu_state.h"

namespace vpc {

class VideoBios {
 public:
  virtual ~VideoBios() = default;
  // Buffers named by segment registers (ES:DI) are reached at their real-mode addresses.
  virtual void interrupt(CpuState& cpu) = 0;
};

}  // namespace vpc
