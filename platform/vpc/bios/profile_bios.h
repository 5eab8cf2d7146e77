// A video BIOS that answers from an adapter profile: the VGA modes 03h and 13h, and the VBE
// functions 00h, 01h, 02h, 03h and 07h when the profile has VBE.
#pragma once

#include <functional>
#include <optional>

#include "platform/vpc/bios/vbe_profile.h"
#include "platform/vpc/bios/video_bios.h"
#include "platform/vpc/bus/physical_memory.h"
#include "platform/vpc/devices/profile_adapter.h"

namespace vpc {

class ProfileVideoBios final : public VideoBios {
 public:
  // wait_for_retrace runs where the BIOS waits for vertical retrace (VBE 07h, BL = 80h).
  // vbe: nullopt for a BIOS without VBE. It must outlive the BIOS.
  ProfileVideoBios(const std::optional<VbeProfile>& vbe, ProfileAdapter& adapter,
                   PhysicalMemory& memory, std::function<void()> wait_for_retrace);

  void interrupt(CpuState& cpu) override;

 private:
  // Sets VGA mode 03h or 13h; false, with nothing changed, for any other mode.
  bool set_vga_mode(std::uint8_t mode);
  // The VBE functions answer their status, which vbe() puts in AX; they read the caller's
  // registers and write the other results.
  void vbe(CpuState& cpu);
  std::uint16_t controller_info(CpuState& cpu);
  std::uint16_t mode_info(const CpuState& cpu);
  std::uint16_t set_vbe_mode(const CpuState& cpu);
  std::uint16_t display_start(CpuState& cpu);
  const ModeProfile* find_mode(std::uint16_t number) const;

  const std::optional<VbeProfile>& vbe_;
  ProfileAdapter& adapter_;
  PhysicalMemory& memory_;
  std::function<void()> wait_for_retrace_;
  std::uint16_t current_mode_ = 0x03;
};

}  // namespace vpc
