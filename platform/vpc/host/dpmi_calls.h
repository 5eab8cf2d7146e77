// INT 31h for an emulated protected-mode program: the DPMI 0.9 functions its runtime uses
// (descriptors, DOS memory, real-mode interrupts, physical mappings, the version), each
// refused where a DPMI host would refuse it, with the host's error code in AX and the carry
// set. Any other function returns AX = 8001h (unsupported) with the carry set. One trace line
// per call.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/services.h"
#include "platform/vpc/base/trace.h"
#include "platform/vpc/bus/page_memory.h"
#include "platform/vpc/bus/physical_memory.h"
#include "platform/vpc/cpu/engine.h"
#include "platform/vpc/host/client_memory.h"
#include "platform/vpc/host/descriptor_table.h"
#include "platform/vpc/host/dpmi_grants.h"

namespace vpc {

// Conventional memory the host hands out through function 0100h, in paragraphs.
struct DosMemoryPool {
  std::uint16_t first_segment;
  std::uint16_t end_segment;
};

class DpmiCalls {
 public:
  // machine answers 0300h, 0800h and 0801h; memory is the physical memory behind mappings.
  DpmiCalls(Engine& cpu, DescriptorTable& descriptors, ClientMemory& client, PhysicalMemory& memory,
            platform::Services& machine, const DpmiGrants& grants, DosMemoryPool pool, Trace trace);

  // The function in AX, the registers as the program left them; results in its registers.
  void call();

  // Real-mode DOS (INT 20h, 21h and 27h through 0300h); without it the host refuses those
  // interrupts as the machine's other missing ones. Returns the carry flag DOS returned.
  void set_real_mode_dos(std::function<bool(std::uint8_t, platform::RealModeRegs&)> dos) {
    real_mode_dos_ = std::move(dos);
  }

  // After the descriptors change: the processor reaches what the segments now cover, and the
  // segment registers holding a changed selector are loaded again, as on the return from the
  // host.
  void descriptors_changed(std::optional<std::uint16_t> selector = std::nullopt);

  // What answers at physical [physical, physical + size) moved (the VGA window, by a bank
  // switch or a mode set): the 0800h mappings of it reach what answers there now.
  void physical_memory_moved(platform::PhysicalAddress physical, std::uint32_t size);

 private:
  std::uint32_t reg(CpuRegister r) const { return cpu_.get(r); }
  std::uint16_t reg16(CpuRegister r) const { return static_cast<std::uint16_t>(cpu_.get(r)); }
  void set16(CpuRegister r, std::uint16_t value);
  void succeed();
  void refuse(std::uint16_t error);

  void allocate_descriptors();
  void free_descriptor();
  void segment_base();
  void set_segment_base();
  void set_segment_limit();
  void set_access_rights();
  void allocate_memory();
  void free_memory();
  // Whether selector is the program's CS or SS, which the return from the host loads.
  bool code_or_stack(std::uint16_t selector) const;
  void allocate_dos_memory();
  void free_dos_memory();
  void simulate_real_mode_interrupt();
  void version();
  void map_physical();
  void free_physical();
  void unsupported(std::uint16_t function);

  struct DosBlock {
    std::uint16_t segment;
    std::uint16_t paragraphs;
    std::uint16_t selector;
  };
  std::uint16_t largest_dos_block() const;

  Engine& cpu_;
  DescriptorTable& descriptors_;
  ClientMemory& client_;
  PhysicalMemory& memory_;
  platform::Services& machine_;
  DpmiGrants grants_;
  DosMemoryPool pool_;
  Trace trace_;
  std::function<bool(std::uint8_t, platform::RealModeRegs&)> real_mode_dos_;
  std::vector<DosBlock> dos_blocks_;  // by segment
  struct Mapping {
    std::uint32_t linear;
    std::uint32_t size;  // whole pages
    platform::PhysicalAddress physical;
  };
  // The client's backings of the mapping: the pages physical memory answers at, runs of them
  // as one piece.
  void back_mapping(const Mapping& m);
  std::vector<Mapping> mappings_;  // made by 0800h
  // 0501h's blocks, each at its own place above the program's block; the handle is the place.
  struct MemoryBlock {
    std::uint32_t linear;
    PageMemory memory;
  };
  std::vector<MemoryBlock> memory_blocks_;
};

}  // namespace vpc
