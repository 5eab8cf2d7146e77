// The adapter-profile reader, the built-in profiles and the test adapter files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "platform/vpc/config/builtin_profiles.h"
#include "platform/vpc/config/profile.h"

namespace {

using nlohmann::json;
using vpc::AdapterProfile;
using vpc::ModeProfile;
using vpc::ProfileError;

const std::filesystem::path kFixtures = TEST_FIXTURES;
// Two levels above the fixtures is the source tree. The tests read it at run time, so it has to be
// present where they run, not only where they are built.
const std::filesystem::path kBuiltinSources =
    kFixtures / ".." / ".." / "platform/vpc/config/adapters";

// An adapter counts its video memory in units of 64 KiB: a total_memory of 64 is 4 MiB, 256 is 16
// MiB.
constexpr std::uint32_t kVideoMemoryUnit = 65536;

// The message of the ProfileError the call throws; a failure if it throws none.
std::string error_of(const std::function<void()>& call) {
  // Another exception type is not caught and fails the test by itself. Without an exception the
  // failure is recorded and an empty string returned, so the caller's own comparison still runs.
  try {
    call();
  } catch (const ProfileError& e) {
    return e.what();
  }
  ADD_FAILURE() << "no ProfileError";
  return {};
}

// The profile must have a VBE part. The result points into its mode list and is valid only as long
// as that profile lives unchanged; it is null if no mode has the number, so callers check it
// before use.
const ModeProfile* find_mode(const AdapterProfile& profile, std::uint16_t number) {
  const auto& modes = profile.vbe->modes;
  const auto it = std::ranges::find(modes, number, &ModeProfile::number);
  return it == modes.end() ? nullptr : &*it;
}

// Rounds up to whole bytes: 15 bits give 22 / 8 = 2, 24 bits give 31 / 8 = 3 and 32 bits give 39 /
// 8 = 4.
std::uint32_t bytes_per_pixel(const ModeProfile& mode) { return (mode.bits_per_pixel + 7u) / 8u; }

std::uint32_t page_bytes(const ModeProfile& mode) {
  // Widened before multiplying, since two 16-bit values would be multiplied as int and could
  // overflow it. The largest product, 65535 * 65535, still fits 32 unsigned bits.
  return std::uint32_t{mode.bytes_per_scan_line} * mode.height;
}

std::string read_text(const std::filesystem::path& path) {
  // Binary mode keeps line endings as they are, which the byte for byte comparison needs. A file
  // that cannot be opened reads as an empty string.
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// --- built-ins ---

TEST(BuiltinProfiles, NamesAreSortedAndIncludeEveryShippedProfile) {
  const std::vector<std::string> names = vpc::builtin_profile_names();
  EXPECT_TRUE(std::ranges::is_sorted(names));
  // Only presence is checked, so a further built-in needs no change here, while a renamed or
  // dropped one fails.
  for (const char* name : {"bgr32", "bochs", "noflat", "nolfb-map", "onepage", "refuse", "vbe1",
                           "vbe2-16bit", "vga"}) {
    EXPECT_NE(std::ranges::find(names, name), names.end()) << name;
  }
}

// The embedded text is each source file byte for byte, and no file is left out.
TEST(BuiltinProfiles, EmbedEachSourceFileVerbatim) {
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kBuiltinSources)) {
    if (entry.path().extension() != ".json") continue;
    ++files;
    const std::string name = entry.path().stem().string();
    // The file name without its ending is the built-in's name, so bochs.json has to be found as
    // bochs.
    const auto builtin = std::ranges::find(vpc::builtin_profiles, name, &vpc::BuiltinProfile::name);
    ASSERT_NE(builtin, vpc::builtin_profiles.end()) << name;
    EXPECT_EQ(builtin->json, read_text(entry.path())) << name;
  }
  // The loop has found a built-in for each file. Equal counts then show the other direction, that
  // no built-in lacks a source file, as long as the names are distinct.
  EXPECT_EQ(files, vpc::builtin_profiles.size());
}

// The built-ins model honest adapters: every mode holds a whole row in its pitch and the
// pages it claims in the video memory, so only the profiles meant to fail take failure paths.
// The profiles written by hand describe adapters that could exist; the captured ones hold what
// an emulator answered, even where that is not so (QEMU's bochs-display and cirrus count image
// pages past their TotalMemory).
TEST(BuiltinProfiles, ParseAndDescribeHonestAdapters) {
  for (const std::string& name : vpc::builtin_profile_names()) {
    SCOPED_TRACE(name);
    const AdapterProfile profile = vpc::load_profile(name);
    EXPECT_EQ(profile.name, name);
    EXPECT_FALSE(profile.description.empty());
    // Recognised by this phrase in the description alone. A captured profile without it would be
    // held to the strict checks below.
    const bool captured =
        profile.description.find("captured by scripts/capture-adapters") != std::string::npos;
    // Without VBE there are no modes to check, and reading them would dereference an empty
    // optional.
    if (!profile.vbe || captured) continue;
    const std::uint64_t memory = std::uint64_t{profile.vbe->total_memory} * kVideoMemoryUnit;
    EXPECT_FALSE(profile.vbe->modes.empty());
    for (const ModeProfile& mode : profile.vbe->modes) {
      SCOPED_TRACE(mode.number);
      // A planar mode's scan line is one plane's: 800x600 in 16 colours, 100 bytes.
      const std::uint32_t row_bits = std::uint32_t{mode.width} * mode.bits_per_pixel;
      // With one plane each pixel takes whole bytes: 320 pixels of 15 bits need 640 bytes, where
      // counting bits would ask for only 600. With several planes the bits are shared out among
      // them.
      EXPECT_GE(mode.bytes_per_scan_line,
                mode.planes == 1 ? mode.width * bytes_per_pixel(mode) : row_bits / 8 / mode.planes);
      // image_pages counts the pages after the first, hence the 1. Mode 0x140 of bochs claims 64,
      // so 65 * 256000 = 16640000 bytes have to fit in 16777216. The product is taken in 64 bits
      // because up to 256 pages can pass 32 bits.
      EXPECT_LE(std::uint64_t{mode.image_pages + 1u} * page_bytes(mode), memory);
    }
  }
}

