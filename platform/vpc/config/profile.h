// An adapter profile: what the profile-driven video BIOS answers and what the DPMI host grants.
// Profiles are JSON files; the built-in ones are the same files, compiled in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vpc/base/adapter_error.h"

namespace vpc {

struct ColourField {
  std::uint8_t mask_size = 0;
  std::uint8_t position = 0;
};

struct ModeProfile {
  std::uint16_t number = 0;  // 100h-1FFh
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t bits_per_pixel = 0;
  std::uint8_t memory_model = 0;
  std::uint16_t bytes_per_scan_line = 0;
  std::uint8_t image_pages = 0;  // NumberOfImagePages: pages beyond the first
  ColourField red, green, blue, reserved;
  std::uint16_t attributes = 0x00BB;
  std::uint32_t phys_base = 0xE0000000;
  std::uint16_t set_status = 0x004F;  // AX answered to a set of this mode
};

struct VbeProfile {
  std::uint16_t version = 0x0200;
  std::uint16_t total_memory = 64;  // 64 KiB units
  std::uint16_t controller_status = 0x004F;
  std::string oem = "Virtual PC";
  std::vector<ModeProfile> modes;
};

struct DpmiProfile {
  bool map_physical = true;
  bool free_physical = true;
  bool flat_access = true;
};

struct AdapterProfile {
  std::string name;  // built-in name or file path
  std::string description;
  std::optional<VbeProfile> vbe;  // nullopt: a BIOS without VBE
  DpmiProfile dpmi;
};

// A profile that cannot be read; what() is one line naming the file, the key and what was
// expected, e.g. "adapters/x.json: vbe.modes[2].bpp: expected an integer 1 to 32, got \"x\"".
class ProfileError : public AdapterError {
 public:
  using AdapterError::AdapterError;
};

// The most of a profile file that is read: far more than any adapter's modes take, and a
// bound on what an endless file (a device, a pipe) can make the reader hold.
inline constexpr std::size_t kMaxProfileSize = 1 << 20;

// Parses a profile from JSON text; source names the file in messages.
AdapterProfile parse_profile(std::string_view json, const std::string& source);

// A built-in name ("vga", "vbe1", "bochs", ...) or a path to a .json file.
AdapterProfile load_profile(const std::string& name_or_path);

// The built-in names, in the order --help lists them.
std::vector<std::string> builtin_profile_names();

}  // namespace vpc
