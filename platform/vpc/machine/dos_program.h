// A DOS executable run on the virtual PC instruction by instruction: loaded into a block of
// extended memory, handed over as its stub hands over, and answered as a DOS machine with a
// DPMI host answers it. See README.md in this folder for the memory layout and the handover.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/vpc/bus/page_memory.h"
#include "platform/vpc/dos/dos_calls.h"
#include "platform/vpc/dos/executable.h"
#include "platform/vpc/host/client_memory.h"
#include "platform/vpc/host/descriptor_table.h"
#include "platform/vpc/host/dpmi_calls.h"
#include "platform/vpc/host/dpmi_host.h"
#include "platform/vpc/host/host_memory_listener.h"
#include "platform/vpc/machine/program_cpu.h"
#include "platform/vpc/machine/virtual_pc.h"

namespace vpc {

struct DosLayout {
  static constexpr std::uint16_t kPspSegment = 0x0100;
  static constexpr std::uint32_t kStubInfo = 0x1100;
  static constexpr std::uint16_t kTransferSegment = 0x0160;
  static constexpr std::uint16_t kTransferSize = 0x4000;
  // Conventional memory for function 0100h, up to the video BIOS's stack at 8000:0000.
  static constexpr std::uint16_t kDosPoolSegment = 0x0560;
  static constexpr std::uint16_t kDosPoolEnd = 0x8000;
  // The program's block, where the native runtime's data segment starts too.
  static constexpr std::uint32_t kBlockBase = 0x10000000;
  // The host's descriptor table and entry code, out of the way of everything else: above
  // what physical mappings reach.
  static constexpr std::uint32_t kSystemBase = 0xFFFF0000;
  static_assert(kSystemBase >= DpmiHost::kMappingsEnd);
  // The stub hands over on its own stack, SS:0760h, SS its real-mode stack segment, which is
  // the transfer buffer's (both are its own load segment).
  static constexpr std::uint32_t kStubStackPointer = 0x760;
  // The stub's block: the image, at least 10001h bytes, in whole 64 KiB; it reads no stack
  // size (the stub-info block's minstack is never looked at).
  static constexpr std::uint32_t kMinimumBlock = 0x10001;
};

class DosProgram {
 public:
  // Loads the executable into the machine's memory and sets up the processor; tail is the
  // command tail (command_tail()).
  DosProgram(VirtualPC& machine, const DosExecutable& exe, const std::string& tail,
             DosOutput output = {}, CpuEngine engine = CpuEngine::automatic);
  ~DosProgram();

  // Runs until the program ends (ProgramEnded) or faults (Fault, naming the file, EIP and the
  // address), or its standard output or error failed (OutputFailed, naming the file: at once
  // for a closed pipe, at its end for a write that went short). budget 0: no limit on
  // instructions.
  [[noreturn]] void run(std::uint64_t budget = 0);
  // Runs until the machine has counted this many keyboard polls (the benchmark's frames), or
  // the program ends or faults as in run().
  void run_until_poll(std::uint64_t poll);

  std::uint32_t block_size() const { return static_cast<std::uint32_t>(block_.size()); }
  // Whether the program's code runs on KVM.
  bool on_kvm() const { return cpu_->on_kvm(); }

 private:
  // A fault of the run names the executable.
  template <typename Run>
  void naming_faults(Run run);
  // Runs until an exit the machine does not answer itself: stopped, or a Fault once more
  // than budget instructions have run (0: no limit).
  void run_to_stop(std::uint64_t budget);
  void interrupt(std::uint8_t vector);
  void reflect_int10();
  void reflect_int16();
  std::uint32_t port_in(std::uint16_t port, PortWidth width);
  void port_out(std::uint16_t port, std::uint32_t value, PortWidth width);
  std::uint64_t watched_read(std::uint32_t offset, unsigned size);
  void watched_write(std::uint32_t offset, unsigned size, std::uint64_t value);
  void build_memory();
  void load(const DosExecutable& exe);
  void write_psp(const std::string& tail);
  void write_stub_info(const DosExecutable& exe);
  void write_entry_code(std::uint32_t entry);

  VirtualPC& machine_;
  std::string name_;
  PageMemory block_;
  PageMemory entry_page_;
  std::unique_ptr<ProgramCpu> cpu_;
  DescriptorTable descriptors_;
  std::unique_ptr<ClientMemory> client_;
  std::unique_ptr<DpmiCalls> dpmi_;
  std::unique_ptr<DosCalls> dos_;
  std::unique_ptr<HostMemoryListener> memory_listener_;
  PhysicalMemory::Listening listening_;
  std::uint64_t stop_at_poll_ = 0;  // 0: none
  std::uint16_t code_ = 0, data_ = 0, stub_info_ = 0, stack_ = 0, psp_ = 0, transfer_ = 0;
};

}  // namespace vpc
