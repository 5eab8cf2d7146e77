// The DPMI host following the physical address space for an emulated program: the linear
// pages of the VGA window, which the host backs with what answers there physically, and the
// 0800h mappings of whatever moved reach what answers now; then the processor is given the
// pages the segments reach. Told by PhysicalMemory after each change is made whole.
#pragma once

#include <cstdint>
#include <span>

#include "platform/vpc/bus/memory_listener.h"
#include "platform/vpc/host/client_memory.h"
#include "platform/vpc/host/dpmi_calls.h"

namespace vpc {

class HostMemoryListener final : public MemoryListener {
 public:
  HostMemoryListener(ClientMemory& client, DpmiCalls& dpmi) : client_(client), dpmi_(dpmi) {}

  void unmap(platform::PhysicalAddress base, std::uint64_t size) override;
  void map(platform::PhysicalAddress base, std::span<std::byte> memory, bool writable) override;
  void committed() override;

 private:
  ClientMemory& client_;
  DpmiCalls& dpmi_;
  std::uint64_t moved_first_ = 0, moved_end_ = 0;  // unmapped since the last commit
};

}  // namespace vpc
