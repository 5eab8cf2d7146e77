// What a monitor shows of the Bochs VGA device, derived from its registers each time: the DISPI
// mode when the extension is enabled, otherwise the VGA mode the CRT controller describes.
#pragma once

#include "platform/vpc/base/image.h"

namespace vpc {

class BochsVga;

// DISPI enabled: XRES x YRES at BPP (8 through the DAC; 15 as 5:5:5, 16 as 5:6:5, 24 and 32 as
// 8:8:8, red highest), from Y_OFFSET x pitch + X_OFFSET x bytes per pixel on, pitch
// VIRT_WIDTH x bytes per pixel. VGA: 256-colour graphics (mode 13h) from the VGA window
// through the DAC; other VGA modes are shown blank at their size.
Image scan_bochs_vga(const BochsVga& vga);

}  // namespace vpc
