/*
 * Carries out the few DOS functions an emulated program calls, from protected mode on the CPU's
 * registers and from real mode on a register block. Each entry point picks the function from AH,
 * checks the handle, turns the guest's buffer address into host bytes and passes them to put,
 * which does the writing for both. A bad handle is reported to the program through carry and AX,
 * while a buffer outside its memory throws a Fault. Failed host writes are remembered in
 * output_failure_, except a closed pipe, which throws.
 */
#include "platform/vpc/dos/dos_calls.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/vpc/base/fault.h"
#include "platform/vpc/base/format.h"

namespace vpc {
namespace {

constexpr std::uint16_t kInvalidHandle = 0x0006;

}  // namespace

void DosCalls::call() {
  const std::uint32_t eax = cpu_.get(CpuRegister::eax);
  const auto function = static_cast<std::uint8_t>(eax >> 8);
  switch (function) {
    case 0x4C:
      // Traced before the exit, because program_exit does not come back.
      trace_.line("int21 ax=%04X", eax & 0xFFFF);
      machine_.program_exit(static_cast<std::uint8_t>(eax));
      break;  // not reached: the exit unwinds
    case 0x40: write_handle(); break;
    default:
      trace_.line("int21 ax=%04X -> unsupported", eax & 0xFFFF);
      // Only AL is cleared: AX = 3521h becomes 3500h. Carry stays as the program left it.
      cpu_.set(CpuRegister::eax, eax & ~0xFFu);
      break;
  }
}

void DosCalls::write_handle() {
  const std::uint32_t eax = cpu_.get(CpuRegister::eax);
  const std::uint16_t handle = static_cast<std::uint16_t>(cpu_.get(CpuRegister::ebx));
  const std::uint32_t count = cpu_.get(CpuRegister::ecx);
  const std::uint32_t offset = cpu_.get(CpuRegister::edx);
  std::FILE* sink = handle == 1   ? output_.standard_output
                    : handle == 2 ? output_.standard_error
                                  : nullptr;
  if (sink == nullptr) {
    trace_.line("int21 ax=%04X bx=%04X ecx=%08X -> cf=1 ax=%04X", eax & 0xFFFF, handle, count,
                kInvalidHandle);
    // The error code replaces AX alone; the upper half of EAX survives.
    cpu_.set(CpuRegister::eax, (eax & 0xFFFF0000u) | kInvalidHandle);
    cpu_.set_flag(ProtectedModeCpu::kCarry, true);
    return;
  }
  // The buffer is DS:EDX; DOS would copy it through the host's buffer, which faults on a
  // buffer outside the segment.
  const std::uint16_t ds = static_cast<std::uint16_t>(cpu_.get(CpuRegister::ds));
  const Descriptor* d = descriptors_.find(ds);
  // The limit is the last valid offset, so the last byte is compared: with limit FFFh, offset FF0h
  // and count 10h fit, 11h do not. The sum is 64 bits wide, or offset FFFFFFF0h with count 20h
  // would wrap to 0Fh and pass. An empty write needs only a known selector.
  const bool inside = d != nullptr && (count == 0 || std::uint64_t{offset} + count - 1 <= d->limit);
  const std::span<std::byte> bytes =
      inside && count != 0 ? client_.bytes(d->base + offset, count) : std::span<std::byte>{};
  // An empty span for a non-zero count means the client memory could not supply the range, even
  // though the descriptor allowed it.
  if (!inside || (count != 0 && bytes.empty())) {
    throw Fault("INT 21h AH=40h: the buffer at DS:EDX = " + hex(ds, 4) + ":" + hex(offset, 8) +
                " (" + std::to_string(count) + " bytes) is outside the program's memory");
  }
  const std::uint32_t written = put(handle, sink, bytes);
  trace_.line("int21 ax=%04X bx=%04X ecx=%08X -> cf=0 eax=%08X", eax & 0xFFFF, handle, count,
              written);
  // The count was taken from all of ECX, so the answer fills all of EAX.
  cpu_.set(CpuRegister::eax, written);
  cpu_.set_flag(ProtectedModeCpu::kCarry, false);
}

}  // namespace vpc

