// The physical address space as one object: its changes are made whole before any listener is
// told, so that what a listener reads back is the finished map whatever its turn; a port write
// to the display device reaches every listener as one change.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "platform/vpc/bus/physical_memory.h"
#include "platform/vpc/devices/bochs_vga.h"

namespace {

using vpc::PhysicalMemory;

// What a listener is told, each line "unmap BASE SIZE", "map BASE SIZE" or "commit", and what
// the memory said answered at the watched address when it was told.
struct Recorder final : vpc::MemoryListener {
  explicit Recorder(PhysicalMemory& memory, platform::PhysicalAddress watched = 0)
      : memory(memory), watched(watched) {}
  void unmap(platform::PhysicalAddress base, std::uint64_t size) override {
    lines.push_back("unmap " + hex(base) + " " + hex(size));
    seen.push_back(memory.span(watched, 1).data());
  }
  void map(platform::PhysicalAddress base, std::span<std::byte> bytes, bool) override {
    lines.push_back("map " + hex(base) + " " + hex(bytes.size()));
  }
  void committed() override { lines.push_back("commit"); }
  static std::string hex(std::uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(v));
    return text;
  }
  PhysicalMemory& memory;
  platform::PhysicalAddress watched;
  std::vector<std::string> lines;
  std::vector<const std::byte*> seen;
};

TEST(PhysicalMemoryChange, ListenersSeeTheMapOnlyWhenEveryStepIsMade) {
  PhysicalMemory memory;
  std::vector<std::byte> a(0x2000), b(0x1000);
  memory.attach("a", 0xA0000, a);
  Recorder first(memory, 0xA0000), second(memory, 0xA0000);
  const auto l1 = memory.listen(first);
  const auto l2 = memory.listen(second);
  first.lines.clear();
  second.lines.clear();
  // Two steps, a at A0000h gone and b in its place: neither listener sees the gap between them.
  memory.change().detach_inside(0xA0000, 0x20000).attach("b", 0xA0000, b).commit();
  const std::vector<std::string> told = {"unmap A0000 2000", "map A0000 1000", "map A1000 1000",
                                         "commit"};
  EXPECT_EQ(first.lines, told);
  EXPECT_EQ(second.lines, told);  // the same whatever the turn
  ASSERT_EQ(first.seen.size(), 1u);
  EXPECT_EQ(first.seen[0], b.data());
  EXPECT_EQ(second.seen[0], b.data());
}

TEST(PhysicalMemoryChange, ListeningTellsTheMapAsItIsAndEndsWithItsHandle) {
  PhysicalMemory memory;
  std::vector<std::byte> window(0x20000), frame(0x10000);
  memory.attach("window", 0xA0000, window);
  memory.attach("frame", 0xE0000000, frame);
  Recorder recorder(memory);
  {
    const auto listening = memory.listen(recorder);
    EXPECT_EQ(recorder.lines,
              (std::vector<std::string>{"map 0 A0000", "map A0000 20000", "map C0000 40000",
                                        "map E0000000 10000", "commit"}));
  }
  recorder.lines.clear();
  memory.detach(0xE0000000);
  EXPECT_TRUE(recorder.lines.empty());
}

TEST(PhysicalMemoryChange, APortWriteMovesTheWindowForEveryListenerInOneChange) {
  vpc::BochsVga vga(1u << 20);
  PhysicalMemory memory;
  vga.place_window_in(memory);
  // Mode 13h's registers: chain-4, A0000h 64 KiB.
  vga.port_out(0x3C4, 0x0E04, 2);
  vga.port_out(0x3CE, 0x0506, 2);
  Recorder recorder(memory, 0xA0000);
  const auto listening = memory.listen(recorder);
  recorder.lines.clear();
  // The bank register through the DISPI ports: the window shows video memory from 30000h.
  vga.port_out(vpc::BochsVga::kIndexPort, vpc::BochsVga::kBank, 2);
  vga.port_out(vpc::BochsVga::kDataPort, 3, 2);
  EXPECT_EQ(recorder.lines, (std::vector<std::string>{"unmap A0000 20000", "map A0000 10000",
                                                      "map B0000 10000", "commit"}));
  ASSERT_EQ(recorder.seen.size(), 1u);
  EXPECT_EQ(recorder.seen[0], vga.vram().data() + 0x30000);
  EXPECT_EQ(memory.span(0xA0000, 1).data(), vga.vram().data() + 0x30000);
}

}  // namespace
