// INT 21h for an emulated DOS program: what its runtime calls, nothing more. 4Ch ends the
// program with AL as its status; 40h writes to standard output or standard error. Any other
// function is traced and answered as DOS answers a function it does not know: AL = 0.
// A write returns the bytes the host took, fewer than asked on a full device, as DOS does.
#pragma once

#include <cstdio>
#include <span>
#include <string>

#include "platform/services.h"
#include "platform/vpc/base/trace.h"
#include "platform/vpc/cpu/protected_mode_cpu.h"
#include "platform/vpc/host/client_memory.h"
#include "platform/vpc/host/descriptor_table.h"

namespace vpc {

struct DosOutput {
  std::FILE* standard_output = stdout;
  std::FILE* standard_error = stderr;
};

class DosCalls {
 public:
  // machine ends the program (program_exit).
  DosCalls(ProtectedModeCpu& cpu, const DescriptorTable& descriptors, ClientMemory& client,
           platform::Services& machine, Trace trace, DosOutput output)
      : cpu_(cpu),
        descriptors_(descriptors),
        client_(client),
        machine_(machine),
        trace_(trace),
        output_(output) {}

  // The function in AH; 4Ch does not return (the machine's program_exit throws).
  void call();
  // The same functions issued in real mode through DPMI 0300h, on the block's registers: a
  // buffer is DS:DX in conventional memory. Returns the carry flag.
  bool real_mode_call(platform::RealModeRegs& regs);
  // The first write that did not take all its bytes, as a message; "" when none.
  const std::string& output_failure() const { return output_failure_; }

 private:
  void write_handle();
  // Writes the bytes to handle 1 or 2 and returns how many the host took, as DOS returns
  // what it wrote. A reader gone from a pipe ends the run (OutputFailed).
  std::uint32_t put(std::uint16_t handle, std::FILE* sink, std::span<const std::byte> bytes);

  ProtectedModeCpu& cpu_;
  const DescriptorTable& descriptors_;
  ClientMemory& client_;
  platform::Services& machine_;
  Trace trace_;
  DosOutput output_;
  std::string output_failure_;
};

}  // namespace vpc
