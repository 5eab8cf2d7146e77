// The DPMI host's functions the services use (INT 31h, function in AX, carry set on failure),
// and the segment-register work around them. Every register a host may change is an output.
#pragma once

#include <cstdint>

#include "platform/services.h"

namespace platform::dos {

inline std::uint16_t data_selector() {
  std::uint16_t s;
  asm("movw %%ds, %0" : "=r"(s));
  return s;
}

inline std::uint16_t code_selector() {
  std::uint16_t s;
  asm("movw %%cs, %0" : "=r"(s));
  return s;
}

// The limit of a selector's segment in bytes less one, as the processor applies it.
inline std::uint32_t segment_limit(std::uint16_t selector) {
  std::uint32_t limit;
  asm("lsll %k1, %0" : "=r"(limit) : "r"(std::uint32_t{selector}) : "cc");
  return limit;
}

struct BaseResult {
  bool carry;
  LinearAddress base;
};

// 0006h: the linear base address of a selector's segment, in CX:DX.
inline BaseResult get_segment_base(std::uint16_t selector) {
  std::uint32_t eax = 0x0006, ebx = selector, ecx, edx;
  bool carry;
  asm volatile("int $0x31" : "=@ccc"(carry), "+a"(eax), "+b"(ebx), "=c"(ecx), "=d"(edx));
  return {carry, (ecx & 0xFFFFu) << 16 | (edx & 0xFFFFu)};
}

// 0008h: a selector's segment limit, CX:DX. Above 1 MiB the host makes the segment page
// granular, so the low 12 bits of such a limit must be set.
inline bool set_segment_limit(std::uint16_t selector, std::uint32_t limit) {
  std::uint32_t eax = 0x0008, ebx = selector, ecx = limit >> 16, edx = limit & 0xFFFFu;
  bool carry;
  asm volatile("int $0x31" : "=@ccc"(carry), "+a"(eax), "+b"(ebx), "+c"(ecx), "+d"(edx));
  return carry;
}

// A segment register keeps the descriptor it was loaded with until it is loaded again: after
// a limit change, load DS, ES, SS (all the data selector) and CS once more.
inline void reload_segment_registers() {
  asm volatile(
      "movw %%ds, %%ax\n\t"
      "movw %%ax, %%ds\n\t"
      "movw %%ax, %%es\n\t"
      "movw %%ax, %%ss\n\t"
      "pushl %%cs\n\t"
      "pushl $1f\n\t"
      "lret\n"
      "1:"
      :
      :
      : "eax", "memory");
}

// 0300h: simulate a real-mode interrupt, BL = interrupt, BH = 0 (flags), CX = 0 (no stack
// words), ES:EDI = the block; ES is the data selector throughout the run.
inline bool simulate_real_mode_interrupt(std::uint8_t interrupt, RealModeRegs& regs) {
  std::uint32_t eax = 0x0300, ebx = interrupt, ecx = 0;
  RealModeRegs* edi = &regs;
  bool carry;
  asm volatile("int $0x31"
               : "=@ccc"(carry), "+a"(eax), "+b"(ebx), "+c"(ecx), "+D"(edi)
               :
               : "memory");
  return carry;
}

// 0800h: map BX:CX = physical address, SI:DI = size; BX:CX = linear address.
inline PhysicalMapping map_physical_address(PhysicalAddress physical, std::uint32_t size) {
  std::uint32_t eax = 0x0800, ebx = physical >> 16, ecx = physical & 0xFFFFu, esi = size >> 16,
                edi = size & 0xFFFFu;
  bool carry;
  asm volatile("int $0x31" : "=@ccc"(carry), "+a"(eax), "+b"(ebx), "+c"(ecx), "+S"(esi), "+D"(edi));
  return {carry, (ebx & 0xFFFFu) << 16 | (ecx & 0xFFFFu)};
}

// 0801h: free the mapping at BX:CX.
inline bool free_physical_address(LinearAddress linear) {
  std::uint32_t eax = 0x0801, ebx = linear >> 16, ecx = linear & 0xFFFFu;
  bool carry;
  asm volatile("int $0x31" : "=@ccc"(carry), "+a"(eax), "+b"(ebx), "+c"(ecx) : : "memory");
  return carry;
}

}  // namespace platform::dos
