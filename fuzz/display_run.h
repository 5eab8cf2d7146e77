// Runs the display layer on a fresh virtual PC as a program does (open, a few updates, then a
// key press or close) and checks what no adapter may make it break: no machine fault, frames
// only inside the page they go to (never the line_skip bytes), and an end path that frees the
// mapping exactly when one was made, then sets mode 03h, then turns flat access off.
// A run plan may swap the converter mode setup chose for its portable form, so that both the
// fast and the portable converters meet every geometry.
// A broken invariant is a finding: the message and the case go to standard error and the
// process aborts, so that libFuzzer keeps the input.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "display/converters.h"
#include "display/display.h"
#include "fuzz/display_case.h"
#include "platform/vpc/base/fault.h"
#include "platform/vpc/machine/virtual_pc.h"

// The harness's own loops are not the code under test: no coverage feedback from them.
#define HARNESS __attribute__((no_sanitize("coverage")))

namespace fuzz {

inline std::string describe(const vpc::AdapterProfile& p, const RunPlan& plan) {
  char line[200];
  std::string text;
  std::snprintf(line, sizeof line,
                "frame %ux%u, %u updates, end by %s, %s converters; dpmi flat=%d map=%d free=%d\n",
                plan.width, plan.height, plan.updates, plan.keystroke ? "key" : "close",
                plan.portable ? "portable" : "fastest", p.dpmi.flat_access, p.dpmi.map_physical,
                p.dpmi.free_physical);
  text += line;
  if (!p.vbe) return text + "no VBE\n";
  std::snprintf(line, sizeof line, "VBE version %04X status %04X total_memory %u\n", p.vbe->version,
                p.vbe->controller_status, p.vbe->total_memory);
  text += line;
  for (const vpc::ModeProfile& m : p.vbe->modes) {
    std::snprintf(line, sizeof line,
                  "mode %03X %ux%u bpp %u model %u pitch %u pages %u red %u/%u green %u/%u "
                  "blue %u/%u attr %04X phys %08X set %04X\n",
                  m.number, m.width, m.height, m.bits_per_pixel, m.memory_model,
                  m.bytes_per_scan_line, m.image_pages, m.red.mask_size, m.red.position,
                  m.green.mask_size, m.green.position, m.blue.mask_size, m.blue.position,
                  m.attributes, m.phys_base, m.set_status);
    text += line;
  }
  return text;
}

// The machine's trace, kept in memory.
class TraceLines {
 public:
  TraceLines() : sink_(open_memstream(&buffer_, &size_)) {}
  ~TraceLines() {
    std::fclose(sink_);
    std::free(buffer_);
  }
  TraceLines(const TraceLines&) = delete;
  TraceLines& operator=(const TraceLines&) = delete;

  std::FILE* sink() const { return sink_; }
  // Where the next line will begin.
  std::size_t mark() {
    std::fflush(sink_);
    return size_;
  }
  // The lines written from a mark up to a later one; valid until the next line is written.
  HARNESS std::vector<std::string_view> lines(std::size_t from, std::size_t to) const {
    std::vector<std::string_view> result;
    for (std::size_t start = from; start < to;) {
      const char* end = static_cast<const char*>(std::memchr(buffer_ + start, '\n', to - start));
      const std::size_t stop = end ? static_cast<std::size_t>(end - buffer_) : to;
      result.emplace_back(buffer_ + start, stop - start);
      start = stop + 1;
    }
    return result;
  }
  std::vector<std::string_view> lines() { return lines(0, mark()); }

 private:
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* sink_;
};

// Where one page's image lies in the adapter memory that holds it: count rows of length
// bytes, pitch bytes apart, from first on.
struct ImageRows {
  std::size_t first = 0;
  std::uint32_t count = 0;
  std::uint32_t length = 0;
  std::uint32_t pitch = 0;
};

// Adapter memory filled with a pattern, so that a byte written outside the image shows.
class GuardedMemory {
 public:
  HARNESS explicit GuardedMemory(std::span<std::byte> memory) : memory_(memory) {
    for (std::size_t i = 0; i < kPeriod; ++i) {
      pattern_[i] = static_cast<std::byte>((i * 167 + 0x3B) & 0xFF);
    }
    for (std::size_t i = 0; i < memory_.size(); i += kPeriod) {
      std::memcpy(memory_.data() + i, pattern_.data(), std::min(kPeriod, memory_.size() - i));
    }
  }

