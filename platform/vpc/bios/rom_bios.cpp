#include "platform/vpc/bios/rom_bios.h"

#include <algorithm>
#include <cstring>

#include "platform/vpc/base/fault.h"
#include "platform/vpc/base/format.h"

namespace vpc {
namespace {

// What the system BIOS leaves in F000h for the ROM: an IRET for every vector it does not
// take over, a HLT the init returns to, and the "INT 10h; HLT" each call runs.
constexpr std::uint16_t kBiosSegment = 0xF000;
constexpr std::uint16_t kIretOffset = 0xFF53;
constexpr std::uint16_t kInitReturnOffset = 0xFF00;
constexpr std::uint16_t kInt10StubOffset = 0xFF10;
constexpr std::uint8_t kIret = 0xCF;
constexpr std::uint8_t kHlt = 0xF4;
constexpr std::uint8_t kInt = 0xCD;

// The ROM's stack, below the extended BIOS data area.
constexpr std::uint16_t kStackSegment = 0x8000;
constexpr std::uint16_t kStackTop = 0xFFF0;

// BIOS data area: equipment (80 x 25 colour, a diskette), 640 KiB of base memory, and a
// 1 KiB extended BIOS data area at 9FC00h.
constexpr std::uint32_t kBdaEquipment = 0x410;
constexpr std::uint32_t kBdaBaseMemory = 0x413;
constexpr std::uint32_t kBdaEbdaSegment = 0x40E;
constexpr std::uint16_t kEbdaSegment = 0x9FC0;

constexpr platform::PhysicalAddress linear(std::uint16_t segment, std::uint16_t offset) {
  return (platform::PhysicalAddress{segment} << 4) + offset;
}

std::string far_address(std::uint16_t segment, std::uint16_t offset) {
  return hex(segment, 4) + ":" + hex(offset, 4);
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      out += "\\x" + hex(byte, 2);
    }
  }
  return out + "\"";
}

// Ports of hardware only QEMU's machines have, which the ROMs of its RAM frame buffer program:
// on the virtual PC nothing answers there, and such a ROM would wait for ever.
struct MissingDevice {
  std::uint16_t first;
  std::uint16_t last;
  const char* name;
};
constexpr MissingDevice kMissingDevices[] = {
    {0x510, 0x51B,
     "QEMU's firmware configuration device at ports 510h-51Bh (the set-up of a RAM frame "
     "buffer, ramfb)"},
};

const MissingDevice* missing_device(std::uint16_t port) {
  for (const MissingDevice& d : kMissingDevices) {
    if (port >= d.first && port <= d.last) return &d;
  }
  return nullptr;
}

}  // namespace

RomVideoBios::RomVideoBios(const RomImage& image, PhysicalMemory& memory, IoBus& io,
                           std::function<void()> wait_for_retrace, RomBiosSetup setup)
    : source_(image.source()),
      rom_size_(static_cast<std::uint32_t>(image.bytes().size())),
      memory_(memory),
      io_(io),
      wait_for_retrace_(std::move(wait_for_retrace)),
      setup_(std::move(setup)) {
  Trace& trace = setup_.hardware_trace;
  cpu_ = std::make_unique<RealModeCpu>(
      [this, &trace](std::uint16_t port, PortWidth width) {
        if (const MissingDevice* missing = missing_device(port)) stop_for(missing->name);
        const std::uint32_t value = io_.in(port, width);
        if (trace.enabled()) {
          trace.line("hw-in port=%04X -> value=%0*X", port, static_cast<int>(width * 2), value);
        }
        return value;
      },
      [this, &trace](std::uint16_t port, std::uint32_t value, PortWidth width) {
        if (trace.enabled()) {
          trace.line("hw-out port=%04X value=%0*X", port, static_cast<int>(width * 2), value);
        }
        if (const MissingDevice* missing = missing_device(port)) stop_for(missing->name);
        io_.out(port, value, width);
      });
  if (trace.enabled()) {
    io_.on_debug_line([&trace](std::uint16_t port, std::string_view text, bool cut) {
      // A line cut at the bus's limit says so; its rest is the next line.
      trace.line("rom-debug port=%03X %s%s", port, quoted(text).c_str(), cut ? " cut" : "");
    });
  }
  listening_ = memory_.listen(*cpu_);

  const auto ram = memory_.conventional();
  std::memcpy(ram.data() + kRomBase, image.bytes().data(), rom_size_);
  power_on();
}

