// The standard VGA core both display devices are built on: the DAC's ports and input status 1
// answer alike on the profile adapter and on the Bochs VGA device.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "platform/vpc/devices/bochs_vga.h"
#include "platform/vpc/devices/profile_adapter.h"

namespace {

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
