#include "platform/vpc/dos/dos_calls.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/vpc/base/fault.h"
#include "platform/vpc/base/format.h"

namespace vpc {
namespace {

constexpr std::uint16_t kInvalidFunction = 0x0001;
constexpr std::uint16_t kFileNotFound = 0x0002;
constexpr std::uint16_t kInvalidHandle = 0x0006;
// Handles DOS opens for every program: standard input, output, error, auxiliary, printer.
constexpr std::uint16_t kStandardHandles = 5;

}  // namespace

void DosCalls::call() {
  const std::uint32_t eax = cpu_.get(CpuRegister::eax);
  const auto function = static_cast<std::uint8_t>(eax >> 8);
  switch (function) {
    case 0x4C:
      trace_.line("int21 ax=%04X", eax & 0xFFFF);
      machine_.program_exit(static_cast<std::uint8_t>(eax));
      break;  // not reached: the exit unwinds
    case 0x00: terminate(); break;
    case 0x31: stay_resident(static_cast<std::uint8_t>(eax)); break;
    case 0x40: write_handle(); break;
    default: {
      std::uint32_t a = eax;
      std::uint32_t b = cpu_.get(CpuRegister::ebx);
      const bool carry = answer(function, a, b, false);
      trace_.line("int21 ax=%04X -> cf=%d ax=%04X", eax & 0xFFFF, carry ? 1 : 0, a & 0xFFFF);
      cpu_.set(CpuRegister::eax, a);
      cpu_.set(CpuRegister::ebx, b);
      cpu_.set_flag(Engine::kCarry, carry);
      break;
    }
  }
}

void DosCalls::terminate() {
  trace_.line("dos-end status=00");
  machine_.program_exit(0);
}

void DosCalls::stay_resident(std::uint8_t status) {
  // Its memory is the host's to give back; nothing of it can stay.
  std::fprintf(output_.standard_error,
               "%s: a protected-mode program cannot stay resident (INT 21h AH=31h, INT 27h); it "
               "was ended\n",
               name_.c_str());
  std::fflush(output_.standard_error);
  trace_.line("dos-keep status=%02X", status);
  machine_.program_exit(status);
}

bool DosCalls::answer(std::uint8_t function, std::uint32_t& eax, std::uint32_t& ebx,
                      bool real_mode) {
  const auto handle = static_cast<std::uint16_t>(ebx);
  const auto set_ax = [&](std::uint16_t v) { eax = (eax & 0xFFFF0000u) | v; };
  switch (function) {
    case 0x30:  // version: 5.00, no OEM
      set_ax(0x0005);
      ebx &= 0xFFFF0000u;
      return false;
    case 0x4D:  // the last child's return code: none ran
      if (!real_mode) break;
      set_ax(0x0000);
      return false;
    case 0x3E:  // close: the standard handles are DOS's to keep
      if (!real_mode) break;
      if (handle < kStandardHandles) return false;
      set_ax(kInvalidHandle);
      return true;
    case 0x3F:  // read: standard input is empty; no other handle is open
      if (!real_mode) break;
      if (handle == 0) {
        set_ax(0);
        return false;
      }
      set_ax(kInvalidHandle);
      return true;
    case 0x42:  // seek, device information: no file is open
    case 0x44:
      if (!real_mode) break;
      set_ax(handle < kStandardHandles && function == 0x42 ? 0 : kInvalidHandle);
      return !(handle < kStandardHandles && function == 0x42);
    case 0x3C:  // create, open, delete, attributes, exec, find: this machine has no files
    case 0x3D:
    case 0x41:
    case 0x43:
    case 0x4B:
    case 0x4E:
    case 0x5B:
      if (!real_mode) break;
      set_ax(kFileNotFound);
      return true;
    default: break;
  }
  set_ax(kInvalidFunction);
  return true;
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
    cpu_.set(CpuRegister::eax, (eax & 0xFFFF0000u) | kInvalidHandle);
    cpu_.set_flag(Engine::kCarry, true);
    return;
  }
  // The buffer is DS:EDX; DOS would copy it through the host's buffer, which faults on a
  // buffer outside the segment.
  const std::uint16_t ds = static_cast<std::uint16_t>(cpu_.get(CpuRegister::ds));
  const SegmentDescriptor* d = descriptors_.find(ds);
  const bool inside = d != nullptr && (count == 0 || std::uint64_t{offset} + count - 1 <= d->limit);
  const std::span<std::byte> bytes =
      inside && count != 0 ? client_.bytes(d->base + offset, count) : std::span<std::byte>{};
  if (!inside || (count != 0 && bytes.empty())) {
    throw Fault("INT 21h AH=40h: the buffer at DS:EDX = " + hex(ds, 4) + ":" + hex(offset, 8) +
                " (" + std::to_string(count) + " bytes) is outside the program's memory");
  }
  const std::uint32_t written = put(handle, sink, bytes);
  trace_.line("int21 ax=%04X bx=%04X ecx=%08X -> cf=0 eax=%08X", eax & 0xFFFF, handle, count,
              written);
  cpu_.set(CpuRegister::eax, written);
  cpu_.set_flag(Engine::kCarry, false);
}

}  // namespace vpc

namespace vpc {

bool DosCalls::real_mode_call(std::uint8_t interrupt, platform::RealModeRegs& regs) {
  const auto function = static_cast<std::uint8_t>(regs.eax >> 8);
  if (interrupt == 0x20 || (interrupt == 0x21 && function == 0x00)) terminate();
  if (interrupt == 0x27) stay_resident(0);
  if (function == 0x31) stay_resident(static_cast<std::uint8_t>(regs.eax));
  if (function == 0x4C) {
    trace_.line("int21 ax=%04X", regs.eax & 0xFFFF);
    machine_.program_exit(static_cast<std::uint8_t>(regs.eax));
  }
  if (function != 0x40) return answer(function, regs.eax, regs.ebx, true);
  const auto handle = static_cast<std::uint16_t>(regs.ebx);
  std::FILE* sink = handle == 1   ? output_.standard_output
                    : handle == 2 ? output_.standard_error
                                  : nullptr;
  if (sink == nullptr) {
    regs.eax = (regs.eax & 0xFFFF0000u) | kInvalidHandle;
    return true;
  }
  const std::uint32_t count = regs.ecx & 0xFFFF;
  const std::uint32_t buffer = (std::uint32_t{regs.ds} << 4) + (regs.edx & 0xFFFF);
  const std::span<std::byte> bytes =
      count == 0 ? std::span<std::byte>{} : client_.bytes(buffer, count);
  if (count != 0 && bytes.empty()) {
    throw Fault("INT 21h AH=40h in real mode: the buffer at " + hex(regs.ds, 4) + ":" +
                hex(regs.edx & 0xFFFF, 4) + " (" + std::to_string(count) +
                " bytes) is outside conventional memory");
  }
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
