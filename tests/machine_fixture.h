// A fresh virtual PC per test, with its trace captured, and profile builders.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "display/display.h"
#include "platform/vpc/base/fault.h"
#include "platform/vpc/machine/virtual_pc.h"

namespace testing_support {

// Builds descriptions of display adapters, runs a virtual PC with the display layer on top, and
// turns what happens into values a test can compare. Direct-colour modes go into a VBE profile's
// mode list, and TracedMachine builds its machine from an adapter configuration, then a display
// that refers to that machine. Whatever the machine traces collects in one growing memory buffer,
// which take_trace hands out piece by piece and count_prefix can tally. A program's end becomes an
// exit status and a fault becomes its message, so tests need no exception handling for either.
inline vpc::ModeProfile direct_mode(std::uint16_t number, std::uint16_t width, std::uint16_t height,
                                    std::uint8_t bpp, bool red_high = true) {
  vpc::ModeProfile m;
  m.number = number;
  m.width = width;
  m.height = height;
  m.bits_per_pixel = bpp;
  m.memory_model = 6;
  const std::uint32_t bytes = (bpp + 7) / 8;
  m.bytes_per_scan_line = static_cast<std::uint16_t>(width * bytes);
  m.image_pages = 1;
  if (bpp == 16) {
    m.red = {5, static_cast<std::uint8_t>(red_high ? 11 : 0)};
    m.green = {6, 5};
    m.blue = {5, static_cast<std::uint8_t>(red_high ? 0 : 11)};
  } else if (bpp == 15) {
    m.red = {5, static_cast<std::uint8_t>(red_high ? 10 : 0)};
    m.green = {5, 5};
    m.blue = {5, static_cast<std::uint8_t>(red_high ? 0 : 10)};
  } else {
    m.red = {8, static_cast<std::uint8_t>(red_high ? 16 : 0)};
    m.green = {8, 8};
    m.blue = {8, static_cast<std::uint8_t>(red_high ? 0 : 16)};
  }
  return m;
}

inline vpc::AdapterProfile vga_profile() {
  vpc::AdapterProfile p;
  p.name = "test-vga";
  return p;
}

inline vpc::AdapterProfile vbe_profile(std::vector<vpc::ModeProfile> modes,
                                       std::uint16_t version = 0x0200,
                                       std::uint16_t total_memory = 256) {
  vpc::AdapterProfile p;
  p.name = "test-vbe";
  // The vbe member has to be given a value before the lines below can reach through it;
  // vga_profile leaves it as it is by default.
  p.vbe = vpc::VbeProfile{};
  p.vbe->version = version;
  p.vbe->total_memory = total_memory;
  p.vbe->modes = std::move(modes);
  return p;
}

// A machine whose trace goes to memory.
class TracedMachine {
 public:
  explicit TracedMachine(vpc::AdapterConfig adapter, bool trace_hardware = false) {
    // The stream keeps the addresses of buffer_ and size_ and updates both at each flush or close,
    // so this object must stay where it was built.
    sink_ = open_memstream(&buffer_, &size_);
    vpc::MachineOptions options;
    options.trace = vpc::Trace(sink_);
    options.trace_hardware = trace_hardware;
    machine_ = std::make_unique<vpc::VirtualPC>(std::move(adapter), std::move(options));
    display_ = std::make_unique<display::Display>(*machine_);
  }
  ~TracedMachine() {
    // Close before free: closing flushes and may still move the buffer, and the buffer belongs to
    // the caller only afterwards.
    std::fclose(sink_);
    std::free(buffer_);
  }
  TracedMachine(const TracedMachine&) = delete;
  TracedMachine& operator=(const TracedMachine&) = delete;

  vpc::VirtualPC& pc() { return *machine_; }
  display::Display& display() { return *display_; }
  display::DisplayState& state() { return display_->state(); }

  // The trace lines written since the last call.
  std::vector<std::string> take_trace() {
    // Until the flush, buffer_ and size_ may not reflect the latest writes.
    std::fflush(sink_);
    std::vector<std::string> lines;
    const std::string text(buffer_ ? buffer_ : "", size_);
    // The buffer keeps the whole trace from the start, so consumed_ marks where the previous call
    // stopped. After "a\nb\n" has been taken it is 4, and the next call starts there.
    std::size_t start = consumed_;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    consumed_ = text.size();
    return lines;
  }

  // Runs update; the exit status when the program ended, nullopt when it returned.
  std::optional<int> update(const display::Pixel32* pixels) {
    try {
      // Exceptions other than ProgramEnded pass through to the test.
      display_->update(pixels);
    } catch (const vpc::ProgramEnded& ended) {
      return ended.status;
    }
    return std::nullopt;
  }

 private:
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::size_t consumed_ = 0;
  std::FILE* sink_ = nullptr;
  std::unique_ptr<vpc::VirtualPC> machine_;
  std::unique_ptr<display::Display> display_;
};

inline std::size_t count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
  std::size_t n = 0;
  // Searching backwards from position 0 can match only at the line's start, so this is a
  // starts-with test, and the bool adds 0 or 1.
  for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
  return n;
}

// A one-block option ROM whose init is code, on 1 MiB of video memory.
inline vpc::RomAdapter rom_adapter(std::span<const std::uint8_t> code,
                                   std::uint64_t budget = 100000) {
  vpc::RomAdapter adapter{vpc::RomImage::from_bytes(vpc::option_rom_around(code), "test.rom")};
  adapter.instruction_budget = budget;
  adapter.video_memory = 1u << 20;
  return adapter;
}

// The machine's diagnostic when the action faults, "" when it runs through.
inline std::string fault_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const vpc::Fault& fault) {
    // The text is copied into the returned string before the exception object goes away.
    return fault.what();
  }
  return "";
}

}  // namespace testing_support
