// The DPMI host's side of memory: the program's data segment and its limit (flat access),
// the linear address space, and physical address mappings (functions 0800h and 0801h).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/services.h"
#include "platform/vpc/bus/physical_memory.h"
#include "platform/vpc/host/dpmi_grants.h"

namespace vpc {

class DpmiHost {
 public:
  // Above conventional memory, so flat addresses of conventional memory wrap modulo 2^32 as
  // they do under a real host.
  static constexpr platform::LinearAddress kDataSegmentBase = 0x10000000;
  // Where the host places physical mappings in the linear address space: from kFirstMapping
  // up to kMappingsEnd, below the last 64 KiB, where the host of an emulated program keeps its
  // own descriptor table and entry code.
  static constexpr platform::LinearAddress kFirstMapping = 0x40000000;
  static constexpr std::uint64_t kMappingsEnd = 0xFFFF0000;
  static constexpr std::uint32_t kPageSize = 0x1000;

  struct Mapping {
    platform::LinearAddress linear;
    platform::PhysicalAddress physical;
    std::uint32_t size;
  };

  DpmiHost(PhysicalMemory& memory, const DpmiGrants& grants);

  const DpmiGrants& grants() const { return grants_; }

  int flat_access_on();
  void flat_access_off() { flat_access_ = false; }
  bool flat_access() const { return flat_access_; }

  platform::PhysicalMapping map_physical(platform::PhysicalAddress physical, std::uint32_t size);
  bool free_physical(platform::LinearAddress linear);  // carry
  const std::vector<Mapping>& mappings() const { return mappings_; }

  // Checked access: the range must be reachable (flat access on) and wholly mapped.
  std::span<std::byte> flat_memory(platform::FlatAddress address, std::uint32_t size);
  std::span<std::byte> linear_memory(platform::LinearAddress address, std::uint32_t size);

 private:
  PhysicalMemory& memory_;
  DpmiGrants grants_;
  bool flat_access_ = false;
  std::vector<Mapping> mappings_;
  platform::LinearAddress next_linear_ = kFirstMapping;
};

}  // namespace vpc
