// vbeinfo: what the display layer finds on an adapter and what it would choose. Runs the
// layer's own discovery and mode choice, and explains a fallback by the cause it noted.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/frame_size.h"
#include "display/converters.h"
#include "display/display.h"
#include "display/transfer_buffer.h"
#include "platform/flat_memory.h"
#include "platform/runtime.h"
#include "platform/vbe_blocks.h"
#include "tools/profile_dump.h"
#include "tools/real_mode_string.h"

namespace {

constexpr platform::ProgramOption kOptions[] = {
    {"--size", "WxH", "the frame size to choose a mode for (default 320x200)",
     common::valid_frame_size, common::kFrameSizeExpected},
    {"--profile", "", "print the adapter as a profile file to edit: what its BIOS answers"},
};

std::string format(const char* pattern, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

// The cause in words; info is the chosen mode's block, which the mode choice left in the
// transfer buffer when it got as far as a mode.
std::string fallback_text(const display::FallbackCause& cause,
                          const platform::ModeInfoBlock& info) {
  using display::FallbackReason;
  switch (cause.reason) {
    case FallbackReason::none: return "no cause noted";
    case FallbackReason::no_controller_info: return "no VBE controller information";
    case FallbackReason::no_vbe2: return "no VBE 2.0 (VbeVersion below 0200h)";
    case FallbackReason::size_not_searchable:
      return "sizes of 16384 or more cannot be searched for";
    case FallbackReason::no_candidate: return "no candidate is at least as wide and as high";
    case FallbackReason::mode_smaller_than_request:
      return format("the chosen mode is only %ux%u at %u bits, smaller than its sort key claims",
                    info.XResolution, info.YResolution, info.BitsPerPixel);
    case FallbackReason::pitch_shorter_than_row:
      return format("the chosen mode's BytesPerScanLine %u is shorter than an image row",
                    info.BytesPerScanLine);
    case FallbackReason::image_exceeds_memory:
      return "the chosen mode's image does not fit the video memory the BIOS reports";
    case FallbackReason::frame_buffer_below_1mib:
      return format("the chosen mode's PhysBasePtr %08Xh is below 1 MiB", info.PhysBasePtr);
    case FallbackReason::mode_set_refused:
      return format("the BIOS refused the mode set (AX=%04Xh)", cause.mode_set_status);
    case FallbackReason::mode_set_not_done:
      return format("the BIOS did not do the mode set (AX=%04Xh: AH 00h, AL not 4Fh)",
                    cause.mode_set_status);
    case FallbackReason::mapping_refused: return "the host refused to map the frame buffer";
  }
  return "no cause noted";
}

}  // namespace

const platform::ProgramInfo program_info{
    .name = "vbeinfo",
    .summary = "the VBE modes the display layer finds on an adapter, and the one it chooses",
    .options = kOptions,
    .headless_by_default = true,
    .presents_frames = false,
};

int program_main(int argc, char** argv) {
  // --profile is the one flag; the rest are option-value pairs.
  bool profile = false;
  std::vector<char*> pairs;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strcmp(argv[i], "--profile") == 0) {
      profile = true;
    } else {
      pairs.push_back(argv[i]);
    }
  }
  const auto requested =
      common::size_option(static_cast<int>(pairs.size()), pairs.data(), "vbeinfo", {320, 200});
  if (!requested) return 2;
  const common::FrameSize size = *requested;

  platform::Services& services = platform::process_services();
  if (profile) {
    const tools::ProfileDump dump = tools::dump_profile(services);
    std::fputs(dump.json.c_str(), stdout);
    // Modes the BIOS answers that a profile cannot describe (a text mode, say) are left out.
    if (!dump.skipped.empty()) std::fprintf(stderr, "vbeinfo: left out: %s", dump.skipped.c_str());
    return 0;
  }
  // The report is printed once the display is closed: before that the screen is the
  // display's, in a graphics mode or in the terminal's alternate screen.
  std::string report;
  display::Display display(services);
  if (!display.probe_vbe_modes()) {
    display.close();
    std::fputs("flat access refused by the host: the display cannot be opened\n", stdout);
    return 1;
  }
  const display::DisplayState& state = display.state();
  const platform::FlatAddress buffer = platform::flat_address(services, services.transfer_buffer());
  const auto controller = platform::read_flat<platform::VbeInfoBlock>(services, buffer);

  if (display.discovery_failure() == display::FallbackReason::no_controller_info) {
    report += "controller: the host failed the real-mode call\n";
  } else {
    report += format("controller: VbeVersion %04Xh, TotalMemory %u (%u KiB), OEM \"%s\"\n",
                     controller.VbeVersion, controller.TotalMemory, controller.TotalMemory * 64u,
                     tools::real_mode_string(services, controller.OemStringPtr, 80).c_str());
  }

  if (state.vbe2_present == 1) {
    report +=
        "candidates, in the order they are tried (image_pages: NumberOfImagePages, the pages "
        "beyond the first):\n";
    report += "  mode  resolution  bpp  red  pitch  image_pages  key\n";
    for (const display::ModeCandidate& c : state.candidates) {
      if (c.sort_key == display::kTerminatorKey) break;
      display.query_mode_info(c.mode_number);
      const auto info =
          platform::read_flat<platform::ModeInfoBlock>(services, buffer + display::kModeInfoOffset);
      const std::string resolution =
          std::to_string(info.XResolution) + "x" + std::to_string(info.YResolution);
      report += format("  %03Xh  %-10s  %3u  %3u  %5u  %11u  %08Xh\n", c.mode_number,
                       resolution.c_str(), info.BitsPerPixel, info.RedFieldPosition,
                       info.BytesPerScanLine, unsigned{info.NumberOfImagePages}, c.sort_key);
    }
    if (state.candidates[0].sort_key == display::kTerminatorKey) report += "  (none)\n";
  }

  display.set_display_mode(size.width, size.height);
  report += format("request %ux%u: ", size.width, size.height);
  if (!display::is_vga_fallback(state.converter)) {
    const display::ModeCandidate& chosen =
        display::find_candidate(state.candidates, size.width, size.height);
    const auto info =
        platform::read_flat<platform::ModeInfoBlock>(services, buffer + display::kModeInfoOffset);
    report += format("mode %03Xh, %ux%u at %u bits, %s\n", chosen.mode_number, info.XResolution,
                     info.YResolution, info.BitsPerPixel, display::converter_name(state.converter));
    // The converter goes by depth and red's position alone; a card whose masks say otherwise
    // (a 16-bit mode with a 5-bit green) gets pixels in the converter's layout all the same.
    const display::WrittenFields mode{info.RedMaskSize,   info.RedFieldPosition,
                                      info.GreenMaskSize, info.GreenFieldPosition,
                                      info.BlueMaskSize,  info.BlueFieldPosition};
    if (const display::WrittenFields written = display::written_fields(state.converter);
        mode != written) {
      report += format(
          "  the mode's masks (red %u at %u, green %u at %u, blue %u at %u) differ from those "
          "%s writes (red %u at %u, green %u at %u, blue %u at %u)\n",
          mode.red_size, mode.red_position, mode.green_size, mode.green_position, mode.blue_size,
          mode.blue_position, display::converter_name(display::portable_form(state.converter)),
          written.red_size, written.red_position, written.green_size, written.green_position,
          written.blue_size, written.blue_position);
    }
    // The layer's addresses are flat ones, in its data segment; a trace shows the mapping's
    // linear address, which is the flat one plus the segment's base.
    const std::uint32_t base = services.data_segment_base();
    report += format(
        "  lfb_base %08Xh (flat; linear %08Xh, the data segment's base %08Xh added), "
        "line_skip %u\n",
        state.lfb_base, state.lfb_base + base, base, state.line_skip);
    report +=
        format("  page_start %08Xh %08Xh (flat), page_scanline %u %u (%s)\n", state.page_start[0],
               state.page_start[1], state.page_scanline[0], state.page_scanline[1],
               state.page_start[0] == state.page_start[1] ? "one page" : "two pages");
  } else {
    const auto info =
        platform::read_flat<platform::ModeInfoBlock>(services, buffer + display::kModeInfoOffset);
    const std::string why = fallback_text(display.fallback_cause(), info);
    report +=
        format("falls back to VGA mode 13h, grey, scaled (%s); h_step %u, v_step %u, %s\n",
               why.c_str(), state.h_step, state.v_step, display::converter_name(state.converter));
  }
  display.close();
  std::fputs(report.c_str(), stdout);
  return 0;
}
