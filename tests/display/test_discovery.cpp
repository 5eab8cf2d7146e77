// VBE discovery: the version test, which modes become candidates, sort keys and order.
#include <gtest/gtest.h>

#include <cstdlib>

#include "display/converters.h"
#include "machine_fixture.h"

namespace {

using testing_support::count_prefix;
using testing_support::direct_mode;
using testing_support::TracedMachine;
using testing_support::vbe_profile;

struct KeyCase {
  std::uint16_t x, y;
  std::uint8_t bpp;
  std::uint32_t key;
};

TEST(Discovery, SortKeys) {
  const KeyCase cases[] = {
      {320, 200, 32, 0x05000320}, {320, 200, 24, 0x05000321}, {320, 200, 16, 0x05000322},
      {320, 200, 15, 0x05000323}, {320, 240, 32, 0x050003C0}, {640, 480, 16, 0x0A000782},
      {320, 200, 8, 0x05000323},  {320, 200, 39, 0x05000320}, {320, 200, 40, 0x0500033F},
      // Depth rank 4 carries into the height bits; it wraps within the low byte.
      {320, 255, 4, 0x05000300},
      // Widths from 16384 put their top bits at the bottom of the key.
      {16384, 1, 32, 0x00000005},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(display::sort_key(c.x, c.y, c.bpp), c.key) << c.x << "x" << c.y << "x" << +c.bpp;
  }
}

std::vector<std::uint32_t> table_modes(const display::DisplayState& s) {
  std::vector<std::uint32_t> modes;
  for (const auto& c : s.candidates) {
    if (c.sort_key == display::kTerminatorKey) break;
    modes.push_back(c.mode_number);
  }
  return modes;
}

TEST(Discovery, ScansEveryModeNumberAndSortsTheDirectColourOnes) {
  auto packed = direct_mode(0x101, 640, 480, 8);
  packed.memory_model = 4;
  auto no_lfb = direct_mode(0x1FF, 800, 600, 32);
  no_lfb.attributes = 0x0000;  // neither supported nor linear: still a candidate
  TracedMachine m(vbe_profile({
      direct_mode(0x112, 640, 480, 32), direct_mode(0x111, 640, 480, 16),
      direct_mode(0x17F, 640, 480, 16), direct_mode(0x110, 640, 480, 15),
      direct_mode(0x100, 320, 200, 32), packed, no_lfb, direct_mode(0x200, 320, 200, 32),
  }));
  ASSERT_TRUE(m.display().probe_vbe_modes());
  const auto trace = m.take_trace();
  EXPECT_EQ(count_prefix(trace, "dpmi-0300 int=10 eax=00004F01"), 256u);
  EXPECT_NE(trace[2].find("ecx=00000100"), std::string::npos);
  EXPECT_NE(trace.back().find("ecx=000001FF"), std::string::npos);

  EXPECT_EQ(m.state().vbe2_present, 1);
  // Equal keys in descending mode number; 16 bits before 15.
  EXPECT_EQ(table_modes(m.state()),
            (std::vector<std::uint32_t>{0x100, 0x112, 0x17F, 0x111, 0x110, 0x1FF}));
  EXPECT_EQ(m.state().candidates[6].sort_key, display::kTerminatorKey);
}

TEST(Discovery, VersionDecidesAlone) {
  struct Case {
    std::uint16_t version;
    std::uint16_t status;
    std::uint8_t present;
  };
  for (const Case c : {Case{0x0200, 0x004F, 1}, Case{0x0300, 0x004F, 1}, Case{0x0102, 0x004F, 0},
                       Case{0x0200, 0x014F, 1}}) {
    auto profile = vbe_profile({direct_mode(0x140, 320, 200, 32)}, c.version);
    profile.vbe->controller_status = c.status;
    TracedMachine m(profile);
    m.display().probe_vbe_modes();
    EXPECT_EQ(m.state().vbe2_present, c.present) << std::hex << c.version << " " << c.status;
    const auto trace = m.take_trace();
    EXPECT_EQ(count_prefix(trace, "dpmi-0300 int=10 eax=00004F01"), c.present ? 256u : 0u);
    if (!c.present) {
      // The table is left as it was: all zero, no terminator.
      EXPECT_EQ(m.state().candidates[0].sort_key, 0u);
    }
  }
}

TEST(Discovery, RegistersAddressTheBufferAndThenItsModeBlock) {
  TracedMachine m(vbe_profile({}));
  m.display().probe_vbe_modes();
  const auto& regs = m.state().regs;
  const std::uint32_t buffer = m.pc().transfer_buffer();
  EXPECT_EQ(regs.es, (buffer >> 4) + 0x20);
  EXPECT_EQ(regs.edi, buffer & 0x0F);
  EXPECT_EQ(regs.sp, 0);
  EXPECT_EQ(regs.ss, 0);
  // No mode: the terminator sits in the first slot.
  EXPECT_EQ(m.state().candidates[0].sort_key, display::kTerminatorKey);
  // The controller block stays at offset 0 for mode setup.
  EXPECT_EQ(m.pc().memory().read16(buffer + 4), 0x0200);
}

TEST(Discovery, AllModeNumbersAccepted) {
  std::vector<vpc::ModeProfile> modes;
  for (std::uint16_t n = 0x100; n <= 0x1FF; ++n) {
    modes.push_back(direct_mode(n, static_cast<std::uint16_t>(n), 200, 32));
  }
  TracedMachine m(vbe_profile(modes));
  m.display().probe_vbe_modes();
  const auto sorted = table_modes(m.state());
  ASSERT_EQ(sorted.size(), 256u);
  EXPECT_EQ(sorted.front(), 0x100u);
  EXPECT_EQ(sorted.back(), 0x1FFu);
  EXPECT_EQ(m.state().candidates[256].sort_key, display::kTerminatorKey);
}

TEST(Discovery, BiosWithoutVbeLeavesTheTableUntouched) {
  // Function 4Fh unknown: AX comes back unchanged and the buffer holds no version.
  TracedMachine m(testing_support::vga_profile());
  m.display().probe_vbe_modes();
  EXPECT_EQ(m.state().vbe2_present, 0);
  EXPECT_EQ(count_prefix(m.take_trace(), "dpmi-0300"), 1u);
}

}  // namespace

