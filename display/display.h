// The display layer: open a display of a given frame size, present 32-bit frames, close it.
//
// All state lives in one DisplayState. A Display binds that state to the platform services it
// runs on, so that tests can drive a fresh display on a fresh machine; the free functions
// display_open / display_update / display_close act on the process's one display.
#pragma once

#include <array>
#include <cstdint>

#include "display/display_state.h"
#include "display/fallback_reason.h"
#include "platform/services.h"

namespace display {

// The screen of VGA mode 13h, the fallback: one byte a pixel at A0000h.
inline constexpr std::uint32_t kVgaScreenWidth = 320;
inline constexpr std::uint32_t kVgaScreenHeight = 200;

// Byte offset within a source row of each screen column's sample, for the fast mode 13h
// scaler. It lives beside DisplayState, not in it: the state record is the layer's fixed
// record, and this is derived from it (from h_step) once at mode setup, so that the scaler
// need not run the column accumulator again on every row of every frame.
struct ScalerTable {
  static constexpr std::uint32_t kColumns = kVgaScreenWidth;
  // The h_step the columns were computed for; the fast scaler checks it against the state
  // and takes the portable path when they differ.
  std::uint32_t h_step = 0;
  bool ready = false;
  // The largest entry of columns.
  std::uint32_t widest = 0;
  // (x * h_step mod 2^32) >> 8, always below 2^24: the accumulator's offset less the row's.
  std::array<std::int32_t, kColumns> columns{};
};

class Display {
 public:
  explicit Display(platform::Services& services) : services_(services) {}
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  // Always 1 once a mode is set; 0 when the host refuses flat access (nothing is probed).
  int open(const char* title, std::uint32_t width, std::uint32_t height);
  // Ends the run with status 1 when a keystroke is waiting; otherwise presents the frame.
  int update(const Pixel32* pixels);
  void close();

  // The steps of open, update and close, for tests and tools to call one at a time, in order.
  // Requests flat access first; false when the host refused it (then nothing is probed).
  bool probe_vbe_modes();
  // Not usable on its own: the ModeInfoBlock lands where ES:DI of the display's registers
  // point, which is the transfer buffer's offset 200h only once probe_vbe_modes has run.
  void query_mode_info(std::uint32_t mode_number);
  void set_display_mode(std::uint32_t width, std::uint32_t height);
  void set_fallback_mode(std::uint32_t width, std::uint32_t height);
  void present_frame(const Pixel32* pixels);
  void restore_text_mode();
  void flip_page();

  DisplayState& state() { return state_; }
  const DisplayState& state() const { return state_; }
  platform::Services& services() { return services_; }
  const ScalerTable& scaler_columns() const { return scaler_columns_; }
  // Why set_display_mode fell back; reason none after a VBE mode was set.
  const FallbackCause& fallback_cause() const { return fallback_cause_; }
  // Why probe_vbe_modes found no VBE 2.0 (no_controller_info or no_vbe2); none otherwise.
  FallbackReason discovery_failure() const { return discovery_failure_; }

 private:
  void fall_back(FallbackReason reason, std::uint32_t width, std::uint32_t height,
                 std::uint16_t mode_set_status = 0);

  DisplayState state_{};
  ScalerTable scaler_columns_{};
  // Derived, like the scaler table, and kept outside the state record for the same reason.
  FallbackCause fallback_cause_{};
  // What discovery found wrong when it left vbe2_present 0; none when it found VBE 2.0.
  FallbackReason discovery_failure_ = FallbackReason::none;
  platform::Services& services_;
};

// The first candidate at least width x height, by the two-part test on the sort keys; the
// terminator when none is.
const ModeCandidate& find_candidate(const CandidateTable& table, std::uint32_t width,
                                    std::uint32_t height);

// Sort key of a mode: resolution rotated right by 14, depth rank added into the low byte.
std::uint32_t sort_key(std::uint16_t x_resolution, std::uint16_t y_resolution,
                       std::uint8_t bits_per_pixel);

}  // namespace display

// The interface the application sees, acting on the process's display.
std::int32_t display_open(const char* title, std::uint32_t width, std::uint32_t height);
std::int32_t display_update(const display::Pixel32* pixels);
void display_close();
