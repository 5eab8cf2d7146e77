#include "tools/profile_dump.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "common/hex.h"
#include "display/display_state.h"
#include "display/transfer_buffer.h"
#include "display/vbe_queries.h"
#include "platform/flat_memory.h"
#include "platform/vbe_blocks.h"
#include "tools/real_mode_string.h"

namespace tools {
namespace {

// The profile reader's limit on the OEM string, in bytes of its UTF-8 text.
constexpr std::size_t kLongestOem = 255;

// The text is written by hand rather than through a JSON library, so that the same writer runs
// in the freestanding DOS and bare-PC builds, where vbeinfo --profile captures a real card.

// A number the reader takes in hexadecimal: a string "0x...".
std::string hex_value(std::uint32_t value, int digits) {
  return "\"0x" + common::hex(value, digits) + "\"";
}

// A JSON string of a BIOS's bytes. A byte above 7Fh is taken as Latin-1, the reader's text
// being UTF-8; a cap on the UTF-8 length cuts the text before the character that passes it.
std::string quoted(const std::string& bytes, std::size_t most = std::string::npos) {
  std::string text = "\"";
  std::size_t length = 0;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    length += byte < 0x80 ? 1 : 2;
    if (length > most) break;
    if (byte == '"' || byte == '\\') {
      text += '\\';
      text += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", byte);
      text += escape;
    } else {
      text += c;
    }
  }
  return text + "\"";
}

std::string member(const char* key, const std::string& value) {
  return std::string("\"") + key + "\": " + value;
}

std::string number(std::uint32_t value) { return std::to_string(value); }

std::string colour(std::uint8_t mask_size, std::uint8_t position) {
  return "[" + number(mask_size) + ", " + number(position) + "]";
}

// Why a mode's answer cannot be written as a profile mode (the reader would refuse it).
std::optional<std::string> unwritable(const platform::ModeInfoBlock& m) {
  if (m.XResolution == 0 || m.YResolution == 0) return "no resolution";
  if (m.BitsPerPixel == 0 || m.BitsPerPixel > 32) return "BitsPerPixel outside 1-32";
  if (m.BytesPerScanLine == 0) return "no BytesPerScanLine";
  if (m.NumberOfPlanes == 0) return "no NumberOfPlanes";
  const std::pair<std::uint8_t, std::uint8_t> fields[] = {{m.RedMaskSize, m.RedFieldPosition},
                                                          {m.GreenMaskSize, m.GreenFieldPosition},
                                                          {m.BlueMaskSize, m.BlueFieldPosition},
                                                          {m.RsvdMaskSize, m.RsvdFieldPosition}};
  for (const auto& [size, position] : fields) {
    if (!platform::colour_field_fits(size, position, m.BitsPerPixel)) {
      return "a colour field outside the pixel";
    }
  }
  return std::nullopt;
}

// One line a mode, in the order of the profile format's key table.
std::string mode_line(std::uint32_t number_of_mode, const platform::ModeInfoBlock& m,
                      std::optional<std::uint16_t> set_status) {
  std::string line = "{ " + member("number", hex_value(number_of_mode, 3));
  line += ", " + member("width", number(m.XResolution));
  line += ", " + member("height", number(m.YResolution));
  line += ", " + member("bpp", number(m.BitsPerPixel));
  line += ", " + member("memory_model", number(m.MemoryModel));
  line += ", " + member("bytes_per_scan_line", number(m.BytesPerScanLine));
  line += ", " + member("image_pages", number(m.NumberOfImagePages));
  line += ", " + member("red", colour(m.RedMaskSize, m.RedFieldPosition));
  line += ", " + member("green", colour(m.GreenMaskSize, m.GreenFieldPosition));
  line += ", " + member("blue", colour(m.BlueMaskSize, m.BlueFieldPosition));
  line += ", " + member("reserved", colour(m.RsvdMaskSize, m.RsvdFieldPosition));
  line += ", " + member("attributes", hex_value(m.ModeAttributes, 4));
  line += ", " + member("phys_base", hex_value(m.PhysBasePtr, 8));
  if (set_status) line += ", " + member("set_status", hex_value(*set_status, 4));
  if (m.NumberOfPlanes != 1) line += ", " + member("planes", number(m.NumberOfPlanes));
  return line + " }";
}

struct Grants {
  bool flat_access = true;
  std::optional<bool> map_physical;
  std::optional<bool> free_physical;
};

std::string grants_text(const Grants& grants) {
  std::string text = "{ ";
  if (grants.map_physical) {
    text += member("map_physical", *grants.map_physical ? "true" : "false") + ", ";
  }
  if (grants.free_physical) {
    text += member("free_physical", *grants.free_physical ? "true" : "false") + ", ";
  }
  return text + member("flat_access", grants.flat_access ? "true" : "false") + " }";
}

std::string file_text(const std::string& description, const std::string& vbe,
                      const Grants& grants) {
  return "{\n  " + member("description", quoted(description)) + ",\n  " + member("vbe", vbe) +
         ",\n  " + member("dpmi", grants_text(grants)) + "\n}\n";
}

}  // namespace

