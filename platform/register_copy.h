// Copies between register blocks that name the general registers alike: the reflected
// interrupt's platform::Registers, the real-mode call's platform::RealModeRegs and a
// machine's own processor state.
#pragma once

namespace platform {

template <class From, class To>
void copy_general_registers(const From& from, To& to) {
  to.eax = from.eax;
  to.ebx = from.ebx;
  to.ecx = from.ecx;
  to.edx = from.edx;
  to.esi = from.esi;
  to.edi = from.edi;
  to.ebp = from.ebp;
}

}  // namespace platform
