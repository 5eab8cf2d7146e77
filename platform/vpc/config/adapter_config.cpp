/*
 * Turns the text given for --adapter into the configuration the virtual PC runs with: a profile
 * for the profile-driven BIOS, or a video BIOS ROM with the device it asks for. load_adapter tries
 * the built-in ROM names first, then the rom: prefix, then the built-in profiles and profile
 * files. Both ROM routes end in load_rom. An adapter that cannot be found or recognised is
 * reported as a RomImageError or a ProfileError.
 */
#include "platform/vpc/config/adapter_config.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>

#include "platform/vpc/base/file.h"

namespace vpc {
namespace {

bool installed(const BuiltinRom& rom) {
  // With an error_code passed, a path that cannot be examined counts as absent and does not throw.
  std::error_code error;
  return std::filesystem::exists(std::filesystem::path(rom.path), error);
}

// A file that starts as an option ROM does (55h AAh): given without rom:, it would be read as
// a profile's JSON and refused for its first byte.
bool starts_as_option_rom(const std::string& path) {
  const File file = open_to_read(path);
  std::array<unsigned char, 2> start{};
  // A file that cannot be opened or has fewer than two bytes gives false, so load_adapter goes on
  // to its later checks.
  return file && std::fread(start.data(), 1, start.size(), file.get()) == start.size() &&
         start[0] == 0x55 && start[1] == 0xAA;
}

}  // namespace

RomAdapter load_builtin_rom(const BuiltinRom& rom) {
  const std::string path(rom.path);
  if (!installed(rom)) {
    throw RomImageError(std::string(rom.name) + ": " + path +
                        " not found; install Debian's package " + std::string(rom.package));
  }
  return load_rom(path);
}

RomAdapter load_rom(const std::string& path) {
  RomImage image = RomImage::load(path);
  // Must come before the next line, which moves the image into the adapter.
  RomDevice device = rom_device_for(image);
  RomAdapter adapter{std::move(image)};
  adapter.device = std::move(device);
  adapter.require_int10_handler = true;
  return adapter;
}

AdapterConfig load_adapter(const std::string& name) {
  for (const BuiltinRom& rom : kBuiltinRoms) {
    if (name == rom.name) return load_builtin_rom(rom);
  }
  if (name.starts_with(kRomPrefix)) {
    const std::string path = name.substr(kRomPrefix.size());
    if (path.empty()) throw RomImageError("rom: expected a ROM file after 'rom:'");
    return load_rom(path);
  }
  const std::vector<std::string> profiles = builtin_profile_names();
  // A built-in profile's name wins over a file of that name, which is then not opened.
  const bool builtin_profile = std::ranges::find(profiles, name) != profiles.end();
  if (!builtin_profile && starts_as_option_rom(name)) {
    throw ProfileError(name +
                       ": a video BIOS ROM (it starts with the 55AAh signature), not an "
                       "adapter profile: give it as --adapter rom:" +
                       name);
  }
  if (!names_a_profile_file(name) && !builtin_profile) {
    std::string names;
    for (const std::string& known : builtin_adapter_names()) {
      names += names.empty() ? known : ", " + known;
    }
    throw ProfileError("unknown adapter \"" + name + "\": expected a built-in one (" + names +
                       "), rom:PATH for a video BIOS ROM file, or a path to a .json profile");
  }
  return load_profile(name);
}

std::string default_adapter_name() {
  const BuiltinRom& preferred = kBuiltinRoms[0];
  return installed(preferred) ? std::string(preferred.name) : "bochs";
}

std::vector<std::string> builtin_adapter_names() {
  std::vector<std::string> names = builtin_profile_names();
  for (const BuiltinRom& rom : kBuiltinRoms) names.emplace_back(rom.name);
  return names;
}

}  // namespace vpc
