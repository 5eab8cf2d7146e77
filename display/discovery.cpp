// VBE discovery: the controller call, the scan of modes 100h-1FFh and the sorted table of
// direct-colour candidates.
#include <bit>

#include "display/display.h"
#include "display/transfer_buffer.h"
#include "display/vbe_queries.h"
#include "platform/flat_memory.h"
#include "platform/vbe_blocks.h"

namespace display {

// Orders modes by width, then height, then greater depth, for widths below 16384. The rotation
// puts the width at bit 18 and the height at bit 2, leaving two low bits for the depth rank: 640 x
// 480 gives 0A000780h at 32 bits (rank 0) and 0A000782h at 16 bits (rank 2).
std::uint32_t sort_key(std::uint16_t x_resolution, std::uint16_t y_resolution,
                       std::uint8_t bits_per_pixel) {
  const std::uint32_t resolution = (std::uint32_t{y_resolution} << 16) | x_resolution;
  const std::uint32_t rotated = std::rotr(resolution, 14);
  const std::uint8_t depth_rank = static_cast<std::uint8_t>(0x27 - bits_per_pixel) >> 3;
  const std::uint8_t low = static_cast<std::uint8_t>(rotated + depth_rank);
  return (rotated & 0xFFFFFF00u) | low;
}

bool Display::probe_vbe_modes() {
  if (services_.flat_access_on() == 0) return false;

  const platform::FlatAddress buffer_flat =
      platform::flat_address(services_, services_.transfer_buffer());
  platform::RealModeRegs& regs = state_.regs;
  // From here on ES:DI address the ModeInfoBlock at buffer offset 200h.
  if (vbe_controller_info(services_, regs)) {
    discovery_failure_ = FallbackReason::no_controller_info;
    // Still true, since false means only that flat access was refused; open goes on to set a mode,
    // and the stored reason tells why no VBE 2.0 was found.
    return true;
  }

  const auto version = platform::read_flat<std::uint16_t>(
      services_, buffer_flat + kVbeInfoOffset + offsetof(platform::VbeInfoBlock, VbeVersion));
  // The version is BCD with the major number in the high byte, so VBE 1.2 reads 0102h and stops
  // here.
  if (version < 0x0200) {
    discovery_failure_ = FallbackReason::no_vbe2;
    return true;
  }
  state_.vbe2_present = 1;

  std::size_t count = 0;
  for (std::uint32_t mode = kFirstVbeMode; mode <= kLastVbeMode; ++mode) {
    query_mode_info(mode);
    // A nonzero AH is the VBE failure status; the block may then still hold an earlier mode's
    // data, so it is not read.
    if (platform::high_byte(regs.eax) != 0) continue;
    const auto info =
        platform::read_flat<platform::ModeInfoBlock>(services_, buffer_flat + kModeInfoOffset);
    if (info.MemoryModel != platform::kMemoryModelDirectColor) continue;
    state_.candidates[count++] =
        ModeCandidate{sort_key(info.XResolution, info.YResolution, info.BitsPerPixel), mode};
  }
  // The terminator sits just past the entries and outside the sort, which touches only the first
  // count of them.
  state_.candidates[count].sort_key = kTerminatorKey;

  // Exchange sort; exchanging on equal keys leaves equal keys in descending mode number.
  auto& table = state_.candidates;
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t j = i + 1; j < count; ++j) {
      if (table[j].sort_key <= table[i].sort_key) std::swap(table[i], table[j]);
    }
  }
  return true;
}

void Display::query_mode_info(std::uint32_t mode_number) {
  vbe_mode_info(services_, state_.regs, mode_number);
}

}  // namespace display
