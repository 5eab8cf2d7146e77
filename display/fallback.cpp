// VGA mode 13h: a 64-level grey ramp in the DAC and a point-sampling scaler to 320 x 200.
#include <algorithm>

#include "display/converters.h"
#include "platform/flat_memory.h"

namespace display {
namespace {

constexpr platform::LinearAddress kVgaMemory = 0xA0000;
constexpr std::uint16_t kDacWriteIndex = 0x3C8;
constexpr std::uint16_t kDacData = 0x3C9;

}  // namespace

void Display::set_fallback_mode(std::uint32_t width, std::uint32_t height) {
  platform::Registers regs;
  regs.eax = 0x0013;
  services_.int10(regs);

  // Highest entry first, the index written before every entry: 64 levels, three entries each.
  std::uint32_t entry = 191;
  for (int level = 63; level >= 0; --level) {
    for (int i = 0; i < 3; ++i) {
      services_.outb(kDacWriteIndex, static_cast<std::uint8_t>(entry));
      for (int component = 0; component < 3; ++component) {
        services_.outb(kDacData, static_cast<std::uint8_t>(level));
      }
      --entry;
    }
  }

  state_.converter = fastest_form(convert_grey_scaled);
  state_.page_start[0] = state_.page_start[1] = platform::flat_address(services_, kVgaMemory);
  // Steps in 1/256ths: h_step of a source byte a column (width / 320 pixels of 4 bytes, so
  // width x 4 x 256 / 320 = width x 256 / 80), v_step of a source row a screen row.
  state_.h_step = (width * 256) / 80;
  state_.v_step = (height * 256) / 200;

  // The accumulator's offset along a row, once per column: position = row base + x h_step
  // (mod 2^32), and the row base is a multiple of 1024, so position >> 8 is the row base's
  // >> 8 plus the column's, modulo 2^24.
  scaler_columns_.h_step = state_.h_step;
  scaler_columns_.widest = 0;
  for (std::uint32_t x = 0; x < ScalerTable::kColumns; ++x) {
    const std::uint32_t column = (x * state_.h_step) >> 8;
    scaler_columns_.columns[x] = static_cast<std::int32_t>(column);
    scaler_columns_.widest = std::max(scaler_columns_.widest, column);
  }
  scaler_columns_.ready = true;
}

void convert_grey_scaled(Display& display, const Pixel32* source,
                         platform::FlatAddress destination) {
  const DisplayState& state = display.state();
  const std::uint32_t width = state.frame_width;
  // An empty frame has nothing to sample; the screen keeps what the mode set cleared.
  if (width == 0 || state.frame_height == 0) return;

  const auto* bytes = reinterpret_cast<const std::uint8_t*>(source);
  // A sample takes three bytes; on frames 160 pixels wide or narrower the last samples of the
  // last row would reach past the frame, so they are kept at its end.
  const std::uint64_t frame_bytes = std::uint64_t{width} * state.frame_height * 4;
  const std::uint64_t last_sample = frame_bytes - 3;

  std::byte* out =
      display.services().flat_memory(destination, kVgaScreenWidth * kVgaScreenHeight).data();
  std::uint32_t rows_position = 0;
  for (std::uint32_t y = 0; y < kVgaScreenHeight; ++y) {
    const std::uint32_t row = rows_position >> 8;
    std::uint32_t position = row * width * 1024;
    for (std::uint32_t x = 0; x < kVgaScreenWidth; ++x) {
      const auto offset =
          static_cast<std::size_t>(std::min<std::uint64_t>(position >> 8, last_sample));
      const std::uint32_t sum = bytes[offset] + bytes[offset + 1] + bytes[offset + 2];
      *out++ = static_cast<std::byte>(sum >> 2);
      position += state.h_step;
    }
    rows_position += state.v_step;
  }
}

}  // namespace display
