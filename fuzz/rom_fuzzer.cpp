// The fuzz input is the code of a video BIOS ROM, from offset 3 on, behind a valid header and
// with the checksum made right, so that it gets past the loader. The machine powers on (the
// ROM's init, then mode 03h) and a few INT 10h calls follow; each must end within the
// instruction budget with an answer or with a Fault naming the video BIOS, and the screen,
// looked at after the mode set and at the end, must be no larger than the device can show. A crash,
// another exception or a run that does not end is a finding; AddressSanitizer watches the emulated
// code's reach into host memory.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vpc/base/fault.h"
#include "platform/vpc/bios/rom_bios.h"
#include "platform/vpc/bios/rom_image.h"
#include "platform/vpc/config/adapter_config.h"
#include "platform/vpc/machine/virtual_pc.h"

namespace {

constexpr char kSource[] = "fuzz.rom";
// Enough for the loops of a small ROM, little enough that a hung one costs a few milliseconds
// (the real ROMs get 10 million).
constexpr std::uint64_t kBudget = 10'000;
constexpr std::uint32_t kVideoMemory = 256u << 10;  // allocated and cleared per execution
// The largest picture the device may show: a DISPI mode no larger than its video memory at a
// byte a pixel, or a VGA mode of 256 characters of 9 dots by 1024 lines.
constexpr std::uint64_t kLargestScanout = std::max<std::uint64_t>(kVideoMemory, 256 * 9 * 1024);

[[noreturn]] void finding(const std::string& what) {
  std::fprintf(stderr, "FINDING: %s\n", what.c_str());
  std::abort();
}

// Whatever the ROM wrote to the registers, the picture is bounded by the device, not by the
// host's memory.
void look_at_screen(vpc::VirtualPC& pc) {
  const vpc::BochsVga& vga = pc.bochs_vga();
  const std::uint64_t pixels =
      std::uint64_t{vga.dispi(vpc::BochsVga::kXres)} * vga.dispi(vpc::BochsVga::kYres);
  if (vga.dispi_enabled() && pixels > kVideoMemory) {
    finding("a DISPI mode of " + std::to_string(vga.dispi(vpc::BochsVga::kXres)) + "x" +
            std::to_string(vga.dispi(vpc::BochsVga::kYres)) + " over " +
            std::to_string(kVideoMemory) + " bytes of video memory");
  }
  const vpc::Image image = pc.screen();
  if (std::uint64_t{image.width} * image.height > kLargestScanout) {
    finding("a scanout of " + std::to_string(image.width) + "x" + std::to_string(image.height));
  }
  if (image.rgb.size() != std::size_t{image.width} * image.height * 3) {
    finding("the scanout's picture has " + std::to_string(image.rgb.size()) + " bytes for " +
            std::to_string(image.width) + "x" + std::to_string(image.height));
  }
}

// The calls a display layer makes: controller and mode information through the DPMI host,
// a mode set, a page flip at retrace, mode 13h and back to text. The screen is looked at
// after the mode set and at the end.
void calls(vpc::VirtualPC& pc) {
  const platform::LinearAddress buffer = pc.transfer_buffer();
  std::memcpy(pc.memory().span(buffer, 4).data(), "VBE2", 4);
  for (const std::uint16_t mode : {std::uint16_t{0}, std::uint16_t{0x101}, std::uint16_t{0x118}}) {
    platform::RealModeRegs regs{};
    regs.eax = mode == 0 ? 0x4F00 : 0x4F01;
    regs.ecx = mode;
    regs.es = static_cast<std::uint16_t>((buffer + (mode == 0 ? 0 : 0x200)) >> 4);
    regs.edi = buffer & 0x0F;
    pc.simulate_real_mode_interrupt(0x10, regs);
  }
  struct Call {
    std::uint32_t eax, ebx, ecx, edx;
  };
  for (const Call c : {Call{0x4F02, 0x4118, 0, 0}, Call{0x4F07, 0x0080, 0, 0x0300},
                       Call{0x0013, 0, 0, 0}, Call{0x0003, 0, 0, 0}}) {
    platform::Registers regs;
    regs.eax = c.eax;
    regs.ebx = c.ebx;
    regs.ecx = c.ecx;
    regs.edx = c.edx;
    pc.int10(regs);
    if (c.eax == 0x4F02) look_at_screen(pc);
  }
  look_at_screen(pc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    vpc::RomAdapter adapter{
        vpc::RomImage::from_bytes(vpc::option_rom_around({data, size}), kSource)};
    adapter.instruction_budget = kBudget;
    adapter.video_memory = kVideoMemory;
    vpc::VirtualPC pc(std::move(adapter));
    calls(pc);
  } catch (const vpc::Fault& fault) {
    // A clear error names the ROM and the run it stopped.
    const std::string_view message = fault.what();
    // FUZZ_VERBOSE=1 shows how each input ended.
    if (std::getenv("FUZZ_VERBOSE") != nullptr) {
      std::fprintf(stderr, "fault: %s\n", fault.what());
    }
    if (!message.starts_with(std::string("video BIOS ") + kSource + ": ")) {
      finding("a Fault that does not name the video BIOS: " + std::string(message));
    }
  } catch (const vpc::RomHardwareError& e) {
    // A ROM for hardware the machine lacks: as clear as a fault, and it too names the ROM.
    if (!std::string_view(e.what()).starts_with(std::string("video BIOS ") + kSource + ": ")) {
      finding("an error that does not name the video BIOS: " + std::string(e.what()));
    }
  } catch (const vpc::RomImageError& e) {
    finding(std::string("the loader refused a valid image: ") + e.what());
  } catch (const std::exception& e) {
    finding(std::string("exception escaped: ") + e.what());
  }
  return 0;
}