  // The offset of the first byte outside the rows that lost the pattern.
  HARNESS std::optional<std::size_t> changed_outside(const ImageRows& rows) const {
    if (rows.count == 0 || rows.length == 0) return first_change(0, memory_.size());
    std::size_t from = 0;
    for (std::uint32_t r = 0; r < rows.count; ++r) {
      const std::size_t row = rows.first + std::size_t{r} * rows.pitch;
      if (auto at = first_change(from, row)) return at;
      from = row + rows.length;
    }
    return first_change(from, memory_.size());
  }

  // Puts the pattern back into the rows, so the next frame is checked against it.
  HARNESS void restore(const ImageRows& rows) {
    if (rows.length == 0) return;
    for (std::uint32_t r = 0; r < rows.count; ++r) {
      const std::size_t row = rows.first + std::size_t{r} * rows.pitch;
      for (std::size_t i = row; i < row + rows.length;) {
        const std::size_t k = i % kPeriod;
        const std::size_t n = std::min(kPeriod - k, row + rows.length - i);
        std::memcpy(memory_.data() + i, pattern_.data() + k, n);
        i += n;
      }
    }
  }

 private:
  static constexpr std::size_t kPeriod = 256;

  HARNESS std::optional<std::size_t> first_change(std::size_t from, std::size_t to) const {
    for (std::size_t i = from; i < to;) {
      const std::size_t k = i % kPeriod;
      const std::size_t n = std::min(kPeriod - k, to - i);
      if (std::memcmp(memory_.data() + i, pattern_.data() + k, n) != 0) {
        for (std::size_t j = 0;; ++j) {
          if (memory_[i + j] != pattern_[k + j]) return i + j;
        }
      }
      i += n;
    }
    return std::nullopt;
  }

  std::span<std::byte> memory_;
  std::array<std::byte, kPeriod> pattern_;
};

// Bytes a pixel takes in the converter's layout, whichever form the converter is.
inline std::uint32_t bytes_per_pixel(display::Converter c) {
  const display::Converter layout = display::portable_form(c);
  if (layout == display::convert_rgb32 || layout == display::convert_bgr32) return 4;
  if (layout == display::convert_rgb24 || layout == display::convert_bgr24) return 3;
  return 2;
}

class DisplayRun {
 public:
  HARNESS DisplayRun(vpc::AdapterProfile profile, const RunPlan& plan)
      : profile_(profile),
        plan_(plan),
        pixels_(std::size_t{plan.width} * plan.height),
        frame_(std::make_unique_for_overwrite<display::Pixel32[]>(pixels_)) {
    vpc::MachineOptions options;
    options.trace = vpc::Trace(trace_.sink());
    pc_.emplace(std::move(profile), std::move(options));
    display_.emplace(*pc_);
    // Pixels have their top byte 0, as the display layer requires.
    std::uint32_t x = 0x9E3779B9u * (plan.seed + 1u);
    for (std::size_t i = 0; i < pixels_; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      frame_[i] = x & 0x00FFFFFF;
    }
  }

  void run() {
    try {
      steps();
    } catch (const vpc::Fault& fault) {
      fail(std::string("virtual-PC fault: ") + fault.what());
    } catch (const vpc::ProgramEnded& ended) {
      fail("the program ended with status " + std::to_string(ended.status) +
           " outside the keystroke path");
    } catch (const std::exception& e) {
      fail(std::string("exception escaped: ") + e.what());
    }
  }

