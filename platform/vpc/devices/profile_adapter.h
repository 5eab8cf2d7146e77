// The display adapter: its memories (the VGA window and the video memory behind the linear
// frame buffer), the DAC, and the registers that say what the screen shows. The video BIOS
// programs it; its scanout (profile_scanout.cpp) reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/vpc/devices/display_device.h"
#include "platform/vpc/devices/frame_scan.h"
#include "platform/vpc/devices/vga/dac.h"

namespace vpc {

// A VBE mode with a linear frame buffer, as the adapter scans it out.
struct LinearMode {
  std::uint16_t number = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bits_per_pixel = 0;
  std::uint32_t bytes_per_scan_line = 0;
  bool palette_indexed = false;  // packed pixel: one byte per pixel through the DAC
  ChannelFormat red, green, blue;
};

enum class ScreenMode {
  text,     // 80 x 25 text (shown blank)
  vga_256,  // mode 13h: 320 x 200, one byte per pixel through the DAC, at A0000h
  linear,   // a VBE direct-colour mode from video memory
};

class Adapter final : public DisplayDevice {
 public:
  explicit Adapter(std::uint32_t video_memory_bytes);

  // --- DisplayDevice ---
  Image scanout() const override;
  double refresh_rate() const override { return screen_mode_ == ScreenMode::linear ? 60.0 : 70.0; }
  std::span<std::byte> vga_window() override { return vga_memory_; }
  std::span<std::byte> vram() override { return video_memory_; }
  bool port_out(std::uint16_t port, std::uint32_t value, PortWidth width) override;
  std::optional<std::uint32_t> port_in(std::uint16_t port, PortWidth width) override;

  std::vector<std::byte>& video_memory() { return video_memory_; }
  const std::vector<std::byte>& video_memory() const { return video_memory_; }
  std::vector<std::byte>& vga_memory() { return vga_memory_; }
  const std::vector<std::byte>& vga_memory() const { return vga_memory_; }
  Dac& dac() { return dac_; }
  const Dac& dac() const { return dac_; }

  // Port access for the ports the adapter decodes; false for a port it does not decode.
  bool out(std::uint16_t port, std::uint8_t value);
  bool in(std::uint16_t port, std::uint8_t& value);

  // Mode registers, as a video BIOS programs them.
  void set_text_mode();
  void set_vga_256_mode();
  void set_linear_mode(const LinearMode& mode, bool clear_memory);
  void set_display_start(std::uint32_t x, std::uint32_t y);

  ScreenMode screen_mode() const { return screen_mode_; }
  const LinearMode& linear_mode() const { return linear_mode_; }
  std::uint32_t display_start_x() const { return start_x_; }
  std::uint32_t display_start_y() const { return start_y_; }

 private:
  std::vector<std::byte> video_memory_;
  std::vector<std::byte> vga_memory_;
  Dac dac_;
  ScreenMode screen_mode_ = ScreenMode::text;
  LinearMode linear_mode_;
  std::uint32_t start_x_ = 0;
  std::uint32_t start_y_ = 0;
  std::uint8_t input_status_ = 0;
};

}  // namespace vpc