namespace vpc {

// The result is the carry flag, so false means success, and also the AL = 0 answer to an unknown
// function.
bool DosCalls::real_mode_call(platform::RealModeRegs& regs) {
  const auto function = static_cast<std::uint8_t>(regs.eax >> 8);
  if (function == 0x4C) {
    trace_.line("int21 ax=%04X", regs.eax & 0xFFFF);
    // Nothing after this runs, as program_exit throws; otherwise the check below would answer 4Ch
    // as unknown.
    machine_.program_exit(static_cast<std::uint8_t>(regs.eax));
  }
  if (function != 0x40) {
    regs.eax &= ~0xFFu;  // AL = 0: a function DOS does not know
    return false;
  }
  const auto handle = static_cast<std::uint16_t>(regs.ebx);
  std::FILE* sink = handle == 1   ? output_.standard_output
                    : handle == 2 ? output_.standard_error
                                  : nullptr;
  if (sink == nullptr) {
    regs.eax = (regs.eax & 0xFFFF0000u) | kInvalidHandle;
    return true;
  }
  const std::uint32_t count = regs.ecx & 0xFFFF;
  // Segment times 16 plus a 16-bit offset: 1234h:0010h is 12350h.
  const std::uint32_t buffer = (std::uint32_t{regs.ds} << 4) + (regs.edx & 0xFFFF);
  const std::span<std::byte> bytes =
      count == 0 ? std::span<std::byte>{} : client_.bytes(buffer, count);
  if (count != 0 && bytes.empty()) {
    throw Fault("INT 21h AH=40h in real mode: the buffer at " + hex(regs.ds, 4) + ":" +
                hex(regs.edx & 0xFFFF, 4) + " (" + std::to_string(count) +
                " bytes) is outside conventional memory");
  }
  // The count came from CX, at most FFFFh, so the written total fits AX without touching the upper
  // half.
  regs.eax = (regs.eax & 0xFFFF0000u) | put(handle, sink, bytes);
  return false;
}

// Short writes are not errors to the guest: both callers report success with the smaller count.
std::uint32_t DosCalls::put(std::uint16_t handle, std::FILE* sink,
                            std::span<const std::byte> bytes) {
  std::size_t written = 0;
  int error = 0;
  const int fd = ::fileno(sink);
  if (fd < 0) {
    // A stream of the host's own (a test's memory stream): what it takes is all it says.
    errno = 0;
    written = std::fwrite(bytes.data(), 1, bytes.size(), sink);
    // errno was cleared before the write, so a non-zero value here was set by these calls; EIO
    // stands in when they set none.
    if (std::fflush(sink) != 0 || written < bytes.size()) error = errno != 0 ? errno : EIO;
  } else {
    // Straight to the descriptor, so that the count is what the device took.
    std::fflush(sink);
    // A partial write continues from where it stopped. An interrupted one is tried again, and a
    // return of 0 counts as EIO, since retrying it could loop forever.
    while (written < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
      if (n > 0) {
        written += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        error = n < 0 ? errno : EIO;
        break;
      }
    }
  }
  if (error == 0) return static_cast<std::uint32_t>(written);
  // Resets the stream's error state, so this failure does not mark later writes to it.
  std::clearerr(sink);
  const std::string what = std::string(handle == 1 ? "standard output" : "standard error") +
                           ": a write failed: " + std::strerror(error);
  // No one reads a closed pipe again: the run ends, as a pipeline's writer does.
  if (error == EPIPE) throw OutputFailed(what);
  // The first failure is kept and later ones do not replace it. The program runs on and sees only
  // the short count.
  if (output_failure_.empty()) output_failure_ = what;
  return static_cast<std::uint32_t>(written);
}

}  // namespace vpc
