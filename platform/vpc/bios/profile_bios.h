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
  ProfileVideoBios(const std::optional<VbeProfile>& vbe, Adapter& adapter, PhysicalMemory& memory,
                   std::function<void()> wait_for_retrace);

  void interrupt(CpuState& cpu) override;

 private:
  void set_vga_mode(CpuState& cpu);
  void vbe(CpuState& cpu);
  void controller_info(CpuState& cpu);
  void mode_info(CpuState& cpu);
  void set_vbe_mode(CpuState& cpu);
  void display_start(CpuState& cpu);
  const ModeProfile* find_mode(std::uint16_t number) const;

  const std::optional<VbeProfile>& vbe_;
  Adapter& adapter_;
  PhysicalMemory& memory_;
  std::function<void()> wait_for_retrace_;
  std::uint16_t current_mode_ = 0x03;
};

}  // namespace vpc