TEST(BuiltinProfiles, VgaHasNoVbe) {
  const AdapterProfile profile = vpc::load_profile("vga");
  EXPECT_FALSE(profile.vbe.has_value());
}

TEST(BuiltinProfiles, Vbe1IsVersion1WithoutLinearFrameBuffer) {
  const AdapterProfile profile = vpc::load_profile("vbe1");
  ASSERT_TRUE(profile.vbe);
  // The major version is in the high byte and the minor in the low one: 1.2 here, 3.0 in 0x0300.
  EXPECT_EQ(profile.vbe->version, 0x0102);
  EXPECT_EQ(profile.vbe->total_memory, 64);
  ASSERT_NE(find_mode(profile, 0x10F), nullptr);
  // Bit 7 of the attributes announces a linear frame buffer, which VBE has only from version 2.0
  // on. The default attributes, 0x00BB, have it set, so this profile's modes must give their own.
  for (const ModeProfile& mode : profile.vbe->modes) EXPECT_EQ(mode.attributes & 0x80, 0);
}

TEST(BuiltinProfiles, BochsIs16MiBVbe3WithItsDirectColourModes) {
  const AdapterProfile profile = vpc::load_profile("bochs");
  ASSERT_TRUE(profile.vbe);
  EXPECT_EQ(profile.description, "Bochs/QEMU standard VGA, 16 MiB, VBE 3.0");
  EXPECT_EQ(profile.vbe->version, 0x0300);
  EXPECT_EQ(profile.vbe->total_memory, 256);

  const ModeProfile* m140 = find_mode(profile, 0x140);
  ASSERT_NE(m140, nullptr);
  EXPECT_EQ(m140->width, 320);
  EXPECT_EQ(m140->height, 200);
  EXPECT_EQ(m140->bits_per_pixel, 32);
  EXPECT_EQ(m140->memory_model, 6);
  // 320 pixels of 4 bytes, with no padding.
  EXPECT_EQ(m140->bytes_per_scan_line, 1280);
  // A page is 1280 * 200 = 256000 bytes. 16 MiB hold 65 whole ones, and the first is not counted.
  EXPECT_EQ(m140->image_pages, 64);
  EXPECT_EQ(m140->red.position, 16);
  EXPECT_EQ(m140->blue.position, 0);
  // The fourth byte of the pixel, above red, belongs to no colour but is still described as a
  // field.
  EXPECT_EQ(m140->reserved.mask_size, 8);
  EXPECT_EQ(m140->reserved.position, 24);
  EXPECT_EQ(m140->phys_base, 0xE0000000u);

  struct Expected {
    std::uint16_t number, width, height;
    std::uint8_t bpp;
  };
  // Up to 0x11B these are the numbers and sizes of the VBE standard; those from 0x142 on are
  // outside its list. Modes of the profile that are missing from this table are not reported, so
  // it need not be complete.
  constexpr Expected kNamed[] = {
      {0x100, 640, 400, 8},    {0x101, 640, 480, 8},    {0x103, 800, 600, 8},
      {0x105, 1024, 768, 8},   {0x107, 1280, 1024, 8},  {0x10D, 320, 200, 15},
      {0x10E, 320, 200, 16},   {0x10F, 320, 200, 24},   {0x110, 640, 480, 15},
      {0x111, 640, 480, 16},   {0x112, 640, 480, 24},   {0x113, 800, 600, 15},
      {0x114, 800, 600, 16},   {0x115, 800, 600, 24},   {0x116, 1024, 768, 15},
      {0x117, 1024, 768, 16},  {0x118, 1024, 768, 24},  {0x119, 1280, 1024, 15},
      {0x11A, 1280, 1024, 16}, {0x11B, 1280, 1024, 24}, {0x142, 640, 480, 32},
      {0x143, 800, 600, 32},   {0x144, 1024, 768, 32},  {0x145, 1280, 1024, 32},
      {0x192, 1920, 1080, 32},
  };
  for (const Expected& e : kNamed) {
    const ModeProfile* mode = find_mode(profile, e.number);
    // Stops the test at a missing mode, as the lines below dereference the pointer. Numbers are
    // printed in hexadecimal to match the table.
    ASSERT_NE(mode, nullptr) << std::hex << e.number;
    EXPECT_EQ(mode->width, e.width) << std::hex << e.number;
    EXPECT_EQ(mode->height, e.height) << std::hex << e.number;
    EXPECT_EQ(mode->bits_per_pixel, e.bpp) << std::hex << e.number;
  }
}

