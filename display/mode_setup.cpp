// Mode choice and frame geometry: the first fitting candidate, set with a linear frame buffer,
// mapped, and the image centred in one or two pages.
#include "display/converters.h"
#include "display/display.h"
#include "display/transfer_buffer.h"
#include "platform/flat_memory.h"
#include "platform/vbe_blocks.h"

namespace display {
namespace {

// The search key cannot order sizes from 16384 on, so no mode found for them is known to fit.
constexpr std::uint32_t kLargestOrderableSize = 16383;
constexpr platform::PhysicalAddress kFirstMegabyte = 0x100000;

struct ConverterChoice {
  Converter converter;
  std::uint32_t bytes_per_pixel;
};

ConverterChoice choose_converter(std::uint8_t bits_per_pixel, std::uint8_t red_position) {
  // Red in the high bits (position above 0) is the rgb layouts; red at bit 0 the bgr ones.
  const bool red_high = red_position != 0;
  switch (bits_per_pixel) {
    case 32: return {red_high ? convert_rgb32 : convert_bgr32, 4};
    case 24: return {red_high ? convert_rgb24 : convert_bgr24, 3};
    case 16: return {red_high ? convert_rgb565 : convert_bgr565, 2};
    default: return {red_high ? convert_rgb555 : convert_bgr555, 2};
  }
}

}  // namespace

const ModeCandidate& find_candidate(const CandidateTable& table, std::uint32_t width,
                                    std::uint32_t height) {
  const std::uint32_t key = (width * 65536 + height) * 4;
  const auto key_low = static_cast<std::uint16_t>(key);
  for (const ModeCandidate& slot : table) {
    if (slot.sort_key >= key && static_cast<std::uint16_t>(slot.sort_key) >= key_low) {
      return slot;
    }
  }
  return table.back();  // unreachable after discovery: the terminator stops the scan
}

void Display::fall_back(FallbackReason reason, std::uint32_t width, std::uint32_t height,
                        std::uint16_t mode_set_status) {
  fallback_cause_ = {reason, mode_set_status};
  set_fallback_mode(width, height);
}

void Display::set_display_mode(std::uint32_t width, std::uint32_t height) {
  state_.frame_width = width;
  state_.frame_height = height;
  if (state_.vbe2_present != 1) {
    fall_back(
        discovery_failure_ != FallbackReason::none ? discovery_failure_ : FallbackReason::no_vbe2,
        width, height);
    return;
  }
  if (width > kLargestOrderableSize || height > kLargestOrderableSize) {
    fall_back(FallbackReason::size_not_searchable, width, height);
    return;
  }

  const ModeCandidate& chosen = find_candidate(state_.candidates, width, height);
  if (chosen.sort_key == kTerminatorKey) {
    fall_back(FallbackReason::no_candidate, width, height);
    return;
  }

  query_mode_info(chosen.mode_number);
  const platform::FlatAddress buffer =
      platform::flat_address(services_, services_.transfer_buffer());
  const auto info =
      platform::read_flat<platform::ModeInfoBlock>(services_, buffer + kModeInfoOffset);
  const auto total_memory = platform::read_flat<std::uint16_t>(
      services_, buffer + kVbeInfoOffset + offsetof(platform::VbeInfoBlock, TotalMemory));

  const ConverterChoice choice = choose_converter(info.BitsPerPixel, info.RedFieldPosition);
  const std::uint32_t pitch = info.BytesPerScanLine;
  const std::uint32_t row_bytes = width * choice.bytes_per_pixel;
  const std::uint32_t map_size = std::uint32_t{total_memory} * 65536;
  const std::uint32_t page0_offset =
      ((std::uint32_t{info.YResolution} - height) >> 1) * pitch +
      ((std::uint32_t{info.XResolution} - width) >> 1) * choice.bytes_per_pixel;
  const std::uint32_t page1_offset = page0_offset + std::uint32_t{info.YResolution} * pitch;

  // The pages must lie inside the memory the mapping will cover, or the converters would
  // write past it. An adapter whose geometry cannot hold one page is treated like one that
  // refuses the mode.
  const auto image_fits = [&](std::uint32_t offset) {
    const std::uint64_t extent = height == 0 ? 0 : std::uint64_t{height - 1} * pitch + row_bytes;
    return std::uint64_t{offset} + extent <= map_size;
  };
  // The key of a depth below 8 bits carries its rank into the height bits, so the search can
  // pass a mode that is lower than the request; its margins would wrap.
  if (info.XResolution < width || info.YResolution < height) {
    fall_back(FallbackReason::mode_smaller_than_request, width, height);
    return;
  }
  if (pitch < row_bytes) {
    fall_back(FallbackReason::pitch_shorter_than_row, width, height);
    return;
  }
  if (!image_fits(page0_offset)) {
    fall_back(FallbackReason::image_exceeds_memory, width, height);
    return;
  }
  // A frame buffer below 1 MiB would be DOS memory or the VGA window (a VBE 1.2 BIOS reports
  // 0): frames written through a mapping of it would overwrite what lives there.
  if (info.PhysBasePtr < kFirstMegabyte) {
    fall_back(FallbackReason::frame_buffer_below_1mib, width, height);
    return;
  }

  platform::Registers set_mode;
  set_mode.eax = 0x4F02;
  set_mode.ebx = chosen.mode_number | 0x4000;
  services_.int10(set_mode);
  // Only AX = 004Fh is a mode set: AH = 00h with AL other than 4Fh is a BIOS that did not do
  // the function, and the screen is still in the old mode.
  const std::uint16_t status = platform::low_word(set_mode.eax);
  if (status != 0x004F) {
    fall_back(platform::high_byte(status) != 0 ? FallbackReason::mode_set_refused
                                               : FallbackReason::mode_set_not_done,
              width, height, status);
    return;
  }

  const platform::PhysicalMapping mapping = services_.map_physical(info.PhysBasePtr, map_size);
  if (mapping.carry) {
    fall_back(FallbackReason::mapping_refused, width, height);
    return;
  }

  fallback_cause_ = {};
  state_.converter = fastest_form(choice.converter);
  state_.lfb_base = platform::flat_address(services_, mapping.linear);
  state_.line_skip = pitch - row_bytes;
  state_.page_start[0] = state_.lfb_base + page0_offset;
  state_.page_scanline[0] = 0;
  // Page 1 is shown from scan line YResolution, so the whole second screen, not only the
  // image in it, must lie in video memory: a BIOS refuses a display start that leaves part
  // of the screen outside, and the frames written there would never be seen.
  const bool second_screen_fits =
      std::uint64_t{info.YResolution} * pitch * 2 <= map_size && image_fits(page1_offset);
  if (info.NumberOfImagePages == 0 || !second_screen_fits) {
    state_.page_start[1] = state_.page_start[0];
    state_.page_scanline[1] = 0;
  } else {
    state_.page_start[1] = state_.lfb_base + page1_offset;
    state_.page_scanline[1] = info.YResolution;
  }
}

}  // namespace display