 private:
  [[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "FINDING: %s\n%s", what.c_str(), describe(profile_, plan_).c_str());
    const auto lines = trace_.lines();
    const std::size_t shown = std::min<std::size_t>(lines.size(), 40);
    std::fprintf(stderr, "last %zu trace lines:\n", shown);
    for (std::size_t i = lines.size() - shown; i < lines.size(); ++i) {
      std::fprintf(stderr, "  %.*s\n", static_cast<int>(lines[i].size()), lines[i].data());
    }
    std::abort();
  }

  display::DisplayState& state() { return display_->state(); }

  void steps() {
    const display::Pixel32* pixels = pixels_ == 0 ? nullptr : frame_.get();
    if (display_->open("fuzz", plan_.width, plan_.height) == 0) {
      const std::size_t end_start = trace_.mark();
      const auto lines = trace_.lines(0, end_start);
      if (lines.size() != 1 || lines[0] != "flat-on -> 0") {
        fail("open failed but the machine was probed");
      }
      end_by_close(end_start);
      return;
    }
    // The frames go to a screen that shows them: the mode the display layer set is set.
    const vpc::ScreenMode screen = pc_->profile_adapter().screen_mode();
    if (display::is_vga_fallback(state().converter) ? screen != vpc::ScreenMode::vga_256
                                                    : screen != vpc::ScreenMode::linear) {
      fail(std::string("the display layer took the mode as set, but the screen is not in ") +
           (display::is_vga_fallback(state().converter) ? "mode 13h" : "a linear VBE mode"));
    }
    if (plan_.portable) state().converter = display::portable_form(state().converter);
    guard_pages();
    for (std::uint8_t n = 0; n < plan_.updates; ++n) {
      display_->update(pixels);
      check_frame();
    }
    if (!plan_.keystroke) {
      end_by_close(trace_.mark());
      return;
    }
    if (!pc_->keyboard().press(0x39, ' ')) fail("the keyboard buffer took no key");
    const std::size_t end_start = trace_.mark();
    try {
      display_->update(pixels);
    } catch (const vpc::ProgramEnded& ended) {
      if (ended.status != 1)
        fail("a key press ended the run with status " + std::to_string(ended.status));
      check_end(end_start, true);
      return;
    }
    fail("a key was pressed but update presented a frame");
  }

  void end_by_close(std::size_t end_start) {
    display_->close();
    check_end(end_start, false);
  }

  // Where the converter will write each page, and the pattern around it. Frames must go to the
  // memory the screen shows: the VGA window in mode 13h, video memory in a VBE mode.
  void guard_pages() {
    const display::DisplayState& s = state();
    const bool vga = display::is_vga_fallback(s.converter);
    const std::span<std::byte> holder = vga ? std::span(pc_->profile_adapter().vga_memory())
                                            : std::span(pc_->profile_adapter().video_memory());
    if (vga) {
      constexpr std::uint32_t kScreen = 320 * 200;
      pages_[0] =
          locate(holder, pc_->flat_memory(s.page_start[0], kScreen), 0, kScreen, kScreen, 1);
      pages_[1] = pages_[0];
      if (pages_[0].first != 0) fail("the mode 13h page is not at the VGA window's start");
    } else {
      const std::uint32_t row_bytes = s.frame_width * bytes_per_pixel(s.converter);
      const std::uint32_t pitch = row_bytes + s.line_skip;
      const std::uint32_t rows = row_bytes == 0 ? 0 : s.frame_height;
      for (int p = 0; p < 2 && rows != 0; ++p) {
        const std::uint64_t extent = std::uint64_t{rows - 1} * pitch + row_bytes;
        if (extent > 0xFFFFFFFF) fail("a page larger than 4 GiB");
        pages_[p] =
            locate(holder, pc_->flat_memory(s.page_start[p], static_cast<std::uint32_t>(extent)), p,
                   row_bytes, pitch, rows);
        // The frame buffer shows video memory from its start: a page elsewhere is not seen.
        if (pages_[p].first != s.page_start[p] - s.lfb_base) {
          fail("page " + std::to_string(p) + " lands at video memory offset " +
               std::to_string(pages_[p].first) + ", not at its frame buffer offset " +
               std::to_string(s.page_start[p] - s.lfb_base));
        }
      }
    }
    guard_.emplace(std::span(holder));
  }