// Each pixel format of the table has one channel layout, a packed pitch and as many pages as
// 16 MiB holds.
TEST(BuiltinProfiles, BochsModesFollowOneLayoutPerDepth) {
  const AdapterProfile profile = vpc::load_profile("bochs");
  ASSERT_TRUE(profile.vbe);
  using Layout = std::array<std::uint8_t, 8>;  // red, green, blue, reserved: size, position
  // An 8-bit pixel is a palette index and has no channels, so its layout is all zeros. At 15 bits
  // the fields fill 16: three of 5 bits, and one reserved bit at position 15. At 16 bits green
  // takes that bit, which moves red up to 11.
  const auto layout_for = [](std::uint8_t bpp) -> Layout {
    switch (bpp) {
      case 8: return {};
      case 15: return {5, 10, 5, 5, 5, 0, 1, 15};
      case 16: return {5, 11, 6, 5, 5, 0, 0, 0};
      case 24: return {8, 16, 8, 8, 8, 0, 0, 0};
      default: return {8, 16, 8, 8, 8, 0, 8, 24};
    }
  };
  for (const ModeProfile& mode : profile.vbe->modes) {
    SCOPED_TRACE(mode.number);
    // Leaves 32 as the only depth that can reach the default branch of layout_for; another depth
    // would otherwise be compared with the 32-bit layout.
    ASSERT_TRUE(mode.bits_per_pixel == 8 || mode.bits_per_pixel == 15 ||
                mode.bits_per_pixel == 16 || mode.bits_per_pixel == 24 ||
                mode.bits_per_pixel == 32);
    // Memory model 4 is packed pixel, with colours from a palette, and 6 is direct colour.
    EXPECT_EQ(mode.memory_model, mode.bits_per_pixel == 8 ? 4 : 6);
    const Layout layout{mode.red.mask_size,      mode.red.position,     mode.green.mask_size,
                        mode.green.position,     mode.blue.mask_size,   mode.blue.position,
                        mode.reserved.mask_size, mode.reserved.position};
    EXPECT_EQ(layout, layout_for(mode.bits_per_pixel));
    EXPECT_EQ(mode.bytes_per_scan_line, mode.width * bytes_per_pixel(mode));
    // The cap comes from the field being one byte wide. A 640x480 page of 32 bits is 1228800
    // bytes, so 13 fit and 12 are reported; a page of 64000 bytes would give 262 - 1 = 261,
    // reported as 255.
    EXPECT_EQ(mode.image_pages, std::min(16u * 1024 * 1024 / page_bytes(mode) - 1, 255u));
    EXPECT_EQ(mode.attributes, 0x00BB);
    EXPECT_EQ(mode.phys_base, 0xE0000000u);
    // In a VBE status the low byte 0x4F says that the function is supported, and a high byte of 0
    // that it succeeded.
    EXPECT_EQ(mode.set_status, 0x004F);
  }
}

TEST(BuiltinProfiles, SmallAdaptersDriveTheirCase) {
  // Picks the modes with memory model 6. They are copied, so the list does not depend on the
  // profile staying alive. The caller has to have checked that the profile has a VBE part.
  const auto direct_modes = [](const AdapterProfile& profile) {
    std::vector<ModeProfile> modes;
    for (const ModeProfile& mode : profile.vbe->modes) {
      if (mode.memory_model == 6) modes.push_back(mode);
    }
    return modes;
  };

  const AdapterProfile bgr32 = vpc::load_profile("bgr32");
  ASSERT_TRUE(bgr32.vbe);
  // Collected over the loop and checked after it, so the test cannot pass on an empty list of
  // modes, and both pixel widths have to be there.
  bool has_24 = false, has_32 = false;
  for (const ModeProfile& mode : direct_modes(bgr32)) {
    // Red in the lowest byte and blue in the third, the reverse of the bochs layout.
    EXPECT_EQ(mode.red.position, 0);
    EXPECT_EQ(mode.blue.position, 16);
    has_24 |= mode.bits_per_pixel == 24;
    has_32 |= mode.bits_per_pixel == 32;
  }
  EXPECT_TRUE(has_24 && has_32);

  const AdapterProfile onepage = vpc::load_profile("onepage");
  ASSERT_TRUE(onepage.vbe);
  const std::uint32_t memory = onepage.vbe->total_memory * kVideoMemoryUnit;
  for (const ModeProfile& mode : onepage.vbe->modes) {
    EXPECT_EQ(mode.image_pages, 0);
    // Zero further pages must also be true of the memory itself: twice the page has to be more
    // than the adapter has.
    EXPECT_GT(2 * page_bytes(mode), memory) << "memory holds a second page";
  }

  // refuse: the 320x200 mode is refused, a larger one sets.
  const AdapterProfile refuse = vpc::load_profile("refuse");
  ASSERT_TRUE(refuse.vbe);
  EXPECT_GE(refuse.vbe->version, 0x0200);
  // 0x014F has 1 in its high byte: the call is supported but failed. Modes larger in both
  // directions need just one that sets, so the profile leaves a program something to fall back on.
  bool refused_320 = false, larger_sets = false;
  for (const ModeProfile& mode : direct_modes(refuse)) {
    if (mode.width == 320 && mode.height == 200) refused_320 = mode.set_status == 0x014F;
    if (mode.width > 320 && mode.height > 200) larger_sets |= mode.set_status == 0x004F;
  }
  EXPECT_TRUE(refused_320);
  EXPECT_TRUE(larger_sets);

  const AdapterProfile hicolour = vpc::load_profile("vbe2-16bit");
  ASSERT_TRUE(hicolour.vbe);
  for (const ModeProfile& mode : hicolour.vbe->modes) {
    EXPECT_EQ(mode.bits_per_pixel, 16);
    // Together with the 6 bits of green this tells 5-6-5 from the 15-bit layout, where red is at
    // 10 and green has 5 bits.
    EXPECT_EQ(mode.red.position, 11);
    EXPECT_EQ(mode.green.mask_size, 6);
  }

  // Each of the two profiles withholds one grant and keeps the other, so a failure can be put down
  // to a single refusal.
  const vpc::DpmiGrants nomap = vpc::load_profile("nolfb-map").dpmi;
  EXPECT_FALSE(nomap.map_physical);
  EXPECT_TRUE(nomap.flat_access);
  const vpc::DpmiGrants noflat = vpc::load_profile("noflat").dpmi;
  EXPECT_FALSE(noflat.flat_access);
  EXPECT_TRUE(noflat.map_physical);
}