RomVideoBios::~RomVideoBios() = default;

void RomVideoBios::power_on() {
  for (std::uint32_t vector = 0; vector < 256; ++vector) {
    memory_.write16(vector * 4, kIretOffset);
    memory_.write16(vector * 4 + 2, kBiosSegment);
  }
  memory_.write8(linear(kBiosSegment, kIretOffset), kIret);
  memory_.write8(linear(kBiosSegment, kInitReturnOffset), kHlt);
  memory_.write8(linear(kBiosSegment, kInt10StubOffset), kInt);
  memory_.write8(linear(kBiosSegment, kInt10StubOffset + 1), 0x10);
  memory_.write8(linear(kBiosSegment, kInt10StubOffset + 2), kHlt);

  memory_.write16(kBdaEquipment, 0x0021);
  memory_.write16(kBdaBaseMemory, 640);
  memory_.write16(kBdaEbdaSegment, kEbdaSegment);
  memory_.write8(linear(kEbdaSegment, 0), 1);

  // The init is far-called, so it returns to the HLT.
  X86Registers regs;
  regs.eax = setup_.pci_address;
  regs.ss = kStackSegment;
  regs.esp = kStackTop - 4;
  memory_.write16(linear(kStackSegment, kStackTop - 4), kInitReturnOffset);
  memory_.write16(linear(kStackSegment, kStackTop - 2), kBiosSegment);
  regs.cs = static_cast<std::uint16_t>(kRomBase >> 4);
  regs.ip = 0x0003;
  run(regs, linear(kBiosSegment, kInitReturnOffset), "initialisation (C000:0003)");
  if (setup_.require_int10_handler && memory_.read16(0x10 * 4) == kIretOffset &&
      memory_.read16(0x10 * 4 + 2) == kBiosSegment) {
    throw RomHardwareError("video BIOS " + source_ +
                           ": initialisation (C000:0003): the ROM set no INT 10h handler: it "
                           "found none of the hardware it drives on the virtual PC");
  }
  // The shadowed ROM is writable only while it initialises.
  cpu_->write_protect(kRomBase, rom_size_);

  CpuState text_mode;
  text_mode.eax = 0x0003;
  interrupt(text_mode);
}

void RomVideoBios::interrupt(CpuState& cpu) {
  if (cpu.ax() == 0x4F07 && cpu.bl() == 0x80) wait_for_retrace_();

  X86Registers regs;
  copy_registers(cpu, regs);
  regs.eflags = cpu.flags;
  regs.ss = kStackSegment;
  regs.esp = kStackTop;
  regs.cs = kBiosSegment;
  regs.ip = kInt10StubOffset;
  run(regs, linear(kBiosSegment, kInt10StubOffset + 2), "INT 10h AX=" + hex(cpu.ax(), 4) + "h");

  copy_registers(regs, cpu);
  cpu.flags = static_cast<std::uint16_t>(regs.eflags);
}

void RomVideoBios::stop_for(const char* device) {
  if (missing_hardware_.empty()) missing_hardware_ = device;
  cpu_->stop(std::string("an access to ") + device);
}

void RomVideoBios::run(X86Registers& regs, platform::PhysicalAddress halt,
                       const std::string& what) {
  const std::string entry = far_address(regs.cs, regs.ip);
  const std::uint16_t ax = platform::low_word(regs.eax);
  std::uint64_t executed = 0;
  missing_hardware_.clear();
  try {
    executed = cpu_->run(regs, setup_.instruction_budget);
  } catch (const Fault& fault) {
    io_.flush_debug();
    if (!missing_hardware_.empty()) {
      throw RomHardwareError("video BIOS " + source_ + ": " + what + ": the ROM programs " +
                             missing_hardware_ + "; the virtual PC does not model it");
    }
    throw Fault("video BIOS " + source_ + ": " + what + ": " + fault.what());
  }
  io_.flush_debug();
  instructions_ += executed;
  setup_.hardware_trace.line("rom-run entry=%s ax=%04X -> instructions=%llu", entry.c_str(), ax,
                             static_cast<unsigned long long>(executed));
  // Only the HLT placed for this run ends it well; one of the ROM's own means it stopped.
  if (linear(regs.cs, regs.ip) != halt + 1) {
    throw Fault("video BIOS " + source_ + ": " + what + ": halted at " +
                far_address(regs.cs, static_cast<std::uint16_t>(regs.ip - 1)) +
                " instead of returning");
  }
}

}  // namespace vpc
