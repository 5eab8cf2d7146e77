// vbeinfo: what the display layer finds on an adapter and what it would choose. Runs the
// layer's own discovery and mode choice, watching the calls it makes to explain a fallback.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/converters.h"
#include "display/display.h"
#include "display/transfer_buffer.h"
#include "examples/frame_size.h"
#include "platform/flat_memory.h"
#include "platform/runtime.h"
#include "platform/vbe_blocks.h"

namespace {

constexpr platform::ProgramOption kOptions[] = {
    {"--size", "WxH", "the frame size to choose a mode for (default 320x200)",
     examples::valid_frame_size, examples::kFrameSizeExpected},
};

// Passes every call on, noting the outcome of the ones that decide a fallback.
class WatchedServices final : public platform::Services {
 public:
  explicit WatchedServices(platform::Services& inner) : inner_(inner) {}

  bool controller_call_failed = false;
  bool mode_set_called = false;
  std::uint16_t mode_set_status = 0;
  bool mapping_refused = false;

  platform::LinearAddress transfer_buffer() const override { return inner_.transfer_buffer(); }
  platform::LinearAddress data_segment_base() const override { return inner_.data_segment_base(); }
  int flat_access_on() override { return inner_.flat_access_on(); }
  void flat_access_off() override { inner_.flat_access_off(); }
  int keyboard_poll() override { return inner_.keyboard_poll(); }
  [[noreturn]] void program_exit(int status) override {
    inner_.program_exit(status);
    std::abort();  // not reached: the inner exit does not return either
  }
  bool simulate_real_mode_interrupt(std::uint8_t interrupt, platform::RealModeRegs& regs) override {
    const bool controller = platform::low_word(regs.eax) == 0x4F00;
    const bool carry = inner_.simulate_real_mode_interrupt(interrupt, regs);
    if (controller) controller_call_failed = carry;
    return carry;
  }
  platform::PhysicalMapping map_physical(platform::PhysicalAddress physical,
                                         std::uint32_t size) override {
    const auto result = inner_.map_physical(physical, size);
    mapping_refused = result.carry;
    return result;
  }
  bool free_physical(platform::LinearAddress linear) override {
    return inner_.free_physical(linear);
  }
  void int10(platform::Registers& regs) override {
    const bool mode_set = platform::low_word(regs.eax) == 0x4F02;
    inner_.int10(regs);
    if (mode_set) {
      mode_set_called = true;
      mode_set_status = platform::low_word(regs.eax);
    }
  }
  void outb(std::uint16_t port, std::uint8_t value) override { inner_.outb(port, value); }
  std::span<std::byte> flat_memory(platform::FlatAddress address, std::uint32_t size) override {
    return inner_.flat_memory(address, size);
  }

 private:
  platform::Services& inner_;
};

std::string oem_string(platform::Services& services, std::uint32_t far_pointer) {
  const std::uint32_t linear = ((far_pointer >> 16) << 4) + (far_pointer & 0xFFFF);
  std::string text;
  for (std::uint32_t i = 0; i < 80 && linear + i < 0x100000; ++i) {
    const char c =
        platform::read_flat<char>(services, platform::flat_address(services, linear + i));
    if (c == '\0') break;
    text += c;
  }
  return text;
}

}  // namespace

const platform::ProgramInfo program_info{
    .name = "vbeinfo",
    .summary = "the VBE modes the display layer finds on an adapter, and the one it chooses",
    .options = kOptions,
    .headless_by_default = true,
};

int program_main(int argc, char** argv) {
  const auto requested = examples::size_option(argc, argv, "vbeinfo", {320, 200});
  if (!requested) return 2;
  const examples::FrameSize size = *requested;

  WatchedServices services(platform::process_services());
  display::Display display(services);
  if (!display.probe_vbe_modes()) {
    std::printf("flat access refused by the host: the display cannot be opened\n");
    display.close();
    return 1;
  }
  const display::DisplayState& state = display.state();
  const platform::FlatAddress buffer = platform::flat_address(services, services.transfer_buffer());
  const auto controller = platform::read_flat<platform::VbeInfoBlock>(services, buffer);

  if (services.controller_call_failed) {
    std::printf("controller: the host failed the real-mode call\n");
  } else {
    std::printf("controller: VbeVersion %04Xh, TotalMemory %u (%u KiB), OEM \"%s\"\n",
                controller.VbeVersion, controller.TotalMemory, controller.TotalMemory * 64u,
                oem_string(services, controller.OemStringPtr).c_str());
  }

  if (state.vbe2_present == 1) {
    std::printf("candidates, in the order they are tried:\n");
    std::printf("  mode  resolution  bpp  red  pitch  pages  key\n");
    for (const display::ModeCandidate& c : state.candidates) {
      if (c.sort_key == display::kTerminatorKey) break;
      display.query_mode_info(c.mode_number);
      const auto info =
          platform::read_flat<platform::ModeInfoBlock>(services, buffer + display::kModeInfoOffset);
      const std::string resolution =
          std::to_string(info.XResolution) + "x" + std::to_string(info.YResolution);
      std::printf("  %03Xh  %-10s  %3u  %3u  %5u  %5u  %08Xh\n", c.mode_number, resolution.c_str(),
                  info.BitsPerPixel, info.RedFieldPosition, info.BytesPerScanLine,
                  info.NumberOfImagePages + 1u, c.sort_key);
    }
    if (state.candidates[0].sort_key == display::kTerminatorKey) std::printf("  (none)\n");
  }

  display.set_display_mode(size.width, size.height);
  std::printf("request %ux%u: ", size.width, size.height);
  if (!display::is_vga_fallback(state.converter)) {
    const display::ModeCandidate& chosen =
        display::find_candidate(state.candidates, size.width, size.height);
    const auto info =
        platform::read_flat<platform::ModeInfoBlock>(services, buffer + display::kModeInfoOffset);
    std::printf("mode %03Xh, %ux%u at %u bits, %s\n", chosen.mode_number, info.XResolution,
                info.YResolution, info.BitsPerPixel, display::converter_name(state.converter));
    std::printf("  lfb_base %08Xh, line_skip %u\n", state.lfb_base, state.line_skip);
    std::printf("  page_start %08Xh %08Xh, page_scanline %u %u (%s)\n", state.page_start[0],
                state.page_start[1], state.page_scanline[0], state.page_scanline[1],
                state.page_start[0] == state.page_start[1] ? "one page" : "two pages");
  } else {
    std::string why;
    if (state.vbe2_present != 1) {
      why = services.controller_call_failed ? "no VBE controller information"
                                            : "no VBE 2.0 (VbeVersion below 0200h)";
    } else if (size.width > 16383 || size.height > 16383) {
      why = "sizes of 16384 or more cannot be searched for";
    } else if (display::find_candidate(state.candidates, size.width, size.height).sort_key ==
               display::kTerminatorKey) {
      why = "no candidate is at least as wide and as high";
    } else if (!services.mode_set_called) {
      why = "the chosen mode's image does not fit the video memory the BIOS reports";
    } else if (platform::high_byte(services.mode_set_status) != 0) {
      char text[64];
      std::snprintf(text, sizeof text, "the BIOS refused the mode set (AX=%04Xh)",
                    services.mode_set_status);
      why = text;
    } else if (services.mapping_refused) {
      why = "the host refused to map the frame buffer";
    }
    std::printf("falls back to VGA mode 13h, grey, scaled (%s); h_step %u, v_step %u\n",
                why.c_str(), state.h_step, state.v_step);
  }
  display.close();
  return 0;
}
