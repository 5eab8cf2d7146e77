// A program that programs the VGA as a user's own program may, to compare what the virtual PC
// and QEMU show of it: in VBE mode 101h (640x480, 256 colours, banked, no linear frame buffer)
//   --act bank  stores index 1 at byte 100h of bank 0 (pixel 256, 0) and index 2 at byte 100h
//               of bank 1 (byte 10100h of the screen: pixel 512, 102), the bank chosen by VBE
//               05h; entry 1 is 6-bit (3Fh, 00h, 00h), entry 2 (00h, 3Fh, 00h);
//   --act dac   widens the DAC to 8 bits (VBE 08h) and shows entry 1, (80h, 40h, 20h), in the
//               first 16 pixels of row 0.
// Then it waits for a key, sets mode 03h and ends with status 1. A call the video BIOS refuses
// ends it with status 3 and a line saying which.
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/flat_memory.h"
#include "platform/runtime.h"

namespace {

bool valid_act(std::string_view act) { return act == "bank" || act == "dac"; }

constexpr platform::ProgramOption kOptions[] = {
    {"--act", "WHAT", "what the VGA is asked to do", valid_act, "bank or dac"},
};

constexpr platform::PhysicalAddress kWindow = 0xA0000;

// A VBE call; false, and a line on standard error, when the BIOS does not answer 004Fh.
bool vbe(platform::Services& s, platform::Registers& r, const char* what) {
  const std::uint32_t function = r.eax;
  s.int10(r);
  if (platform::low_word(r.eax) == 0x004F) return true;
  std::fprintf(stderr, "vgacheck: VBE %02Xh (%s) answered AX=%04X\n",
               static_cast<unsigned>(function & 0xFF), what,
               static_cast<unsigned>(platform::low_word(r.eax)));
  return false;
}

void set_dac(platform::Services& s, std::uint8_t index, std::uint8_t r, std::uint8_t g,
             std::uint8_t b) {
  s.outb(0x3C8, index);
  s.outb(0x3C9, r);
  s.outb(0x3C9, g);
  s.outb(0x3C9, b);
}

// The window's bytes at offset, through the flat address the display layer uses too.
std::span<std::byte> window(platform::Services& s, std::uint32_t offset, std::uint32_t size) {
  return s.flat_memory(platform::flat_address(s, kWindow + offset), size);
}

bool bank(platform::Services& s) {
  set_dac(s, 1, 0x3F, 0x00, 0x00);
  set_dac(s, 2, 0x00, 0x3F, 0x00);
  for (const std::uint16_t number : {0, 1}) {
    platform::Registers r;
    r.eax = 0x4F05;
    r.ebx = 0x0000;  // set window A
    r.edx = number;  // in units of the window's granularity, 64 KiB on both ROMs
    if (!vbe(s, r, "set the bank")) return false;
    window(s, 0x100, 1)[0] = std::byte(number + 1);
  }
  return true;
}

bool dac(platform::Services& s) {
  platform::Registers r;
  r.eax = 0x4F08;
  r.ebx = 0x0800;  // BL 0: set; BH: 8 bits a component
  if (!vbe(s, r, "set the DAC's width")) return false;
  if (((r.ebx >> 8) & 0xFF) != 8) {
    std::fprintf(stderr, "vgacheck: the DAC stays at %u bits\n",
                 static_cast<unsigned>((r.ebx >> 8) & 0xFF));
    return false;
  }
  set_dac(s, 1, 0x80, 0x40, 0x20);
  for (std::byte& pixel : window(s, 0, 16)) pixel = std::byte{1};
  return true;
}

}  // namespace

const platform::ProgramInfo program_info{
    .name = "vgacheck",
    .summary = "banks the VGA window or widens the DAC, then waits for a key",
    .options = kOptions,
};

int program_main(int argc, char** argv) {
  const std::string_view act = argc == 3 ? argv[2] : "";
  if (!valid_act(act)) {
    std::fputs("vgacheck: --act bank or --act dac\n", stderr);
    return 2;
  }
  platform::Services& s = platform::process_services();
  if (s.flat_access_on() == 0) return 3;
  platform::Registers mode;
  mode.eax = 0x4F02;
  mode.ebx = 0x0101;  // banked: no linear frame buffer
  if (!vbe(s, mode, "set mode 101h")) return 3;
  if (!(act == "bank" ? bank(s) : dac(s))) return 3;
  while (s.keyboard_poll() == 0) {
  }
  platform::Registers text;
  text.eax = 0x0003;
  s.int10(text);
  s.flat_access_off();
  return 1;
}