  ImageRows locate(std::span<const std::byte> holder, std::span<std::byte> image, int page,
                   std::uint32_t length, std::uint32_t pitch, std::uint32_t count) {
    const std::byte* begin = holder.data();
    if (image.data() < begin || image.data() + image.size() > begin + holder.size()) {
      fail("page " + std::to_string(page) + " lies outside the " +
           (holder.data() == pc_->profile_adapter().vga_memory().data() ? "VGA window"
                                                                        : "video memory"));
    }
    return {static_cast<std::size_t>(image.data() - begin), count, length, pitch};
  }

  void check_frame() {
    const std::uint32_t page = state().frame_counter & 1;
    if (auto at = guard_->changed_outside(pages_[page])) {
      const ImageRows& r = pages_[page];
      fail("frame " + std::to_string(state().frame_counter) + " wrote offset " +
           std::to_string(*at) + " outside page " + std::to_string(page) + " (rows from " +
           std::to_string(r.first) + ", " + std::to_string(r.count) + " x " +
           std::to_string(r.length) + " bytes, pitch " + std::to_string(r.pitch) + ")");
    }
    guard_->restore(pages_[page]);
  }

  // The end path, from the trace: the mapping freed exactly when one was made, then mode 03h,
  // then flat access off; and the machine left that way.
  void check_end(std::size_t end_start, bool by_key) {
    std::optional<std::string> mapped;
    for (const std::string_view l : trace_.lines(0, end_start)) {
      if (l.starts_with("dpmi-0801") || l == "flat-off") {
        fail("'" + std::string(l) + "' before the end");
      }
      if (!l.starts_with("dpmi-0800")) continue;
      const std::size_t at = l.find(" -> cf=0 linear=");
      if (at == std::string::npos) continue;
      if (mapped) fail("a second mapping was made");
      mapped = std::string(l.substr(at + 16));
    }
    std::vector<std::string> expected;
    if (by_key) expected.push_back("kbd-poll -> 1");
    if (mapped) {
      expected.push_back("dpmi-0801 linear=" + *mapped +
                         " -> cf=" + (profile_.dpmi.free_physical ? "0" : "1"));
    }
    expected.push_back("int10 ax=0003 ");
    expected.push_back("flat-off");
    if (by_key) expected.push_back("exit status=01");
    const auto end = trace_.lines(end_start, trace_.mark());
    bool same = end.size() == expected.size();
    for (std::size_t i = 0; same && i < end.size(); ++i) same = end[i].starts_with(expected[i]);
    if (!same) {
      std::string text;
      for (const std::string_view l : end) text += "\n  got  " + std::string(l);
      for (const std::string& l : expected) text += "\n  want " + l;
      fail("the end path is not free-mapping, mode 03h, flat access off:" + text);
    }
    if (pc_->profile_adapter().screen_mode() != vpc::ScreenMode::text)
      fail("the screen is not in text");
    if (pc_->dpmi().flat_access()) fail("flat access is still on");
    const std::size_t left = (mapped && !profile_.dpmi.free_physical) ? 1 : 0;
    if (pc_->dpmi().mappings().size() != left) fail("mappings left after the end");
  }

  vpc::AdapterProfile profile_;  // for the report of a finding
  RunPlan plan_;
  std::size_t pixels_;
  std::unique_ptr<display::Pixel32[]> frame_;
  TraceLines trace_;
  std::optional<vpc::VirtualPC> pc_;
  std::optional<display::Display> display_;
  std::array<ImageRows, 2> pages_{};
  std::optional<GuardedMemory> guard_;
};

inline void run_display(vpc::AdapterProfile profile, const RunPlan& plan) {
  DisplayRun(std::move(profile), plan).run();
}

}  // namespace fuzz
