#include "platform/vpc/bios/profile_bios.h"

#include <algorithm>
#include <cstring>

#include "platform/vbe_blocks.h"

namespace vpc {
namespace {

constexpr std::uint16_t kVbeSuccess = 0x004F;
constexpr std::uint16_t kVbeFailed = 0x014F;
constexpr std::uint32_t kBdaVideoMode = 0x449;
constexpr std::uint16_t kLinearFrameBufferBit = 0x4000;
constexpr std::uint16_t kKeepMemoryBit = 0x8000;
constexpr std::uint16_t kAttributeLinear = 0x0080;

std::uint32_t far_pointer(std::uint16_t segment, std::uint32_t offset) {
  return (std::uint32_t{segment} << 16) | (offset & 0xFFFF);
}

}  // namespace

ProfileVideoBios::ProfileVideoBios(const std::optional<VbeProfile>& vbe, ProfileAdapter& adapter,
                                   PhysicalMemory& memory, std::function<void()> wait_for_retrace)
    : vbe_(vbe),
      adapter_(adapter),
      memory_(memory),
      wait_for_retrace_(std::move(wait_for_retrace)) {}

void ProfileVideoBios::interrupt(CpuState& cpu) {
  switch (cpu.ah()) {
    case 0x00: set_vga_mode(cpu.al() & 0x7F); break;
    case 0x0F:
      cpu.set_ax(static_cast<std::uint16_t>(((current_mode_ == 0x13 ? 40 : 80) << 8) |
                                            (current_mode_ & 0xFF)));
      cpu.ebx &= 0xFFFF00FF;  // active page 0
      break;
    case 0x4F:
      // A BIOS without VBE does not know function 4Fh and leaves AX as it was.
      if (vbe_) vbe(cpu);
      break;
    default: break;  // other services of a VGA BIOS are not modelled; registers unchanged
  }
}

bool ProfileVideoBios::set_vga_mode(std::uint8_t mode) {
  if (mode == 0x13) {
    adapter_.set_vga_256_mode();
  } else if (mode == 0x03) {
    adapter_.set_text_mode();
  } else {
    return false;  // only the two modes the display layer uses are modelled
  }
  current_mode_ = mode;
  memory_.write8(kBdaVideoMode, mode);
  return true;
}

const ModeProfile* ProfileVideoBios::find_mode(std::uint16_t number) const {
  const auto& modes = vbe_->modes;
  const auto it = std::find_if(modes.begin(), modes.end(),
                               [number](const ModeProfile& m) { return m.number == number; });
  return it == modes.end() ? nullptr : &*it;
}

void ProfileVideoBios::vbe(CpuState& cpu) {
  const std::uint16_t status = [&] {
    switch (cpu.al()) {
      case 0x00: return controller_info(cpu);
      case 0x01: return mode_info(cpu);
      case 0x02: return set_vbe_mode(cpu);
      case 0x03: cpu.set_bx(current_mode_); return kVbeSuccess;
      case 0x07: return display_start(cpu);
      default: return kVbeFailed;
    }
  }();
  cpu.set_ax(status);
}

std::uint16_t ProfileVideoBios::controller_info(CpuState& cpu) {
  const VbeProfile& vbe = *vbe_;
  platform::VbeInfoBlock block{};
  std::memcpy(block.VbeSignature, "VESA", 4);
  block.VbeVersion = vbe.version;
  // The adapter's memory is capped (VirtualPC::kMaxVideoMemory): reporting more than it holds
  // would send the program past the end of its frame buffer.
  const std::size_t units = adapter_.video_memory().size() / 65536;
  block.TotalMemory = static_cast<std::uint16_t>(std::min<std::size_t>(vbe.total_memory, units));
  block.Capabilities = 0;  // 6-bit DAC, VGA compatible

  // The mode list goes into the Reserved area and the OEM string into OemData, as a VBE 2.0
  // BIOS does when asked with "VBE2"; the far pointers name the caller's own buffer.
  const std::uint32_t offset = platform::low_word(cpu.edi);
  const std::size_t list_room = sizeof block.Reserved / 2 - 1;
  const std::size_t listed = std::min(vbe.modes.size(), list_room);
  for (std::size_t i = 0; i < listed; ++i) {
    const std::uint16_t number = vbe.modes[i].number;
    std::memcpy(block.Reserved + 2 * i, &number, 2);
  }
  const std::uint16_t end_of_list = 0xFFFF;
  std::memcpy(block.Reserved + 2 * listed, &end_of_list, 2);
  block.VideoModePtr = far_pointer(cpu.es, offset + offsetof(platform::VbeInfoBlock, Reserved));
  const std::size_t oem_length = std::min(vbe.oem.size(), sizeof block.OemData - 1);
  std::memcpy(block.OemData, vbe.oem.data(), oem_length);
  block.OemStringPtr = far_pointer(cpu.es, offset + offsetof(platform::VbeInfoBlock, OemData));

  std::memcpy(memory_.span(cpu.es_di(), sizeof block).data(), &block, sizeof block);
  return vbe.controller_status;
}

std::uint16_t ProfileVideoBios::mode_info(const CpuState& cpu) {
  const ModeProfile* mode = find_mode(cpu.cx() & 0x1FF);
  if (mode == nullptr || (cpu.cx() & 0x3FFF & ~0x1FF) != 0) return kVbeFailed;
  platform::ModeInfoBlock info{};
  info.ModeAttributes = mode->attributes;
  info.WinAAttributes = 0x07;
  info.WinGranularity = 64;
  info.WinSize = 64;
  info.WinASegment = 0xA000;
  info.BytesPerScanLine = mode->bytes_per_scan_line;
  info.XResolution = mode->width;
  info.YResolution = mode->height;
  info.XCharSize = 8;
  info.YCharSize = 16;
  info.NumberOfPlanes = mode->planes;
  info.BitsPerPixel = mode->bits_per_pixel;
  info.NumberOfBanks = 1;
  info.MemoryModel = mode->memory_model;
  info.NumberOfImagePages = mode->image_pages;
  info.Reserved1 = 1;
  info.RedMaskSize = mode->red.mask_size;
  info.RedFieldPosition = mode->red.position;
  info.GreenMaskSize = mode->green.mask_size;
  info.GreenFieldPosition = mode->green.position;
  info.BlueMaskSize = mode->blue.mask_size;
  info.BlueFieldPosition = mode->blue.position;
  info.RsvdMaskSize = mode->reserved.mask_size;
  info.RsvdFieldPosition = mode->reserved.position;
  info.PhysBasePtr = mode->phys_base;
  std::memcpy(memory_.span(cpu.es_di(), sizeof info).data(), &info, sizeof info);
  return kVbeSuccess;
}

std::uint16_t ProfileVideoBios::set_vbe_mode(const CpuState& cpu) {
  const std::uint16_t request = cpu.bx();
  const std::uint16_t number = request & 0x1FF;
  if (number < 0x100) {
    // VGA modes may be set through VBE as well.
    set_vga_mode(static_cast<std::uint8_t>(number & 0x7F));
    return current_mode_ == number ? kVbeSuccess : kVbeFailed;
  }
  const ModeProfile* mode = find_mode(number);
  // Only sets with a linear frame buffer are modelled, and only for modes that offer one.
  if (mode == nullptr || (request & kLinearFrameBufferBit) == 0 ||
      (mode->attributes & kAttributeLinear) == 0) {
    return kVbeFailed;
  }
  if (mode->set_status != kVbeSuccess) return mode->set_status;
  // A mode whose rows overlap or whose screen runs past video memory is refused, as a BIOS
  // refuses what its adapter cannot show: the scanout would be as large as the mode claims.
  const FrameLayout layout = mode->layout();
  const std::uint64_t row_bytes =
      std::uint64_t{layout.width} * bytes_per_pixel(layout.bits_per_pixel);
  const std::uint64_t extent =
      layout.height == 0 ? 0 : std::uint64_t{layout.height - 1} * layout.pitch + row_bytes;
  if (row_bytes > layout.pitch || extent > adapter_.video_memory().size()) return kVbeFailed;
  adapter_.set_linear_mode(layout, (request & kKeepMemoryBit) == 0);
  // Where the frame buffers of two modes overlap, the one of the mode set last answers: the
  // adapter decodes one base at a time, and video memory must start at the base in use.
  if (mode->phys_base >= kConventionalSize) {
    memory_.attach("linear frame buffer", mode->phys_base, adapter_.video_memory());
  }
  current_mode_ = number;
  return kVbeSuccess;
}

std::uint16_t ProfileVideoBios::display_start(CpuState& cpu) {
  switch (cpu.bl()) {
    case 0x00:
    case 0x80: {
      if (adapter_.screen_mode() != ScreenMode::linear) return kVbeFailed;
      // The start must leave a whole screen inside video memory.
      const FrameLayout& m = adapter_.linear_mode();
      const std::uint64_t start = std::uint64_t{cpu.dx()} * m.pitch +
                                  std::uint64_t{cpu.cx()} * bytes_per_pixel(m.bits_per_pixel);
      if (start + std::uint64_t{m.height} * m.pitch > adapter_.video_memory().size()) {
        return kVbeFailed;
      }
      if (cpu.bl() == 0x80) wait_for_retrace_();
      adapter_.set_display_start(cpu.cx(), cpu.dx());
      return kVbeSuccess;
    }
    case 0x01:
      cpu.ebx &= 0xFFFF0000;
      cpu.set_cx(static_cast<std::uint16_t>(adapter_.display_start_x()));
      cpu.set_dx(static_cast<std::uint16_t>(adapter_.display_start_y()));
      return kVbeSuccess;
    default: return kVbeFailed;
  }
}

}  // namespace vpc
