// The standard VGA core both display devices are built on: its port writes and the window, DAC
// and registers they give; the DAC's ports and input status 1 answer alike on the profile
// adapter and on the Bochs VGA device.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/vpc/devices/bochs_vga.h"
#include "platform/vpc/devices/profile_adapter.h"
#include "platform/vpc/devices/vga/core.h"

namespace {

using vpc::vga::WindowView;

struct PortWrites {
  const char* what;
  std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
  std::optional<WindowView> window;  // over 256 KiB of video memory, the bank at 20000h
  // Registers after the writes: (kind, index, value), kind 'S'equencer, 'G'raphics,
  // 'C'RT controller, 'A'ttribute, 'M'iscellaneous output (index 0).
  std::vector<std::tuple<char, std::uint8_t, std::uint8_t>> registers;
  std::optional<vpc::DacEntry> dac_entry_5;
};

const PortWrites kPortWrites[] = {
    {"power-on: planar, no view", {}, std::nullopt, {{'S', 4, 0}, {'G', 6, 0}, {'M', 0, 0}}, {}},
    {"chain-4 with map 0: A0000h 128 KiB",
     {{0x3C4, 0x04}, {0x3C5, 0x08}},
     WindowView{0xA0000, 0x20000, 0},
     {{'S', 4, 0x08}},
     {}},
    {"mode 13h's map 1: A0000h 64 KiB at the bank",
     {{0x3C4, 0x04}, {0x3C5, 0x0E}, {0x3CE, 0x06}, {0x3CF, 0x05}},
     WindowView{0xA0000, 0x10000, 0x20000},
     {{'S', 4, 0x0E}, {'G', 6, 0x05}},
     {}},
    {"map 2: B0000h 32 KiB",
     {{0x3C4, 0x04}, {0x3C5, 0x08}, {0x3CE, 0x06}, {0x3CF, 0x09}},
     WindowView{0xB0000, 0x8000, 0},
     {},
     {}},
    {"map 3: B8000h 32 KiB",
     {{0x3C4, 0x04}, {0x3C5, 0x08}, {0x3CE, 0x06}, {0x3CF, 0x0D}},
     WindowView{0xB8000, 0x8000, 0},
     {},
     {}},
    {"chain-4 off again: no view",
     {{0x3C4, 0x04}, {0x3C5, 0x0E}, {0x3CE, 0x06}, {0x3CF, 0x05}, {0x3C5, 0x06}},
     std::nullopt,
     {{'S', 4, 0x06}},
     {}},
    // The index stays where it was written: a second data write goes to the same register.
    {"an index holds for every data write",
     {{0x3D4, 0x13}, {0x3D5, 0x28}, {0x3D5, 0x50}, {0x3B4, 0x0C}, {0x3B5, 0x12}},
     std::nullopt,
     {{'C', 0x13, 0x50}, {'C', 0x0C, 0x12}},
     {}},
    {"indices wrap at the register file's size",
     {{0x3C4, 0x0C}, {0x3C5, 0x77}, {0x3CE, 0x13}, {0x3CF, 0x66}},
     std::nullopt,
     {{'S', 4, 0x77}, {'G', 3, 0x66}},
     {}},
    {"attribute index and data alternate, the index six bits over 32 registers",
     {{0x3C0, 0x10}, {0x3C0, 0x41}, {0x3C0, 0x12}, {0x3C0, 0x07}, {0x3C0, 0x31}, {0x3C0, 0x09}},
     std::nullopt,
     {{'A', 0x10, 0x41}, {'A', 0x12, 0x07}, {'A', 0x11, 0x09}},
     {}},
    {"miscellaneous output", {{0x3C2, 0x63}}, std::nullopt, {{'M', 0, 0x63}}, {}},
    {"a DAC entry of six bits a component",
     {{0x3C8, 5}, {0x3C9, 10}, {0x3C9, 0x7F}, {0x3C9, 0xC1}},
     std::nullopt,
     {},
     vpc::DacEntry{10, 0x3F, 0x01}},
};

class VgaCorePortWrites : public ::testing::TestWithParam<PortWrites> {};

TEST_P(VgaCorePortWrites, GiveTheWindowDacAndRegisters) {
  const PortWrites& c = GetParam();
  vpc::vga::Core core;
  for (const auto& [port, value] : c.writes) ASSERT_TRUE(core.port_out(port, value)) << port;
  EXPECT_EQ(core.window(256u << 10, 0x20000), c.window);
  for (const auto& [kind, index, value] : c.registers) {
    SCOPED_TRACE(testing::Message() << kind << " " << int{index});
    switch (kind) {
      case 'S': EXPECT_EQ(core.sequencer(index), value); break;
      case 'G': EXPECT_EQ(core.graphics(index), value); break;
      case 'C': EXPECT_EQ(core.crtc(index), value); break;
      case 'A': EXPECT_EQ(core.attribute(index), value); break;
      default: EXPECT_EQ(core.misc_output(), value); break;
    }
  }
  if (c.dac_entry_5) {
    EXPECT_EQ(core.dac().entry(5), *c.dac_entry_5);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, VgaCorePortWrites, ::testing::ValuesIn(kPortWrites),
                         [](const auto& info) {
                           std::string name = info.param.what;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// A bank past video memory, or a view reaching past its end, keeps only the whole pages inside.
TEST(VgaCore, TheWindowIsOfWholePagesInsideVideoMemory) {
  vpc::vga::Core core;
  core.port_out(0x3C4, 0x04);
  core.port_out(0x3C5, 0x08);
  EXPECT_EQ(core.window(0x18800, 0), (WindowView{0xA0000, 0x18000, 0}));
  core.port_out(0x3CE, 0x06);
  core.port_out(0x3CF, 0x04);
  EXPECT_EQ(core.window(0x20000, 0x18000), (WindowView{0xA0000, 0x8000, 0x18000}));
  EXPECT_EQ(core.window(0x20000, 0x20000), std::nullopt);
  EXPECT_FALSE(core.port_out(0x3F8, 0));
  EXPECT_EQ(core.port_in(0x3F8), std::nullopt);
}

struct Device {
  const char* name;
  std::function<std::unique_ptr<vpc::DisplayDevice>()> make;
};

const Device kDevices[] = {
    {"profile adapter", [] { return std::make_unique<vpc::ProfileAdapter>(256u << 10); }},
    {"Bochs VGA", [] { return std::make_unique<vpc::BochsVga>(1u << 20); }},
};

std::optional<std::uint32_t> byte_in(vpc::DisplayDevice& device, std::uint16_t port) {
  return device.port_in(port, 1);
}

TEST(VgaCore, DacPortsAndInputStatusAnswerAlikeOnBothDevices) {
  for (const Device& d : kDevices) {
    SCOPED_TRACE(d.name);
    const auto device = d.make();
    // Write index 5, three components: the write index moves on to 6.
    ASSERT_TRUE(device->port_out(0x3C8, 5, 1));
    for (const std::uint32_t v : {10, 20, 0x7F}) ASSERT_TRUE(device->port_out(0x3C9, v, 1));
    EXPECT_EQ(byte_in(*device, 0x3C8), 6u);
    EXPECT_EQ(byte_in(*device, 0x3C7), 0u);  // DAC state after a write index
    // Read index 5 back: six bits a component, then the read index moves on.
    ASSERT_TRUE(device->port_out(0x3C7, 5, 1));
    EXPECT_EQ(byte_in(*device, 0x3C7), 3u);  // DAC state after a read index
    for (const std::uint32_t v : {10, 20, 0x3F}) EXPECT_EQ(byte_in(*device, 0x3C9), v);
    EXPECT_EQ(byte_in(*device, 0x3C9), 0u);  // entry 6, never written
    // The PEL mask reads back what was written; all ones at power-on.
    EXPECT_EQ(byte_in(*device, 0x3C6), 0xFFu);
    ASSERT_TRUE(device->port_out(0x3C6, 0x0F, 1));
    EXPECT_EQ(byte_in(*device, 0x3C6), 0x0Fu);
    // Input status 1: display-enable and vertical retrace toggle from read to read.
    const std::uint32_t first = byte_in(*device, 0x3DA).value();
    const std::uint32_t second = byte_in(*device, 0x3DA).value();
    EXPECT_EQ(first ^ second, 0x09u);
    EXPECT_EQ((first | second) & ~0x09u, 0u);
  }
}

TEST(VgaCore, ProfileAdapterShowsMode13hThroughThePelMask) {
  vpc::ProfileAdapter adapter(256u << 10);
  adapter.set_vga_256_mode();
  adapter.port_out(0x3C8, 0x05, 1);
  for (const std::uint32_t v : {63, 0, 0}) adapter.port_out(0x3C9, v, 1);
  adapter.port_out(0x3C8, 0x15, 1);
  for (const std::uint32_t v : {0, 0, 63}) adapter.port_out(0x3C9, v, 1);
  adapter.vga_memory()[321] = std::byte{0x15};
  EXPECT_EQ(adapter.scanout().pixel(1, 1)[2], 0xFF);  // entry 15h: blue
  adapter.port_out(0x3C6, 0x0F, 1);
  const vpc::Image masked = adapter.scanout();
  EXPECT_EQ(masked.pixel(1, 1)[0], 0xFF);  // 15h AND 0Fh: entry 5, red
  EXPECT_EQ(masked.pixel(1, 1)[2], 0x00);
}

}  // namespace
