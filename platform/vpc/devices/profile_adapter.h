// The profile adapter: its memories (the VGA window and the video memory behind the linear
// frame buffer), the VGA core's DAC and input status, and the registers that say what the
// screen shows. The profile video BIOS programs it; its scanout (profile_scanout.cpp) reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/vpc/bus/page_memory.h"

#include "platform/vpc/devices/display_device.h"
#include "platform/vpc/devices/frame_layout.h"
#include "platform/vpc/devices/vga/dac.h"
#include "platform/vpc/devices/vga/input_status.h"

namespace vpc {

enum class ScreenMode {
  text,     // 80 x 25 text (shown blank)
  vga_256,  // mode 13h: 320 x 200, one byte per pixel through the DAC, at A0000h
  linear,   // a VBE mode from video memory
};

class ProfileAdapter final : public DisplayDevice {
 public:
  explicit ProfileAdapter(std::uint32_t video_memory_bytes);

  // --- DisplayDevice ---
  Image scanout() const override;
  std::optional<DirectFrame> direct_frame() const override;
  double refresh_rate() const override { return screen_mode_ == ScreenMode::linear ? 60.0 : 70.0; }
  // The window is plain memory at A0000h-BFFFFh: the profile BIOS's mode 13h reads it
  // linearly, and no register moves it.
  std::vector<MemoryWindow> window_pieces() override { return {{kVgaWindow, vga_memory_}}; }
  std::span<std::byte> vram() override { return video_memory_; }
  bool port_out(std::uint16_t port, std::uint32_t value, PortWidth width) override;
  std::optional<std::uint32_t> port_in(std::uint16_t port, PortWidth width) override;

  PageMemory& video_memory() { return video_memory_; }
  const PageMemory& video_memory() const { return video_memory_; }
  PageMemory& vga_memory() { return vga_memory_; }
  const PageMemory& vga_memory() const { return vga_memory_; }
  Dac& dac() { return dac_; }
  const Dac& dac() const { return dac_; }

  // Mode registers, as a video BIOS programs them.
  void set_text_mode();
  void set_vga_256_mode();
  void set_linear_mode(const FrameLayout& mode, bool clear_memory);
  void set_display_start(std::uint32_t x, std::uint32_t y);

  ScreenMode screen_mode() const { return screen_mode_; }
  // The linear mode last set: the frame in video memory, from the display start on.
  const FrameLayout& linear_mode() const { return linear_mode_; }
  std::uint32_t display_start_x() const { return start_x_; }
  std::uint32_t display_start_y() const { return start_y_; }

 protected:
  Geometry vbe_geometry() const override {
    return {linear_mode_.width, linear_mode_.height, linear_mode_.bits_per_pixel};
  }

 private:
  // Where the display start puts the linear mode's first pixel in video memory.
  std::uint64_t linear_start() const;
  PageMemory video_memory_;
  PageMemory vga_memory_;
  Dac dac_;
  ScreenMode screen_mode_ = ScreenMode::text;
  FrameLayout linear_mode_;
  std::uint32_t start_x_ = 0;
  std::uint32_t start_y_ = 0;
  vga::InputStatus1 input_status_;
};

}  // namespace vpc