namespace {

// A host whose real-mode call fails: the one discovery failure no adapter file can make.
class HostWithoutRealModeCalls final : public platform::Services {
 public:
  explicit HostWithoutRealModeCalls(platform::Services& inner) : inner_(inner) {}
  platform::LinearAddress transfer_buffer() const override { return inner_.transfer_buffer(); }
  platform::LinearAddress data_segment_base() const override { return inner_.data_segment_base(); }
  int flat_access_on() override { return inner_.flat_access_on(); }
  void flat_access_off() override { inner_.flat_access_off(); }
  int keyboard_poll() override { return inner_.keyboard_poll(); }
  [[noreturn]] void program_exit(int status) override {
    inner_.program_exit(status);
    std::abort();  // not reached: the inner exit does not return either
  }
  bool simulate_real_mode_interrupt(std::uint8_t, platform::RealModeRegs&) override { return true; }
  platform::PhysicalMapping map_physical(platform::PhysicalAddress physical,
                                         std::uint32_t size) override {
    return inner_.map_physical(physical, size);
  }
  bool free_physical(platform::LinearAddress linear) override {
    return inner_.free_physical(linear);
  }
  void int10(platform::Registers& regs) override { inner_.int10(regs); }
  void outb(std::uint16_t port, std::uint8_t value) override { inner_.outb(port, value); }
  std::span<std::byte> flat_memory(platform::FlatAddress address, std::uint32_t size) override {
    return inner_.flat_memory(address, size);
  }

 private:
  platform::Services& inner_;
};

// Discovery notes why it found no VBE 2.0, and mode setup falls back for that reason.
TEST(Discovery, NotesWhyItFoundNoVbe2) {
  {
    TracedMachine m(vbe_profile({direct_mode(0x140, 320, 200, 32)}));
    HostWithoutRealModeCalls host(m.pc());
    display::Display d(host);
    ASSERT_EQ(d.open("test", 320, 200), 1);
    EXPECT_EQ(d.discovery_failure(), display::FallbackReason::no_controller_info);
    EXPECT_EQ(d.fallback_cause().reason, display::FallbackReason::no_controller_info);
    EXPECT_TRUE(display::is_vga_fallback(d.state().converter));
  }
  {
    TracedMachine m(vbe_profile({direct_mode(0x140, 320, 200, 32)}, 0x0102));
    ASSERT_EQ(m.display().open("test", 320, 200), 1);
    EXPECT_EQ(m.display().discovery_failure(), display::FallbackReason::no_vbe2);
    EXPECT_EQ(m.display().fallback_cause().reason, display::FallbackReason::no_vbe2);
  }
  {
    TracedMachine m(vbe_profile({direct_mode(0x140, 320, 200, 32)}));
    ASSERT_EQ(m.display().open("test", 320, 200), 1);
    EXPECT_EQ(m.display().discovery_failure(), display::FallbackReason::none);
    EXPECT_EQ(m.display().fallback_cause().reason, display::FallbackReason::none);
  }
}

}  // namespace