// --- test adapter files ---

// Each file's 320x200 mode (or its only mode) has the layout its name promises.
TEST(AdapterFixtures, LoadWithTheLayoutTheirNameSays) {
  // The pitch is part of the case because depth and red position alone would not show a padded
  // row.
  struct Case {
    const char* file;
    std::uint8_t bpp;
    std::uint8_t red_position;
    std::uint16_t pitch;
  };
  // A packed row of 320 pixels takes 1280, 960 or 640 bytes at 4, 3 or 2 bytes a pixel. The 2688
  // bytes of larger.json are 672 pixels of 4 bytes, so its rows are not packed 320-pixel ones.
  constexpr Case kCases[] = {
      {"bgr32.json", 32, 0, 1280},        {"rgb24.json", 24, 16, 960},
      {"bgr24.json", 24, 0, 960},         {"rgb565.json", 16, 11, 640},
      {"bgr565.json", 16, 0, 640},        {"rgb555.json", 15, 10, 640},
      {"bgr555.json", 15, 0, 640},        {"larger.json", 32, 16, 2688},
      {"single-page.json", 32, 16, 1280}, {"refused.json", 32, 16, 1280},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    const std::string path = (kFixtures / "adapters" / c.file).string();
    const AdapterProfile profile = vpc::load_profile(path);
    // A profile from a file is named by the path it was loaded with, a built-in by its short name.
    EXPECT_EQ(profile.name, path);
    ASSERT_TRUE(profile.vbe);
    // The first mode is the one compared, so the order of modes in these files matters.
    const ModeProfile& mode = profile.vbe->modes.front();
    EXPECT_EQ(mode.bits_per_pixel, c.bpp);
    EXPECT_EQ(mode.red.position, c.red_position);
    EXPECT_EQ(mode.bytes_per_scan_line, c.pitch);
  }
}

TEST(AdapterFixtures, EveryFileLoads) {
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kFixtures / "adapters")) {
    SCOPED_TRACE(entry.path().string());
    // Files that are meant to fail belong in bad-adapters, not in this directory, where a single
    // one would break the test.
    EXPECT_NO_THROW(vpc::load_profile(entry.path().string()));
    ++files;
  }
  // An empty directory would otherwise pass without loading anything.
  EXPECT_GT(files, 0u);
}

TEST(AdapterFixtures, NoModeFitsTooSmallAndPackedOnlyHasNoDirectColour) {
  const AdapterProfile small = vpc::load_profile((kFixtures / "adapters/too-small.json").string());
  ASSERT_TRUE(small.vbe);
  for (const ModeProfile& mode : small.vbe->modes) {
    // A mode is too small if either side falls short: 640 wide but under 200 high still counts as
    // not fitting.
    EXPECT_FALSE(mode.width >= 320 && mode.height >= 200) << mode.number;
  }
  const AdapterProfile packed =
      vpc::load_profile((kFixtures / "adapters/packed-only.json").string());
  ASSERT_TRUE(packed.vbe);
  // The loop below would accept an empty list, which would say nothing about packed modes.
  EXPECT_FALSE(packed.vbe->modes.empty());
  for (const ModeProfile& mode : packed.vbe->modes) EXPECT_NE(mode.memory_model, 6);
}

TEST(AdapterFixtures, SinglePageHoldsOnePageOnly) {
  const AdapterProfile profile =
      vpc::load_profile((kFixtures / "adapters/single-page.json").string());
  ASSERT_TRUE(profile.vbe);
  const ModeProfile& mode = profile.vbe->modes.front();
  const std::uint32_t memory = profile.vbe->total_memory * kVideoMemoryUnit;
  EXPECT_EQ(mode.image_pages, 0);
  // The two bounds together put the memory at one page or more, but below two, so the page count
  // of 0 is what the memory really allows.
  EXPECT_LE(page_bytes(mode), memory);
  EXPECT_GT(2 * page_bytes(mode), memory);
}

// --- the reader ---

// One mode with only its required keys, then one with every key set away from its default.
constexpr std::string_view kBase = R"({
  "description": "test",
  "vbe": {
    "version": "0x0200",
    "total_memory": 64,
    "modes": [
      { "number": "0x140", "width": 320, "height": 200, "bpp": 32, "memory_model": 6,
        "bytes_per_scan_line": 1280, "image_pages": 1,
        "red": [8, 16], "green": [8, 8], "blue": [8, 0] },
      { "number": 322, "width": "0x280", "height": 480, "bpp": "0x18", "memory_model": 4,
        "bytes_per_scan_line": 1921, "image_pages": "0xFF",
        "red": [8, 0], "green": ["0x8", 8], "blue": [8, "0x10"], "reserved": [0, 24],
        "attributes": "0x001b", "phys_base": 4026531840, "set_status": "0x0100" }
    ]
  }
})";

