// The hardware the video BIOS ROMs drive, on its own: the DISPI registers, the VGA registers,
// PCI configuration mechanism #1 and the scanout derived from the registers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "platform/vpc/bus/pci_bus.h"
#include "platform/vpc/bus/physical_memory.h"
#include "platform/vpc/devices/bochs_vga.h"

namespace {

using vpc::BochsVga;

// Writes and reads DISPI registers through the index and data ports, as the ROMs do.
void dispi_out(BochsVga& vga, std::uint16_t index, std::uint16_t value) {
  ASSERT_TRUE(vga.port_out(BochsVga::kIndexPort, index, 2));
  ASSERT_TRUE(vga.port_out(BochsVga::kDataPort, value, 2));
}

std::uint16_t dispi_in(BochsVga& vga, std::uint16_t index) {
  vga.port_out(BochsVga::kIndexPort, index, 2);
  return static_cast<std::uint16_t>(vga.port_in(BochsVga::kDataPort, 2).value_or(0xDEAD));
}

void set_dispi_mode(BochsVga& vga, std::uint16_t width, std::uint16_t height, std::uint16_t bpp,
                    std::uint16_t enable = BochsVga::kEnabled | BochsVga::kLfbEnabled) {
  dispi_out(vga, BochsVga::kEnable, 0);
  dispi_out(vga, BochsVga::kXres, width);
  dispi_out(vga, BochsVga::kYres, height);
  dispi_out(vga, BochsVga::kBpp, bpp);
  dispi_out(vga, BochsVga::kEnable, enable);
}

TEST(BochsVgaDispi, IdAcceptsTheInterfaceVersionsOnly) {
  BochsVga vga;
  for (const auto& [written, read] : {std::pair<std::uint16_t, std::uint16_t>{0xB0C0, 0xB0C0},
                                      {0xB0C5, 0xB0C5},
                                      {0xB0C6, 0xB0C5},
                                      {0xB0C2, 0xB0C2},
                                      {0x1234, 0xB0C2},
                                      {0xB0BF, 0xB0C2}}) {
    dispi_out(vga, BochsVga::kId, written);
    EXPECT_EQ(dispi_in(vga, BochsVga::kId), read) << std::hex << written;
  }
  // The index register reads back what was written.
  vga.port_out(BochsVga::kIndexPort, BochsVga::kYres, 2);
  EXPECT_EQ(vga.port_in(BochsVga::kIndexPort, 2), std::optional<std::uint32_t>(BochsVga::kYres));
}

TEST(BochsVgaDispi, GetCapsReadsTheMaximaWhileSet) {
  BochsVga vga;
  dispi_out(vga, BochsVga::kXres, 640);
  dispi_out(vga, BochsVga::kYres, 480);
  dispi_out(vga, BochsVga::kBpp, 16);
  dispi_out(vga, BochsVga::kEnable, BochsVga::kGetCaps);
  EXPECT_EQ(dispi_in(vga, BochsVga::kXres), BochsVga::kMaxXres);
  EXPECT_EQ(dispi_in(vga, BochsVga::kYres), BochsVga::kMaxYres);
  EXPECT_EQ(dispi_in(vga, BochsVga::kBpp), BochsVga::kMaxBpp);
  EXPECT_EQ(dispi_in(vga, BochsVga::kEnable), BochsVga::kGetCaps);
  EXPECT_FALSE(vga.dispi_enabled());
  dispi_out(vga, BochsVga::kEnable, 0);
  EXPECT_EQ(dispi_in(vga, BochsVga::kXres), 640);
  EXPECT_EQ(dispi_in(vga, BochsVga::kYres), 480);
  EXPECT_EQ(dispi_in(vga, BochsVga::kBpp), 16);
}

TEST(BochsVgaDispi, EnablingStartsTheModeAfreshAndClearsMemoryUnlessAskedNotTo) {
  BochsVga vga;
  auto vram = vga.vram();
  vram[12345] = std::byte{0x5A};
  dispi_out(vga, BochsVga::kXres, 320);
  dispi_out(vga, BochsVga::kYres, 200);
  dispi_out(vga, BochsVga::kBpp, 32);
  dispi_out(vga, BochsVga::kVirtWidth, 1000);
  dispi_out(vga, BochsVga::kXOffset, 5);
  dispi_out(vga, BochsVga::kYOffset, 7);
  dispi_out(vga, BochsVga::kEnable, BochsVga::kEnabled | BochsVga::kLfbEnabled);
  EXPECT_TRUE(vga.dispi_enabled());
  EXPECT_EQ(dispi_in(vga, BochsVga::kVirtWidth), 320);
  EXPECT_EQ(dispi_in(vga, BochsVga::kXOffset), 0);
  EXPECT_EQ(dispi_in(vga, BochsVga::kYOffset), 0);
  EXPECT_EQ(dispi_in(vga, BochsVga::kVirtHeight), (16u << 20) / 1280);
  EXPECT_EQ(vram[12345], std::byte{0});

  // Offsets written while enabled stay; writing ENABLE again does not restart the mode.
  dispi_out(vga, BochsVga::kYOffset, 200);
  vram[12345] = std::byte{0x5A};
  dispi_out(vga, BochsVga::kEnable, BochsVga::kEnabled | BochsVga::kLfbEnabled);
  EXPECT_EQ(dispi_in(vga, BochsVga::kYOffset), 200);
  EXPECT_EQ(vram[12345], std::byte{0x5A});

  // Off and on again with NOCLEARMEM: the mode restarts over the memory as it was.
  dispi_out(vga, BochsVga::kEnable, 0);
  dispi_out(vga, BochsVga::kEnable,
            BochsVga::kEnabled | BochsVga::kLfbEnabled | BochsVga::kNoClearMem);
  EXPECT_EQ(dispi_in(vga, BochsVga::kYOffset), 0);
  EXPECT_EQ(vram[12345], std::byte{0x5A});
  EXPECT_EQ(dispi_in(vga, BochsVga::kEnable), 0xC1);
}

TEST(BochsVgaDispi, VirtualWidthSetsThePitchAndTheVirtualHeight) {
  struct Case {
    std::uint16_t bpp;
    std::uint16_t virt_width;
    std::uint32_t pitch;
  };
  for (const Case c : {Case{8, 1024, 1024}, Case{15, 1000, 2000}, Case{16, 2048, 4096},
                       Case{24, 640, 1920}, Case{32, 2048, 8192}}) {
    BochsVga vga(4u << 20);
    set_dispi_mode(vga, 320, 200, c.bpp);
    dispi_out(vga, BochsVga::kVirtWidth, c.virt_width);
    EXPECT_EQ(vga.dispi_pitch(), c.pitch) << c.bpp;
    EXPECT_EQ(dispi_in(vga, BochsVga::kVirtHeight), (4u << 20) / c.pitch) << c.bpp;
    // VIRT_HEIGHT follows from the others; writing it changes nothing.
    dispi_out(vga, BochsVga::kVirtHeight, 7);
    EXPECT_EQ(dispi_in(vga, BochsVga::kVirtHeight), (4u << 20) / c.pitch) << c.bpp;
  }
}

// A program or ROM may write anything to the geometry registers: what is stored stays within
// the maxima GETCAPS reports and, while the mode is on, within video memory, so that no
// picture is larger than the memory behind it (1 MiB here).
TEST(BochsVgaDispi, GeometryIsKeptWithinTheMaximaAndVideoMemory) {
  struct Write {
    BochsVga::Dispi index;
    std::uint16_t value;
  };
  struct Case {
    const char* what;
    bool enabled;  // a 320x200x8 mode is on before the writes
    std::vector<Write> writes;
    BochsVga::Dispi read;
    std::uint16_t stored;
  };
  constexpr std::uint32_t kMemory = 1u << 20;
  const Case cases[] = {
      {"xres above the maximum", false, {{BochsVga::kXres, 0xFFFF}}, BochsVga::kXres, 16000},
      {"yres above the maximum", false, {{BochsVga::kYres, 0xFFFF}}, BochsVga::kYres, 12000},
      {"bpp above the maximum", false, {{BochsVga::kBpp, 0xFFFF}}, BochsVga::kBpp, 32},
      {"virtual width above the maximum",
       false,
       {{BochsVga::kVirtWidth, 0xFFFF}},
       BochsVga::kVirtWidth,
       16000},
      {"yres within the maxima but not memory, mode off: kept until the mode is on",
       false,
       {{BochsVga::kXres, 1024}, {BochsVga::kYres, 2000}},
       BochsVga::kYres,
       2000},
      {"the largest mode switched on: the lines memory holds",
       false,
       {{BochsVga::kXres, 0xFFFF},
        {BochsVga::kYres, 0xFFFF},
        {BochsVga::kBpp, 8},
        {BochsVga::kEnable, 0xC1}},
       BochsVga::kYres,
       kMemory / 16000},
      {"yres written while on", true, {{BochsVga::kYres, 5000}}, BochsVga::kYres, kMemory / 320},
      {"a deeper pixel while on",
       true,
       {{BochsVga::kYres, 3000}, {BochsVga::kBpp, 32}},
       BochsVga::kYres,
       kMemory / 1280},
      {"a wider picture while on widens the virtual screen",
       true,
       {{BochsVga::kXres, 800}},
       BochsVga::kVirtWidth,
       800},
      {"a virtual width narrower than the picture while on",
       true,
       {{BochsVga::kVirtWidth, 16}},
       BochsVga::kVirtWidth,
       320},
      {"a wide virtual screen leaves fewer lines",
       true,
       {{BochsVga::kYres, 1000}, {BochsVga::kVirtWidth, 16000}},
       BochsVga::kYres,
       kMemory / 16000},
      {"a mode that fits is kept as written", true, {{BochsVga::kYres, 480}}, BochsVga::kYres, 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BochsVga vga(kMemory);
    if (c.enabled) set_dispi_mode(vga, 320, 200, 8);
    for (const Write w : c.writes) dispi_out(vga, w.index, w.value);
    EXPECT_EQ(dispi_in(vga, c.read), c.stored);
    // Whatever was written, the picture is no larger than the memory behind it.
    const vpc::Image image = vga.scanout();
    EXPECT_LE(std::uint64_t{image.width} * image.height, kMemory);
  }
}

TEST(BochsVgaDispi, BankAndVideoMemorySize) {
  BochsVga vga;
  EXPECT_EQ(dispi_in(vga, BochsVga::kVideoMemory64K), 256);
  dispi_out(vga, BochsVga::kVideoMemory64K, 1);
  EXPECT_EQ(dispi_in(vga, BochsVga::kVideoMemory64K), 256);
  BochsVga small(4u << 20);
  EXPECT_EQ(dispi_in(small, BochsVga::kVideoMemory64K), 64);

  for (const auto& [written, read] : {std::pair<std::uint16_t, std::uint16_t>{3, 3},
                                      {0xC002, 2},  // flag bits over the bank number
                                      {255, 255},
                                      {256, 255},  // past the end of 16 MiB: ignored
                                      {0, 0}}) {
    dispi_out(vga, BochsVga::kBank, written);
    EXPECT_EQ(dispi_in(vga, BochsVga::kBank), read) << std::hex << written;
  }
}

TEST(BochsVgaRegisters, IndexDataPairsStatusAndDac) {
  BochsVga vga;
  // A word OUT to an index port writes the index, then the data byte.
  ASSERT_TRUE(vga.port_out(0x3C4, 0x0E04, 2));
  EXPECT_EQ(vga.sequencer(4), 0x0E);
  ASSERT_TRUE(vga.port_out(0x3CE, 0x4005, 2));
  EXPECT_EQ(vga.graphics(5), 0x40);
  ASSERT_TRUE(vga.port_out(0x3D4, 0x2813, 2));
  EXPECT_EQ(vga.crtc(0x13), 0x28);
  EXPECT_EQ(vga.port_in(0x3D5, 1), std::optional<std::uint32_t>(0x28));
  vga.port_out(0x3C2, 0x63, 1);
  EXPECT_EQ(vga.port_in(0x3CC, 1), std::optional<std::uint32_t>(0x63));

  // Input status 1: bits 0 and 3 toggle from read to read, the others stay clear.
  const std::uint32_t first = vga.port_in(0x3DA, 1).value();
  const std::uint32_t second = vga.port_in(0x3DA, 1).value();
  EXPECT_EQ(first ^ second, 0x09u);
  EXPECT_EQ((first | second) & ~0x09u, 0u);

  // The attribute controller alternates index and data; reading 3DAh returns it to index.
  vga.port_in(0x3DA, 1);
  vga.port_out(0x3C0, 0x10, 1);
  vga.port_out(0x3C0, 0x41, 1);
  EXPECT_EQ(vga.attribute(0x10), 0x41);
  vga.port_out(0x3C0, 0x12, 1);  // an index, left waiting for its data
  vga.port_in(0x3DA, 1);
  vga.port_out(0x3C0, 0x11, 1);  // an index again, after the reset
  vga.port_out(0x3C0, 0x07, 1);
  EXPECT_EQ(vga.attribute(0x11), 0x07);
  EXPECT_EQ(vga.attribute(0x12), 0x00);
  EXPECT_EQ(vga.port_in(0x3C1, 1), std::optional<std::uint32_t>(0x07));

  vga.port_out(0x3C8, 5, 1);
  for (std::uint8_t v : {10, 20, 30}) vga.port_out(0x3C9, v, 1);
  EXPECT_EQ(vga.dac().entry(5), (vpc::DacEntry{10, 20, 30}));
  EXPECT_EQ(vga.port_in(0x3C8, 1), std::optional<std::uint32_t>(6));

  EXPECT_FALSE(vga.port_in(0x3F8, 1).has_value());
  EXPECT_FALSE(vga.port_out(0x3F8, 0, 1));
}

TEST(PciBus, ConfigurationMechanismOne) {
  vpc::PciBus bus;
  bus.attach(0, 0, vpc::host_bridge());
  bus.attach(2, 0, vpc::bochs_vga_function(0xFD000000, 16u << 20));
  // VMware's layout: the frame buffer in BAR1, the card's ports in the I/O BAR0.
  bus.attach(4, 0, vpc::vga_function(0x15AD, 0x0405, 1, 0xFD000000, 16u << 20));
  const auto config = [&](std::uint8_t device, std::uint8_t offset, vpc::PortWidth width = 4,
                          std::uint32_t enable = 0x80000000u) {
    bus.port_out(vpc::PciBus::kAddressPort, enable | (device << 11) | (offset & 0xFC), 4);
    return bus.port_in(static_cast<std::uint16_t>(vpc::PciBus::kDataPort + (offset & 3)), width)
        .value();
  };
  struct Case {
    std::uint8_t device;
    std::uint8_t offset;
    vpc::PortWidth width;
    std::uint32_t value;
  };
  for (const Case c :
       {Case{0, 0x00, 4, 0x12378086}, Case{0, 0x0A, 2, 0x0600}, Case{2, 0x00, 4, 0x11111234},
        Case{2, 0x02, 2, 0x1111}, Case{2, 0x0B, 1, 0x03}, Case{2, 0x0A, 2, 0x0300},
        Case{2, 0x10, 4, 0xFD000008}, Case{2, 0x18, 4, 0}, Case{1, 0x00, 4, 0xFFFFFFFF},
        Case{3, 0x00, 2, 0xFFFF}, Case{4, 0x00, 4, 0x040515AD}, Case{4, 0x10, 4, 0xC001},
        Case{4, 0x14, 4, 0xFD000008}, Case{4, 0x18, 4, 0}}) {
    EXPECT_EQ(config(c.device, c.offset, c.width), c.value)
        << int{c.device} << ":" << std::hex << int{c.offset};
  }
  // Without the enable bit no configuration cycle happens; other buses are empty.
  EXPECT_EQ(config(2, 0x00, 4, 0), 0xFFFFFFFFu);
  EXPECT_EQ(bus.read_config(1, 2, 0, 0, 4), 0xFFFFFFFFu);
  // The address register reads back without its two low bits; it answers double words only.
  bus.port_out(vpc::PciBus::kAddressPort, 0x80001013u, 4);
  EXPECT_EQ(bus.port_in(vpc::PciBus::kAddressPort, 4), std::optional<std::uint32_t>(0x80001010u));
  EXPECT_FALSE(bus.port_in(vpc::PciBus::kAddressPort, 1).has_value());
  EXPECT_FALSE(bus.port_out(vpc::PciBus::kAddressPort + 1, 0, 1));

  // BAR0 answers the sizing probe and stays at its base.
  bus.port_out(vpc::PciBus::kAddressPort, 0x80000000u | (2 << 11) | 0x10, 4);
  bus.port_out(vpc::PciBus::kDataPort, 0xFFFFFFFF, 4);
  EXPECT_EQ(bus.read_config(0, 2, 0, 0x10, 4), 0xFF000008u);
  bus.port_out(vpc::PciBus::kDataPort, 0x12345678, 4);
  EXPECT_EQ(bus.read_config(0, 2, 0, 0x10, 4), 0xFD000008u);
  // So do the I/O BAR (16 ports) and the memory BAR after it; a missing BAR stays 0.
  for (const auto& [offset, sized, placed] :
       {std::tuple{0x10, 0xFFFFFFF1u, 0xC001u}, std::tuple{0x14, 0xFF000008u, 0xFD000008u},
        std::tuple{0x18, 0u, 0u}}) {
    bus.port_out(vpc::PciBus::kAddressPort, 0x80000000u | (4 << 11) | offset, 4);
    bus.port_out(vpc::PciBus::kDataPort, 0xFFFFFFFF, 4);
    EXPECT_EQ(bus.read_config(0, 4, 0, static_cast<std::uint8_t>(offset), 4), sized) << offset;
    bus.port_out(vpc::PciBus::kDataPort, 0, 4);
    EXPECT_EQ(bus.read_config(0, 4, 0, static_cast<std::uint8_t>(offset), 4), placed) << offset;
  }
  // The command register takes its decode bits; the IDs are read-only.
  bus.port_out(vpc::PciBus::kAddressPort, 0x80000000u | (2 << 11) | 0x04, 4);
  bus.port_out(vpc::PciBus::kDataPort, 0xFFFF0000, 4);
  EXPECT_EQ(bus.read_config(0, 2, 0, 0x04, 2), 0u);
  bus.port_out(vpc::PciBus::kAddressPort, 0x80000000u | (2 << 11), 4);
  bus.port_out(vpc::PciBus::kDataPort, 0, 4);
  EXPECT_EQ(bus.read_config(0, 2, 0, 0x00, 4), 0x11111234u);
}

// The DISPI scanout in every direct-colour format and through the DAC, with a virtual width
// and display offsets: the visible pixel (2, 1) sits at ((1 + y_offset) x pitch +
// (2 + x_offset) x bytes per pixel) in video memory.
TEST(BochsVgaScanout, DispiFormatsOffsetsAndVirtualWidth) {
  struct Case {
    std::uint16_t bpp;
    std::uint32_t bytes;
    std::uint32_t value;
    std::array<std::uint8_t, 3> rgb;
  };
  for (const Case c :
       {Case{8, 1, 5, {0xFF, 0x00, 0x55}},
        Case{15, 2, (0x1Fu << 10) | (0x10u << 5) | 0x01u, {0xFF, 0x84, 0x08}},
        Case{16, 2, (0x01u << 11) | (0x20u << 5) | 0x1Fu, {0x08, 0x82, 0xFF}},
        Case{24, 3, 0x332211, {0x33, 0x22, 0x11}}, Case{32, 4, 0xFF332211, {0x33, 0x22, 0x11}}}) {
    BochsVga vga;
    vga.port_out(0x3C8, 5, 1);
    for (std::uint8_t v : {63, 0, 21}) vga.port_out(0x3C9, v, 1);
    set_dispi_mode(vga, 4, 3, c.bpp);
    dispi_out(vga, BochsVga::kVirtWidth, 6);
    dispi_out(vga, BochsVga::kXOffset, 1);
    dispi_out(vga, BochsVga::kYOffset, 2);
    const std::uint32_t pitch = 6 * c.bytes;
    auto vram = vga.vram();
    const std::uint32_t at = (1 + 2) * pitch + (2 + 1) * c.bytes;
    for (std::uint32_t b = 0; b < c.bytes; ++b) vram[at + b] = std::byte(c.value >> (8 * b));

    const vpc::Image image = vga.scanout();
    ASSERT_EQ(image.width, 4u) << c.bpp;
    ASSERT_EQ(image.height, 3u) << c.bpp;
    for (std::uint32_t y = 0; y < 3; ++y) {
      for (std::uint32_t x = 0; x < 4; ++x) {
        const std::array<std::uint8_t, 3> expected =
            x == 2 && y == 1 ? c.rgb : std::array<std::uint8_t, 3>{};
        const std::uint8_t* p = image.pixel(x, y);
        EXPECT_EQ((std::array<std::uint8_t, 3>{p[0], p[1], p[2]}), expected)
            << c.bpp << " bpp at " << x << "," << y;
      }
    }
  }
}

TEST(BochsVgaScanout, NothingPastTheEndOfVideoMemoryAndRatesByMode) {
  BochsVga vga(64u << 10);
  EXPECT_EQ(vga.refresh_rate(), 70.0);
  std::fill(vga.vram().begin(), vga.vram().end(), std::byte{0xFF});
  set_dispi_mode(vga, 16, 4, 32, BochsVga::kEnabled | BochsVga::kNoClearMem);
  EXPECT_EQ(vga.refresh_rate(), 60.0);
  dispi_out(vga, BochsVga::kYOffset, 1023);  // row 0 is the last line of memory
  const vpc::Image image = vga.scanout();
  ASSERT_EQ(image.width, 16u);
  EXPECT_EQ(image.pixel(15, 0)[0], 0xFF);
  EXPECT_EQ(image.pixel(0, 1)[0], 0x00);
  EXPECT_EQ(image.pixel(15, 3)[2], 0x00);
}

// Mode 13h as a VGA BIOS programs it: 640 dots and 400 lines, halved by the 256-colour
// shift and by scanning each row twice, rows of 40 double words.
void program_mode_13h(BochsVga& vga) {
  for (const auto& [index, value] :
       {std::pair<std::uint8_t, std::uint8_t>{0x01, 0x01}, {0x04, 0x0E}}) {
    vga.port_out(0x3C4, index | (value << 8), 2);
  }
  for (const auto& [index, value] :
       {std::pair<std::uint8_t, std::uint8_t>{0x05, 0x40}, {0x06, 0x05}}) {
    vga.port_out(0x3CE, index | (value << 8), 2);
  }
  for (const auto& [index, value] : {std::pair<std::uint8_t, std::uint8_t>{0x01, 0x4F},
                                     {0x07, 0x1F},
                                     {0x09, 0x41},
                                     {0x12, 0x8F},
                                     {0x13, 0x28},
                                     {0x14, 0x40},
                                     {0x0C, 0x00},
                                     {0x0D, 0x00}}) {
    vga.port_out(0x3D4, index | (value << 8), 2);
  }
}

TEST(BochsVgaScanout, VgaModesFromTheCrtController) {
  BochsVga vga;
  program_mode_13h(vga);
  vga.port_out(0x3C8, 7, 1);
  for (std::uint8_t v : {63, 63, 0}) vga.port_out(0x3C9, v, 1);
  vga.vga_window()[320 * 1 + 2] = std::byte{7};
  vpc::Image image = vga.scanout();
  ASSERT_EQ(image.width, 320u);
  ASSERT_EQ(image.height, 200u);
  EXPECT_EQ(image.pixel(2, 1)[0], 0xFF);
  EXPECT_EQ(image.pixel(2, 1)[1], 0xFF);
  EXPECT_EQ(image.pixel(2, 1)[2], 0x00);
  EXPECT_EQ(image.pixel(3, 1)[0], 0x00);
  // The PEL mask applies before the DAC: 7 AND 3 shows entry 3.
  vga.port_out(0x3C8, 3, 1);
  for (std::uint8_t v : {0, 0, 63}) vga.port_out(0x3C9, v, 1);
  vga.port_out(0x3C6, 0x03, 1);
  EXPECT_EQ(vga.scanout().pixel(2, 1)[0], 0x00);
  EXPECT_EQ(vga.scanout().pixel(2, 1)[2], 0xFF);
  vga.port_out(0x3C6, 0xFF, 1);
  // A start address one row (80 double words) on moves the picture up a row.
  vga.port_out(0x3D4, 0x0D | (80 << 8), 2);
  image = vga.scanout();
  EXPECT_EQ(image.pixel(2, 0)[0], 0xFF);
  EXPECT_EQ(image.pixel(2, 1)[0], 0x00);

  // Text mode: 80 characters of 9 dots, 400 lines, shown blank.
  vga.port_out(0x3CE, 0x0E06, 2);
  vga.port_out(0x3C4, 0x0001, 2);
  image = vga.scanout();
  EXPECT_EQ(image.width, 720u);
  EXPECT_EQ(image.height, 400u);
  EXPECT_EQ(std::count(image.rgb.begin(), image.rgb.end(), 0), static_cast<long>(image.rgb.size()));
}

// The window as the graphics controller's memory map select, chain-4 and the DISPI bank place
// it, each case from a fresh device: where it shows video memory, from which byte, or that it
// is plain memory (the planar and odd/even modes).
TEST(BochsVgaWindow, MemoryMapChainFourAndBankPlaceIt) {
  using View = BochsVga::WindowView;
  struct Case {
    const char* what;
    std::uint8_t misc, memory_mode;  // GR06, SR04
    std::uint16_t bank;
    std::uint16_t dispi_bpp;  // 0: the extension off
    std::optional<View> view;
  };
  const Case cases[] = {
      {"mode 13h: A0000h 64 KiB", 0x05, 0x0E, 0, 0, View{0xA0000, 0x10000, 0}},
      {"the bank moves the 64 KiB window", 0x05, 0x0E, 3, 0, View{0xA0000, 0x10000, 0x30000}},
      {"A0000h 128 KiB is not banked", 0x01, 0x0E, 3, 0, View{0xA0000, 0x20000, 0}},
      {"B0000h 32 KiB", 0x09, 0x0E, 3, 0, View{0xB0000, 0x8000, 0}},
      {"B8000h 32 KiB", 0x0D, 0x0E, 3, 0, View{0xB8000, 0x8000, 0}},
      {"planar: plain memory", 0x05, 0x06, 0, 0, std::nullopt},
      {"text, odd/even: plain memory", 0x0E, 0x02, 0, 0, std::nullopt},
      // The extension forces chain-4 in the 64 KiB at A0000h whatever the VGA registers hold.
      {"DISPI 8 bits", 0x0E, 0x02, 2, 8, View{0xA0000, 0x10000, 0x20000}},
      {"DISPI 32 bits", 0x00, 0x00, 17, 32, View{0xA0000, 0x10000, 17 * 0x10000}},
      {"DISPI 4 bits is planar", 0x05, 0x0E, 2, 4, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BochsVga vga;
    vga.port_out(0x3CE, 0x06 | (c.misc << 8), 2);
    vga.port_out(0x3C4, 0x04 | (c.memory_mode << 8), 2);
    if (c.dispi_bpp != 0) set_dispi_mode(vga, 640, 480, c.dispi_bpp);
    dispi_out(vga, BochsVga::kBank, c.bank);
    EXPECT_EQ(vga.window_view(), c.view);

    // The pieces cover A0000h-BFFFFh: the view in video memory, the rest plain memory.
    const std::vector<vpc::MemoryWindow> pieces = vga.window_pieces();
    std::uint32_t at = 0xA0000;
    for (const vpc::MemoryWindow& piece : pieces) {
      EXPECT_EQ(piece.base, at);
      const bool in_vram = piece.memory.data() >= vga.vram().data() &&
                           piece.memory.data() < vga.vram().data() + vga.vram().size();
      const bool is_view = c.view && piece.base == c.view->base;
      EXPECT_EQ(in_vram, is_view) << std::hex << piece.base;
      if (is_view) {
        EXPECT_EQ(piece.memory.data(), vga.vram().data() + c.view->vram_offset);
        EXPECT_EQ(piece.memory.size(), c.view->size);
      }
      at += static_cast<std::uint32_t>(piece.memory.size());
    }
    EXPECT_EQ(at, 0xC0000u);
  }
}

// Counts the address space's changes a listener is told of.
struct Changes final : vpc::MemoryListener {
  void unmap(platform::PhysicalAddress, std::uint64_t) override {}
  void map(platform::PhysicalAddress, std::span<std::byte>, bool) override {}
  void committed() override { ++count; }
  int count = 0;
};

TEST(BochsVgaWindow, TheAddressSpaceIsChangedWhenItMovesOnly) {
  BochsVga vga;
  vpc::PhysicalMemory memory;
  vga.place_window_in(memory);
  program_mode_13h(vga);
  Changes changes;
  int& moved = changes.count;
  {
    const auto listening = memory.listen(changes);
    moved = 0;  // the map as it was, told at once
    dispi_out(vga, BochsVga::kBank, 1);
    EXPECT_EQ(moved, 1);
    dispi_out(vga, BochsVga::kBank, 1);  // the same bank again
    vga.port_out(0x3D4, 0x0D | (80 << 8), 2);
    vga.port_out(0x3C8, 7, 1);
    EXPECT_EQ(moved, 1);
    vga.port_out(0x3C4, 0x0604, 2);  // chain-4 off
    EXPECT_EQ(moved, 2);
    vga.port_out(0x3C4, 0x0E04, 2);
    EXPECT_EQ(moved, 3);
    // Switching the extension off puts the window back at the start of video memory, the
    // bank register as it was.
    set_dispi_mode(vga, 320, 200, 8);
    dispi_out(vga, BochsVga::kBank, 1);
    EXPECT_EQ(vga.window_view()->vram_offset, 0x10000u);
    moved = 0;
    dispi_out(vga, BochsVga::kEnable, 0);
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(vga.window_view()->vram_offset, 0u);
    EXPECT_EQ(dispi_in(vga, BochsVga::kBank), 1);
  }
  dispi_out(vga, BochsVga::kBank, 2);
  EXPECT_EQ(moved, 1) << "told after the listening ended";
}

// The DAC's width follows the ENABLE register's 8-bit DAC bit: eight bits a component kept and
// shown as they are, six bits widened as ever; narrowing keeps six bits of each entry.
TEST(BochsVgaDac, TheEnableRegistersEightBitDacBitSetsItsWidth) {
  BochsVga vga;
  program_mode_13h(vga);
  vga.vga_window()[0] = std::byte{9};
  const auto load = [&](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    vga.port_out(0x3C8, 9, 1);
    for (const std::uint8_t v : {r, g, b}) vga.port_out(0x3C9, v, 1);
  };
  const auto pixel = [&] {
    const vpc::Image image = vga.scanout();
    return std::array<std::uint8_t, 3>{image.pixel(0, 0)[0], image.pixel(0, 0)[1],
                                       image.pixel(0, 0)[2]};
  };
  load(0x20, 0x3F, 0xC1);
  EXPECT_EQ(vga.dac().entry(9), (vpc::DacEntry{0x20, 0x3F, 0x01}));
  EXPECT_EQ(pixel(), (std::array<std::uint8_t, 3>{0x82, 0xFF, 0x04}));

  dispi_out(vga, BochsVga::kEnable, BochsVga::kDac8Bit);  // the mode stays off
  EXPECT_EQ(vga.dac().component_bits(), 8u);
  load(0x80, 0xFF, 0x01);
  EXPECT_EQ(vga.dac().entry(9), (vpc::DacEntry{0x80, 0xFF, 0x01}));
  EXPECT_EQ(pixel(), (std::array<std::uint8_t, 3>{0x80, 0xFF, 0x01}));
  vga.port_out(0x3C7, 9, 1);
  EXPECT_EQ(vga.port_in(0x3C9, 1), 0x80u);

  dispi_out(vga, BochsVga::kEnable, 0);
  EXPECT_EQ(vga.dac().component_bits(), 6u);
  EXPECT_EQ(vga.dac().entry(9), (vpc::DacEntry{0x00, 0x3F, 0x01}));
}

}  // namespace
