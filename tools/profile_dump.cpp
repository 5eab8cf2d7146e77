#include "tools/profile_dump.h"

#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/flat_memory.h"
#include "platform/vbe_blocks.h"
#include "tools/real_mode_string.h"

namespace tools {
namespace {

using json = nlohmann::ordered_json;

constexpr std::uint32_t kModeInfoOffset = 0x200;

std::string hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

json colour(std::uint8_t mask_size, std::uint8_t position) {
  return json::array({mask_size, position});
}

// Why a mode's answer cannot be written as a profile mode (the reader would refuse it).
std::optional<std::string> unwritable(const platform::ModeInfoBlock& m) {
  if (m.XResolution == 0 || m.YResolution == 0) return "no resolution";
  if (m.BitsPerPixel == 0 || m.BitsPerPixel > 32) return "BitsPerPixel outside 1-32";
  if (m.BytesPerScanLine == 0) return "no BytesPerScanLine";
  const unsigned stored = (m.BitsPerPixel + 7u) / 8u * 8u;
  const std::pair<std::uint8_t, std::uint8_t> fields[] = {{m.RedMaskSize, m.RedFieldPosition},
                                                          {m.GreenMaskSize, m.GreenFieldPosition},
                                                          {m.BlueMaskSize, m.BlueFieldPosition},
                                                          {m.RsvdMaskSize, m.RsvdFieldPosition}};
  for (const auto& [size, position] : fields) {
    if (size > 32 || position > 31 || size + position > stored) {
      return "a colour field outside the pixel";
    }
  }
  return std::nullopt;
}

// The layout of the built-in profiles: one line a mode, so that a file is easy to edit.
std::string layout(const json& profile) {
  const json& vbe = profile["vbe"];
  std::string text = "{\n  \"description\": " + profile["description"].dump() + ",\n  \"vbe\": {\n";
  for (const char* key : {"version", "total_memory", "controller_status", "oem"}) {
    text += "    \"" + std::string(key) + "\": " + vbe[key].dump() + ",\n";
  }
  text += "    \"modes\": [\n";
  const json& modes = vbe["modes"];
  for (std::size_t i = 0; i < modes.size(); ++i) {
    text += "      " + modes[i].dump() + (i + 1 < modes.size() ? ",\n" : "\n");
  }
  text += "    ]\n  },\n  \"dpmi\": " + profile["dpmi"].dump() + "\n}\n";
  return text;
}

}  // namespace

ProfileDump dump_profile(platform::Services& services) {
  ProfileDump dump;
  json profile;
  json dpmi;
  const bool flat = services.flat_access_on() != 0;
  if (!flat) {
    // Without flat access the transfer buffer cannot be read: a host that refuses it.
    profile["description"] = "a DPMI host that refuses flat access";
    profile["vbe"] = nullptr;
    profile["dpmi"] = {{"flat_access", false}};
    dump.json = profile.dump(2) + "\n";
    return dump;
  }

  const platform::LinearAddress buffer = services.transfer_buffer();
  const platform::FlatAddress buffer_flat = platform::flat_address(services, buffer);
  std::memcpy(services.flat_memory(buffer_flat, 4).data(), "VBE2", 4);
  platform::RealModeRegs regs{};
  regs.eax = 0x4F00;
  regs.es = static_cast<std::uint16_t>(buffer >> 4);
  regs.edi = buffer & 0x0F;
  const bool carry = services.simulate_real_mode_interrupt(0x10, regs);
  const std::uint16_t status = platform::low_word(regs.eax);
  const auto controller = platform::read_flat<platform::VbeInfoBlock>(services, buffer_flat);
  if (carry || status != 0x004F || std::memcmp(controller.VbeSignature, "VESA", 4) != 0) {
    profile["description"] = "a video BIOS without VBE";
    profile["vbe"] = nullptr;
    dump.json = profile.dump(2) + "\n";
    services.flat_access_off();
    return dump;
  }

  const std::string oem = real_mode_string(services, controller.OemStringPtr, 255);
  profile["description"] = "as vbeinfo found it: VBE " + hex(controller.VbeVersion, 4).substr(2) +
                           ", " + std::to_string(controller.TotalMemory * 64u) + " KiB, OEM \"" +
                           oem + "\"";
  json vbe;
  vbe["version"] = hex(controller.VbeVersion, 4);
  vbe["total_memory"] = controller.TotalMemory;
  vbe["controller_status"] = hex(status, 4);
  vbe["oem"] = oem;
  json modes = json::array();
  std::optional<std::uint32_t> frame_buffer;
  for (std::uint32_t number = 0x100; number <= 0x1FF; ++number) {
    regs.eax = 0x4F01;
    regs.ecx = number;
    regs.es = static_cast<std::uint16_t>((buffer >> 4) + (kModeInfoOffset >> 4));
    regs.edi = buffer & 0x0F;
    services.simulate_real_mode_interrupt(0x10, regs);
    if (platform::high_byte(regs.eax) != 0) continue;
    const auto m =
        platform::read_flat<platform::ModeInfoBlock>(services, buffer_flat + kModeInfoOffset);
    if (const auto why = unwritable(m)) {
      dump.skipped += "mode " + hex(number, 3).substr(2) + "h: " + *why + "\n";
      continue;
    }
    json mode;
    mode["number"] = hex(number, 3);
    mode["width"] = m.XResolution;
    mode["height"] = m.YResolution;
    mode["bpp"] = m.BitsPerPixel;
    mode["memory_model"] = m.MemoryModel;
    mode["bytes_per_scan_line"] = m.BytesPerScanLine;
    mode["image_pages"] = m.NumberOfImagePages;
    mode["red"] = colour(m.RedMaskSize, m.RedFieldPosition);
    mode["green"] = colour(m.GreenMaskSize, m.GreenFieldPosition);
    mode["blue"] = colour(m.BlueMaskSize, m.BlueFieldPosition);
    mode["reserved"] = colour(m.RsvdMaskSize, m.RsvdFieldPosition);
    mode["attributes"] = hex(m.ModeAttributes, 4);
    mode["phys_base"] = hex(m.PhysBasePtr, 8);
    if (m.MemoryModel == platform::kMemoryModelDirectColor) {
      // The answer mode setup would get: a set with the linear frame buffer (bit 14), here
      // keeping video memory (bit 15), which is all the same to the answer and much quicker.
      platform::Registers set{};
      set.eax = 0x4F02;
      set.ebx = number | 0xC000;
      services.int10(set);
      if (const std::uint16_t answer = platform::low_word(set.eax); answer != 0x004F) {
        mode["set_status"] = hex(answer, 4);
      }
    }
    modes.push_back(mode);
    if (!frame_buffer && m.MemoryModel == platform::kMemoryModelDirectColor &&
        m.PhysBasePtr >= 0x100000) {
      frame_buffer = m.PhysBasePtr;
    }
  }
  vbe["modes"] = modes;
  profile["vbe"] = vbe;
  platform::Registers text_mode{};
  text_mode.eax = 0x0003;
  services.int10(text_mode);

  // Whether the host maps the frame buffer and frees the mapping, asked as mode setup would.
  if (frame_buffer && controller.TotalMemory != 0) {
    const platform::PhysicalMapping mapping =
        services.map_physical(*frame_buffer, std::uint32_t{controller.TotalMemory} * 65536);
    dpmi["map_physical"] = !mapping.carry;
    if (!mapping.carry) dpmi["free_physical"] = !services.free_physical(mapping.linear);
  }
  dpmi["flat_access"] = true;
  profile["dpmi"] = dpmi;
  services.flat_access_off();
  dump.json = layout(profile);
  return dump;
}

}  // namespace tools