TEST(ProfileReader, AppliesDefaults) {
  const AdapterProfile profile = vpc::parse_profile(kBase, "test.json");
  EXPECT_EQ(profile.name, "test.json");
  EXPECT_EQ(profile.description, "test");
  ASSERT_TRUE(profile.vbe);
  // The base document sets neither this status nor the OEM string, so both come from the reader.
  EXPECT_EQ(profile.vbe->controller_status, 0x004F);
  EXPECT_EQ(profile.vbe->oem, "Virtual PC");
  const ModeProfile& mode = profile.vbe->modes.at(0);
  EXPECT_EQ(mode.reserved.mask_size, 0);
  EXPECT_EQ(mode.reserved.position, 0);
  EXPECT_EQ(mode.attributes, 0x00BB);
  EXPECT_EQ(mode.phys_base, 0xE0000000u);
  EXPECT_EQ(mode.set_status, 0x004F);
  // With no dpmi object at all, each of the three grants is given.
  EXPECT_TRUE(profile.dpmi.map_physical);
  EXPECT_TRUE(profile.dpmi.free_physical);
  EXPECT_TRUE(profile.dpmi.flat_access);
  // The description is optional too.
  json without = json::parse(kBase);
  // Removed from a parsed copy and written out again, so that the rest of the document stays
  // valid.
  without.erase("description");
  EXPECT_EQ(vpc::parse_profile(without.dump(), "test.json").description, "");
}

TEST(ProfileReader, ReadsEveryKeyIntoItsField) {
  // The base text leaves out the controller status, the OEM string and the dpmi object, so they
  // are added here with values that differ from the defaults, apart from two of the grants.
  json document = json::parse(kBase);
  document["vbe"]["controller_status"] = "0x024F";
  document["vbe"]["oem"] = "Test OEM";
  // nlohmann::json makes an object of a braced list whose elements are all pairs starting with a
  // string. One false among the three shows that the flags are not mixed up.
  document["dpmi"] = {{"map_physical", false}, {"free_physical", true}, {"flat_access", true}};
  const AdapterProfile profile = vpc::parse_profile(document.dump(), "test.json");
  ASSERT_TRUE(profile.vbe);
  EXPECT_EQ(profile.vbe->version, 0x0200);
  EXPECT_EQ(profile.vbe->total_memory, 64);
  EXPECT_EQ(profile.vbe->controller_status, 0x024F);
  EXPECT_EQ(profile.vbe->oem, "Test OEM");
  ASSERT_EQ(profile.vbe->modes.size(), 2u);
  const ModeProfile& mode = profile.vbe->modes[1];
  // Written as the plain number 322 in the text. The same mode mixes notations elsewhere too:
  // "0x280" is 640 and "0x18" is 24.
  EXPECT_EQ(mode.number, 0x142);
  EXPECT_EQ(mode.width, 640);
  EXPECT_EQ(mode.height, 480);
  EXPECT_EQ(mode.bits_per_pixel, 24);
  EXPECT_EQ(mode.memory_model, 4);
  // One byte more than the 640 * 3 = 1920 a packed row needs. The pitch has to be taken from the
  // text, neither computed from the width nor rounded.
  EXPECT_EQ(mode.bytes_per_scan_line, 1921);
  // 0xFF, the largest value this key accepts.
  EXPECT_EQ(mode.image_pages, 255);
  EXPECT_EQ(mode.red.mask_size, 8);
  EXPECT_EQ(mode.red.position, 0);
  EXPECT_EQ(mode.green.mask_size, 8);
  EXPECT_EQ(mode.green.position, 8);
  EXPECT_EQ(mode.blue.position, 16);
  // An empty field at position 24 ends at 0 + 24 = 24, just inside a 24-bit pixel, so it is
  // accepted.
  EXPECT_EQ(mode.reserved.position, 24);
  EXPECT_EQ(mode.attributes, 0x001B);
  // 4026531840 in the text, which does not fit a signed 32-bit integer.
  EXPECT_EQ(mode.phys_base, 0xF0000000u);
  EXPECT_EQ(mode.set_status, 0x0100);
  EXPECT_FALSE(profile.dpmi.map_physical);
  EXPECT_TRUE(profile.dpmi.free_physical);
  EXPECT_TRUE(profile.dpmi.flat_access);
}

TEST(ProfileReader, AcceptsIntegersAndHexStringsAlike) {
  struct Case {
    const char* value;
    std::uint32_t expected;
  };
  // Both ends of the 32-bit range in both notations, hexadecimal digits in either case, and
  // leading zeros up to eight digits. Nine digits are refused even for the value 1, as the table
  // of bad cases shows.
  constexpr Case kCases[] = {
      {"0", 0},
      {"4294967295", 0xFFFFFFFF},
      {R"("0x0")", 0},
      {R"("0xFFFFFFFF")", 0xFFFFFFFF},
      {R"("0xfffffffe")", 0xFFFFFFFE},
      {R"("0x00000010")", 16},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    json document = json::parse(kBase);
    // The case holds JSON text, so quotes inside it make a string and bare digits a number.
    // phys_base is used because its range is all of 32 bits, so no case is refused for its size.
    document["vbe"]["modes"][0]["phys_base"] = json::parse(c.value);
    const AdapterProfile profile = vpc::parse_profile(document.dump(), "test.json");
    EXPECT_EQ(profile.vbe->modes[0].phys_base, c.expected);
  }
}