ProfileDump dump_profile(platform::Services& services) {
  ProfileDump dump;
  Grants grants;
  if (services.flat_access_on() == 0) {
    // Without flat access the transfer buffer cannot be read: a host that refuses it.
    grants.flat_access = false;
    dump.json = file_text("a DPMI host that refuses flat access", "null", grants);
    return dump;
  }

  const platform::FlatAddress buffer_flat =
      platform::flat_address(services, services.transfer_buffer());
  platform::RealModeRegs regs{};
  const bool carry = display::vbe_controller_info(services, regs);
  const std::uint16_t status = platform::low_word(regs.eax);
  const auto controller =
      platform::read_flat<platform::VbeInfoBlock>(services, buffer_flat + display::kVbeInfoOffset);
  // A BIOS without VBE leaves AX as it was and the buffer unwritten. Any other answer is
  // written as given, whatever its status: the display layer goes by VbeVersion alone.
  const bool answered = std::memcmp(controller.VbeSignature, "VESA", 4) == 0 || status != 0x4F00;
  if (carry || !answered) {
    dump.json =
        file_text(carry ? "a DPMI host that fails the real-mode call" : "a video BIOS without VBE",
                  "null", grants);
    services.flat_access_off();
    return dump;
  }

  const std::string oem = real_mode_string(services, controller.OemStringPtr, kLongestOem);
  const std::string description =
      "as vbeinfo found it: VBE " + common::hex(controller.VbeVersion, 4) + ", " +
      number(controller.TotalMemory * 64u) + " KiB, OEM \"" + oem + "\"";
  std::string vbe = "{\n    " + member("version", hex_value(controller.VbeVersion, 4)) + ",\n    " +
                    member("total_memory", number(controller.TotalMemory)) + ",\n    " +
                    member("controller_status", hex_value(status, 4)) + ",\n    " +
                    member("oem", quoted(oem, kLongestOem)) + ",\n    \"modes\": [";
  bool first = true;
  std::optional<std::uint32_t> frame_buffer;
  for (std::uint32_t mode = display::kFirstVbeMode; mode <= display::kLastVbeMode; ++mode) {
    display::vbe_mode_info(services, regs, mode);
    if (platform::high_byte(regs.eax) != 0) continue;
    const auto m = platform::read_flat<platform::ModeInfoBlock>(
        services, buffer_flat + display::kModeInfoOffset);
    if (const auto why = unwritable(m)) {
      dump.skipped += "mode " + common::hex(mode, 3) + "h: " + *why + "\n";
      continue;
    }
    std::optional<std::uint16_t> set_status;
    if (m.MemoryModel == platform::kMemoryModelDirectColor) {
      // The answer mode setup would get: a set with the linear frame buffer (bit 14), here
      // keeping video memory (bit 15), which is all the same to the answer and much quicker.
      platform::Registers set{};
      set.eax = 0x4F02;
      set.ebx = mode | 0xC000;
      services.int10(set);
      if (const std::uint16_t answer = platform::low_word(set.eax); answer != 0x004F) {
        set_status = answer;
      }
      if (!frame_buffer && m.PhysBasePtr >= 0x100000) frame_buffer = m.PhysBasePtr;
    }
    vbe += std::string(first ? "\n" : ",\n") + "      " + mode_line(mode, m, set_status);
    first = false;
  }
  vbe += first ? "]\n  }" : "\n    ]\n  }";
  platform::Registers text_mode{};
  text_mode.eax = 0x0003;
  services.int10(text_mode);

  // Whether the host maps the frame buffer and frees the mapping, asked as mode setup would.
  if (frame_buffer && controller.TotalMemory != 0) {
    const platform::PhysicalMapping mapping =
        services.map_physical(*frame_buffer, std::uint32_t{controller.TotalMemory} * 65536);
    grants.map_physical = !mapping.carry;
    if (!mapping.carry) grants.free_physical = !services.free_physical(mapping.linear);
  }
  services.flat_access_off();
  dump.json = file_text(description, vbe, grants);
  return dump;
}

}  // namespace tools
