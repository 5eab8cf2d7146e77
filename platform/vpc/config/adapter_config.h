// What --adapter names: a profile for the profile-driven video BIOS, or a video BIOS ROM run
// on the Bochs VGA device ("seavgabios", "vgabios" or "rom:PATH").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/vpc/bios/rom_image.h"
#include "platform/vpc/config/profile.h"
#include "platform/vpc/config/rom_device.h"

namespace vpc {

// The video memory of a ROM adapter: 16 MiB, as the Bochs VGA device has by default.
inline constexpr std::uint32_t kRomVideoMemory = 16u << 20;
// Instructions one ROM run (the init, or one INT 10h) may take before it counts as hung. The
// slowest call of the Debian ROMs, a mode set clearing video memory, takes under half a million.
inline constexpr std::uint64_t kRomInstructionBudget = 10'000'000;

struct RomAdapter {
  RomImage image;
  std::uint32_t video_memory = kRomVideoMemory;
  std::uint64_t instruction_budget = kRomInstructionBudget;
  // load_adapter takes it from the image; a ROM built by hand runs on the Bochs VGA.
  RomDevice device = bochs_vga_device();
  // A ROM file is a video BIOS: an init that sets no INT 10h handler found no hardware.
  bool require_int10_handler = false;
};

using AdapterConfig = std::variant<AdapterProfile, RomAdapter>;

// A ROM the Debian packages install.
struct BuiltinRom {
  std::string_view name;
  std::string_view path;
  std::string_view package;
  std::string_view description;
};

inline constexpr BuiltinRom kBuiltinRoms[] = {
    {"seavgabios", "/usr/share/seabios/vgabios-stdvga.bin", "seabios",
     "SeaVGABIOS, VBE 3.0, for the Bochs VGA (PCI 1234:1111)"},
    {"vgabios", "/usr/share/vgabios/vgabios.bin", "vgabios",
     "the LGPL VGABIOS, VBE 2.0, for the Bochs VGA (PCI 1234:1111)"},
    {"seavgabios-isa", "/usr/share/seabios/vgabios-isavga.bin", "seabios",
     "SeaVGABIOS for the Bochs VGA as an ISA card"},
    {"seavgabios-vmware", "/usr/share/seabios/vgabios-vmware.bin", "seabios",
     "SeaVGABIOS for VMware SVGA II (PCI 15AD:0405)"},
    {"seavgabios-qxl", "/usr/share/seabios/vgabios-qxl.bin", "seabios",
     "SeaVGABIOS for the QXL display (PCI 1B36:0100)"},
    {"seavgabios-virtio", "/usr/share/seabios/vgabios-virtio.bin", "seabios",
     "SeaVGABIOS for virtio VGA (PCI 1AF4:1050)"},
};

inline constexpr std::string_view kRomPrefix = "rom:";

// Throws RomImageError; a missing file names the package that installs it.
RomAdapter load_builtin_rom(const BuiltinRom& rom);
// A ROM file on the device it asks for (rom_device_for). Throws RomImageError.
RomAdapter load_rom(const std::string& path);

// A built-in profile or ROM name, "rom:PATH", or a path to a .json profile. Throws
// ProfileError or RomImageError with a one-line message.
AdapterConfig load_adapter(const std::string& name);

// seavgabios when its ROM is installed, else bochs.
std::string default_adapter_name();

// The built-in profile and ROM names, in the order --help lists them.
std::vector<std::string> builtin_adapter_names();

}  // namespace vpc