TEST(ProfileReader, DpmiFlagsDefaultOneByOne) {
  json document = json::parse(kBase);
  // One pair inside the outer braces, so this is an object with one key. The other two flags are
  // then missing from an object that is present, unlike in the test of the defaults.
  document["dpmi"] = {{"flat_access", false}};
  const vpc::DpmiGrants dpmi = vpc::parse_profile(document.dump(), "test.json").dpmi;
  EXPECT_TRUE(dpmi.map_physical);
  EXPECT_TRUE(dpmi.free_physical);
  EXPECT_FALSE(dpmi.flat_access);
}

// Having no VBE must be said with an explicit null. Leaving the key out is an error, which the
// table of bad cases covers.
TEST(ProfileReader, NullVbeIsABiosWithoutVbe) {
  const AdapterProfile profile =
      vpc::parse_profile(R"({"description": "plain", "vbe": null})", "test.json");
  EXPECT_FALSE(profile.vbe.has_value());
}

// The list as the reader's message prints it, order included. A new mode key has to be added here
// at the same place, or the cases for unknown mode keys fail.
constexpr std::string_view kModeKeys =
    "number, width, height, bpp, memory_model, bytes_per_scan_line, image_pages, red, green, "
    "blue, reserved, attributes, phys_base, set_status, planes";

// A change to kBase at a JSON pointer (no value: the key removed) and the whole message.
struct BadCase {
  // Array elements are addressed by index, so /vbe/modes/1/bpp is the depth of the second mode.
  // The message writes the same place as vbe.modes[1].bpp.
  std::string pointer;
  // JSON text, not the bare value: 32 is a number and "32" with its quotes a string, which is
  // refused because strings have to be hexadecimal. An empty optional differs from the text null,
  // which sets the key to null.
  std::optional<std::string> value;
  // Without the file name in front, which the test adds.
  std::string message;
};

