// DOS for an emulated DOS program: what its runtime and a DOS stub call, each answered or
// refused with DOS's own error; nothing a program could take for done when it was not. 4Ch
// ends the program with AL as its status, 00h (and INT 20h) with 0; 31h (and INT 27h), which
// a protected-mode program cannot do, ends it with a message; 40h writes to standard output
// or standard error, returning the bytes the host took (fewer on a full device, as DOS
// does); 30h gives DOS 5.00. Through DPMI 0300h also 4Dh (no child ran: 0), and the handle
// and file calls, refused as on a machine without files. Any other function: carry set,
// AX = 0001h (invalid function).
#pragma once

#include <cstdio>
#include <span>
#include <string>

#include "platform/services.h"
#include "platform/vpc/base/trace.h"
#include "platform/vpc/cpu/engine.h"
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
  DosCalls(Engine& cpu, const DescriptorTable& descriptors, ClientMemory& client,
           platform::Services& machine, Trace trace, DosOutput output, std::string name)
      : name_(std::move(name)),
        cpu_(cpu),
        descriptors_(descriptors),
        client_(client),
        machine_(machine),
        trace_(trace),
        output_(output) {}

  // The function in AH; the ends do not return (the machine's program_exit throws).
  void call();
  // INT 20h and INT 27h from protected mode; neither returns (program_exit throws).
  void terminate();
  void stay_resident(std::uint8_t status);
  // The same issued in real mode through DPMI 0300h (INT 20h, 21h or 27h), on the block's
  // registers: a buffer is DS:DX in conventional memory. Returns the carry flag.
  bool real_mode_call(std::uint8_t interrupt, platform::RealModeRegs& regs);
  // The first write that did not take all its bytes, as a message; "" when none.
  const std::string& output_failure() const { return output_failure_; }

 private:
  void write_handle();
  // Writes the bytes to handle 1 or 2 and returns how many the host took, as DOS returns
  // what it wrote. A reader gone from a pipe ends the run (OutputFailed).
  std::uint32_t put(std::uint16_t handle, std::FILE* sink, std::span<const std::byte> bytes);

  // The answer to a function other than the ends and 40h, on AX (and BX, DX where it gives
  // them); the carry flag.
  bool answer(std::uint8_t function, std::uint32_t& eax, std::uint32_t& ebx, bool real_mode);

  std::string name_;
  Engine& cpu_;
  const DescriptorTable& descriptors_;
  ClientMemory& client_;
  platform::Services& machine_;
  Trace trace_;
  DosOutput output_;
  std::string output_failure_;
};

}  // namespace vpc
