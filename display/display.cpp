#include "display/display.h"

#include "display/converters.h"
#include "platform/runtime.h"

namespace display {

int Display::open(const char* /*title*/, std::uint32_t width, std::uint32_t height) {
  // Without flat access neither the transfer buffer nor video memory can be reached: report
  // the failure instead of probing, and let the caller take its failure path.
  if (!probe_vbe_modes()) return 0;
  set_display_mode(width, height);
  return 1;
}

int Display::update(const Pixel32* pixels) {
  if (services_.keyboard_poll() != 0) {
    restore_text_mode();
    services_.flat_access_off();
    services_.program_exit(1);
  }
  present_frame(pixels);
  return 1;
}

void Display::close() {
  restore_text_mode();
  services_.flat_access_off();
}

void Display::present_frame(const Pixel32* pixels) {
  ++state_.frame_counter;
  const std::uint32_t page = state_.frame_counter & 1;
  state_.converter(*this, pixels, state_.page_start[page]);
}

// The page the frame was just written to is shown from the next vertical retrace on: the
// last step of every direct-colour converter.
void Display::flip_page() {
  const std::uint32_t page = state_.frame_counter & 1;
  platform::Registers regs;
  regs.eax = 0x4F07;
  regs.ebx = 0x0080;
  regs.ecx = 0;
  regs.edx = platform::low_word(state_.page_scanline[page]);
  services_.int10(regs);
}

void Display::restore_text_mode() {
  // A mapping exists exactly when a VBE converter was chosen; none before a mode was set.
  if (state_.converter != nullptr && !is_vga_fallback(state_.converter)) {
    services_.free_physical(state_.lfb_base + services_.data_segment_base());
  }
  platform::Registers regs;
  regs.eax = 0x0003;
  services_.int10(regs);
}

}  // namespace display

namespace {

display::Display& process_display() {
  static display::Display the_display(platform::process_services());
  return the_display;
}

}  // namespace

std::int32_t display_open(const char* title, std::uint32_t width, std::uint32_t height) {
  return process_display().open(title, width, height);
}

std::int32_t display_update(const display::Pixel32* pixels) {
  return process_display().update(pixels);
}

void display_close() { process_display().close(); }