// Most range cases lie just past a limit: 0 and 33 for 1 to 32, 65536 for 65535. Some fail through
// a neighbour: with bpp cut to 16, the unchanged red field of 8 bits at 16 ends at 24 and no
// longer fits. A long value is shortened in the message: of the 256 letters, 36 remain after the
// opening quote, and with the three dots that makes 40 characters. A repeated mode number is found
// by value, so "0x140" and 320 both clash with the first mode.
const BadCase kBadCases[] = {
    // integers: type, notation and range
    {"/vbe/modes/1/bpp", R"("x")", R"(vbe.modes[1].bpp: expected an integer 1 to 32, got "x")"},
    {"/vbe/modes/0/bpp", "0", "vbe.modes[0].bpp: expected an integer 1 to 32, got 0"},
    {"/vbe/modes/0/bpp", "33", "vbe.modes[0].bpp: expected an integer 1 to 32, got 33"},
    {"/vbe/modes/0/bpp", "32.0", "vbe.modes[0].bpp: expected an integer 1 to 32, got 32.0"},
    {"/vbe/modes/0/bpp", "true", "vbe.modes[0].bpp: expected an integer 1 to 32, got true"},
    {"/vbe/modes/0/bpp", "-1", "vbe.modes[0].bpp: expected an integer 1 to 32, got -1"},
    {"/vbe/modes/0/bpp", R"("32")", R"(vbe.modes[0].bpp: expected an integer 1 to 32, got "32")"},
    {"/vbe/modes/0/width", "0", "vbe.modes[0].width: expected an integer 1 to 65535, got 0"},
    {"/vbe/modes/0/height", "65536",
     "vbe.modes[0].height: expected an integer 1 to 65535, got 65536"},
    {"/vbe/modes/0/number", R"("0xFF")",
     R"(vbe.modes[0].number: expected an integer 0x100 to 0x1FF, got "0xFF")"},
    {"/vbe/modes/0/number", "512",
     "vbe.modes[0].number: expected an integer 0x100 to 0x1FF, got 512"},
    {"/vbe/modes/0/number", R"("0x")",
     R"(vbe.modes[0].number: expected an integer 0x100 to 0x1FF, got "0x")"},
    {"/vbe/modes/0/number", R"("0X140")",
     R"(vbe.modes[0].number: expected an integer 0x100 to 0x1FF, got "0X140")"},
    {"/vbe/modes/0/number", R"("0x1g0")",
     R"(vbe.modes[0].number: expected an integer 0x100 to 0x1FF, got "0x1g0")"},
    {"/vbe/modes/0/number", R"(" 0x140")",
     R"(vbe.modes[0].number: expected an integer 0x100 to 0x1FF, got " 0x140")"},
    {"/vbe/modes/0/phys_base", R"("0x000000001")",
     R"(vbe.modes[0].phys_base: expected an integer 0x0 to 0xFFFFFFFF, got "0x000000001")"},
    {"/vbe/modes/0/phys_base", "4294967296",
     "vbe.modes[0].phys_base: expected an integer 0x0 to 0xFFFFFFFF, got 4294967296"},
    {"/vbe/modes/0/memory_model", "256",
     "vbe.modes[0].memory_model: expected an integer 0 to 255, got 256"},
    {"/vbe/modes/0/image_pages", R"("0x100")",
     R"(vbe.modes[0].image_pages: expected an integer 0 to 255, got "0x100")"},
    {"/vbe/modes/0/planes", "0", "vbe.modes[0].planes: expected an integer 1 to 255, got 0"},
    {"/vbe/modes/0/bytes_per_scan_line", "0",
     "vbe.modes[0].bytes_per_scan_line: expected an integer 1 to 65535, got 0"},
    {"/vbe/modes/0/attributes", R"("0x10000")",
     R"(vbe.modes[0].attributes: expected an integer 0x0 to 0xFFFF, got "0x10000")"},
    {"/vbe/modes/0/set_status", "null",
     "vbe.modes[0].set_status: expected an integer 0x0 to 0xFFFF, got null"},
    {"/vbe/version", "65536", "vbe.version: expected an integer 0x0 to 0xFFFF, got 65536"},
    {"/vbe/total_memory", R"("0x10000")",
     R"(vbe.total_memory: expected an integer 0 to 65535, got "0x10000")"},
    {"/vbe/controller_status", "[79]",
     "vbe.controller_status: expected an integer 0x0 to 0xFFFF, got [79]"},
    // colour fields
    {"/vbe/modes/0/red", "[8]", "vbe.modes[0].red: expected [mask size, field position], got [8]"},
    {"/vbe/modes/0/red", "[8, 16, 0]",
     "vbe.modes[0].red: expected [mask size, field position], got [8,16,0]"},
    {"/vbe/modes/0/red", R"("8,16")",
     R"(vbe.modes[0].red: expected [mask size, field position], got "8,16")"},
    {"/vbe/modes/0/green", "[33, 0]", "vbe.modes[0].green[0]: expected an integer 0 to 32, got 33"},
    {"/vbe/modes/0/blue", "[0, 32]", "vbe.modes[0].blue[1]: expected an integer 0 to 31, got 32"},
    {"/vbe/modes/0/reserved", "[8, 25]",
     "vbe.modes[0].reserved: expected a field inside the 32 bits of a 32-bit pixel (mask size + "
     "position at most 32), got [8,25]"},
    // a narrower pixel leaves the first channel reaching past it
    {"/vbe/modes/0/bpp", "16",
     "vbe.modes[0].red: expected a field inside the 16 bits of a 16-bit pixel (mask size + "
     "position at most 16), got [8,16]"},
    // missing required keys (description is not one)
    {"/vbe", std::nullopt, "vbe: missing, expected an object, or null for a BIOS without VBE"},
    {"/vbe/version", std::nullopt, "vbe.version: missing, expected an integer 0x0 to 0xFFFF"},
    {"/vbe/total_memory", std::nullopt,
     "vbe.total_memory: missing, expected an integer 0 to 65535"},
    {"/vbe/modes", std::nullopt, "vbe.modes: missing, expected an array of modes"},
    {"/vbe/modes/1/number", std::nullopt,
     "vbe.modes[1].number: missing, expected an integer 0x100 to 0x1FF"},
    {"/vbe/modes/0/height", std::nullopt,
     "vbe.modes[0].height: missing, expected an integer 1 to 65535"},
    {"/vbe/modes/0/image_pages", std::nullopt,
     "vbe.modes[0].image_pages: missing, expected an integer 0 to 255"},
    {"/vbe/modes/0/blue", std::nullopt,
     "vbe.modes[0].blue: missing, expected [mask size, field position]"},
    // wrong shapes
    {"/description", "5", "description: expected a string, got 5"},
    {"/vbe", "3", "vbe: expected an object, or null for a BIOS without VBE, got 3"},
    {"/vbe/modes", "{}", "vbe.modes: expected an array of modes, got {}"},
    {"/vbe/modes/0", "5", "vbe.modes[0]: expected an object, got 5"},
    {"/dpmi", "[]", "dpmi: expected an object, got []"},
    {"/dpmi", R"({"map_physical": 1})", "dpmi.map_physical: expected true or false, got 1"},
    {"/vbe/oem", "7", "vbe.oem: expected a string of at most 255 bytes without NUL, got 7"},
    {"/vbe/oem", R"("a\u0000b")",
     R"(vbe.oem: expected a string of at most 255 bytes without NUL, got "a\u0000b")"},
    {"/vbe/oem", '"' + std::string(256, 'x') + '"',
     "vbe.oem: expected a string of at most 255 bytes without NUL, got \"" + std::string(36, 'x') +
         "..."},
    // unknown keys, including one that would break the line
    {"/comment", R"("hi")", "comment: unknown key, expected one of description, vbe, dpmi"},
    {"/vbe/modes/0/colour", "1",
     "vbe.modes[0].colour: unknown key, expected one of " + std::string(kModeKeys)},
    {"/vbe/modes/1/a\nb", "1",
     R"(vbe.modes[1]."a\nb": unknown key, expected one of )" + std::string(kModeKeys)},
    {"/vbe/bpp", "8",
     "vbe.bpp: unknown key, expected one of version, total_memory, controller_status, oem, "
     "modes"},
    {"/dpmi", R"({"mapphysical": true})",
     "dpmi.mapphysical: unknown key, expected one of map_physical, free_physical, flat_access"},
    // duplicate mode numbers, also when written differently
    {"/vbe/modes/1/number", R"("0x140")",
     R"(vbe.modes[1].number: expected a number no other mode has, got "0x140")"},
    {"/vbe/modes/1/number", "320",
     "vbe.modes[1].number: expected a number no other mode has, got 320"},
};

TEST(ProfileReader, RejectsBadValuesNamingKeyAndExpectation) {
  for (const BadCase& c : kBadCases) {
    SCOPED_TRACE(c.pointer + " = " + c.value.value_or("(removed)"));
    // Parsed anew for each case, so that one change does not carry over to the next.
    json document = json::parse(kBase);
    const json::json_pointer pointer(c.pointer);
    if (c.value) {
      // Assigning through the pointer replaces a value that exists and creates one that does not,
      // so the same line serves for wrong values and for unknown keys.
      document[pointer] = json::parse(*c.value);
    } else {
      // Erasing has to go through the parent: for /vbe/version that is the object at /vbe and the
      // key version. The rows without a value all name object keys, not array elements.
      document[pointer.parent_pointer()].erase(pointer.back());
    }
    const std::string text = document.dump();
    // The whole message is compared, so a change of wording in the reader has to be made in the
    // table too.
    EXPECT_EQ(error_of([&] { vpc::parse_profile(text, "adapters/x.json"); }),
              "adapters/x.json: " + c.message);
  }
}

// Text the patches above cannot make: broken JSON, duplicate keys, a non-object document.
TEST(ProfileReader, RejectsBadDocuments) {
  struct Case {
    std::string_view text;
    // Only the beginning is given where the JSON library's own explanation follows, so that its
    // wording is not fixed here.
    std::string_view message_start;
  };
  // Positions are where the parser noticed the fault: in the second case column 21 is the closing
  // brace after the comma. Duplicates have to be found while the text is parsed, since a finished
  // JSON object holds one value per key. They also come before the other checks: the last document
  // lacks version and total_memory, yet the repeated k is reported. Its path counts the empty
  // array as modes[0], which makes the next element modes[1].
  constexpr Case kCases[] = {
      {"", "x.json: invalid JSON: parse error at line 1, column 1: "},
      {R"({"description": "x",})", "x.json: invalid JSON: parse error at line 1, column 21: "},
      {"{\n\"description\": \"x\",\n\"vbe\": [1 2]\n}",
       "x.json: invalid JSON: parse error at line 3"},
      {"{\"description\": \"a\nb\"}", "x.json: invalid JSON: parse error at line 2"},
      {R"({"description": "x", "vbe": null} {})", "x.json: invalid JSON: parse error at line 1"},
      {"[1]", "x.json: top level: expected an object, got [1]"},
      {R"({"description": "a", "description": "b", "vbe": null})",
       "x.json: description: duplicate key, expected each key once"},
      // the path counts the array elements before, containers or not
      {R"({"description": "a", "vbe": {"version": 512, "total_memory": 1, "modes": [
           {"red": [8, [1]], "x": {"y": []}},
           {"bpp": 8, "bpp": 8}]}})",
       "x.json: vbe.modes[1].bpp: duplicate key, expected each key once"},
      {R"({"description": "a", "vbe": {"modes": [[], {"a": [{"k": 1, "k": 2}]}]}})",
       "x.json: vbe.modes[1].a[0].k: duplicate key, expected each key once"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const std::string message = error_of([&] { vpc::parse_profile(c.text, "x.json"); });
    EXPECT_TRUE(message.starts_with(c.message_start)) << message;
    // A message has to stay on one line even when the text it complains about spans several.
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

// --- loading by name or path ---

TEST(LoadProfile, UnknownNameListsTheBuiltins) {
  const std::string message = error_of([] { vpc::load_profile("nosuch"); });
  EXPECT_TRUE(message.starts_with("unknown adapter \"nosuch\": ")) << message;
  EXPECT_NE(message.find("or a path to a .json file"), std::string::npos) << message;
  // The names are taken from the list itself, so a new built-in is expected in the message without
  // a change here.
  for (const std::string& name : vpc::builtin_profile_names()) {
    EXPECT_NE(message.find(name), std::string::npos) << name;
  }
}

// A name with a slash or a .json ending is a file, even when it also names a built-in.
TEST(LoadProfile, UnreadableFilesNameTheFileAndReason) {
  struct Case {
    std::string path;
    std::string_view reason;
  };
  // The first path ends in a built-in's name and the second is one with .json added, yet both are
  // looked up as files. bochs.json is relative, so the test needs a working directory without such
  // a file. The third can be opened for reading on Linux but not read, and still has to give the
  // system's reason.
  const Case kCases[] = {
      {"no/such/dir/bochs", "No such file or directory"},
      {"bochs.json", "No such file or directory"},
      {(kFixtures / "adapters").string() + "/", "Is a directory"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(error_of([&] { vpc::load_profile(c.path); }),
              c.path + ": cannot read: " + std::string(c.reason));
  }
}

TEST(LoadProfile, BadFilesNameTheFile) {
  const std::string comma = (kFixtures / "bad-adapters/trailing-comma.json").string();
  // The start is enough here: file and line are fixed, while column and explanation are left to
  // the parser.
  EXPECT_TRUE(error_of([&] {
                vpc::load_profile(comma);
              }).starts_with(comma + ": invalid JSON: parse error at line 8"));
  const std::string wide = (kFixtures / "bad-adapters/wide-field.json").string();
  // A reserved field of 8 bits at 24 ends at 32, past the 24 bits of the pixel. The message gives
  // the path of the file first and then the place inside it, here the second mode.
  EXPECT_EQ(error_of([&] { vpc::load_profile(wide); }),
            wide +
                ": vbe.modes[1].reserved: expected a field inside the 24 bits of a 24-bit pixel "
                "(mask size + position at most 24), got [8,24]");
}

}  // namespace
