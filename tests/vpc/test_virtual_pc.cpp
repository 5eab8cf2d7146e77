// The virtual PC on its own: checked memory, the DPMI host, the DAC, the keyboard buffer, the
// profile video BIOS and the scanout.
#include <gtest/gtest.h>

#include <cstring>

#include "machine_fixture.h"
#include "platform/flat_memory.h"
#include "platform/vbe_blocks.h"
#include "platform/vpc/base/format.h"
#include "platform/vpc/devices/frame_scan.h"

namespace {

using testing_support::direct_mode;
using testing_support::fault_of;
using testing_support::vbe_profile;
using testing_support::vga_profile;

// The same one-byte request faults before flat_access_on, succeeds after it and faults again after
// flat_access_off, so the order of these steps is the test.
TEST(VirtualPcMemory, FlatAccessIsCheckedAndWrapsAroundTheSegmentBase) {
  vpc::VirtualPC pc(vga_profile());
  const platform::FlatAddress vga = platform::flat_address(pc, 0xA0000);
  EXPECT_EQ(vga, 0xA0000u - vpc::DpmiHost::kDataSegmentBase);  // wrapped modulo 2^32
  EXPECT_NE(fault_of([&] { pc.flat_memory(vga, 1); }).find("flat access is off"),
            std::string::npos);
  ASSERT_EQ(pc.flat_access_on(), 1);
  // The window is asked for as one 64000-byte span and written at its last byte. The write shows
  // up in the adapter's own memory, so the span is a view of it and not a copy.
  pc.flat_memory(vga, 64000)[63999] = std::byte{7};
  EXPECT_EQ(pc.profile_adapter().vga_memory()[63999], std::byte{7});

  // Each case breaks one edge: FFFFFh with two bytes ends one byte past the first megabyte, 9FFFFh
  // with two bytes crosses into the region at A0000h, and E0000000h has no mapping because
  // map_physical was not called here.
  struct Case {
    platform::LinearAddress linear;
    std::uint32_t size;
  };
  // Past the first megabyte nothing is mapped; a range may not run off its region.
  for (const Case c : {Case{0x100000, 1}, Case{0xFFFFF, 2}, Case{0x9FFFF, 2}, Case{0xE0000000, 4},
                       Case{0xFFFFFFFF, 1}}) {
    const std::string message =
        fault_of([&] { pc.flat_memory(platform::flat_address(pc, c.linear), c.size); });
    // The fault names the linear address in eight hex digits, although the caller passed a flat
    // one.
    EXPECT_NE(message.find(vpc::hex(c.linear, 8)), std::string::npos) << message;
  }
  pc.flat_access_off();
  EXPECT_FALSE(fault_of([&] { pc.flat_memory(vga, 1); }).empty());
}

TEST(VirtualPcMemory, MappingsReachTheFrameBufferUntilFreed) {
  // Memory is counted in 64 KiB units, so 16 units make the 1 MiB that the offsets below run up
  // to.
  auto profile = vbe_profile({direct_mode(0x140, 320, 200, 32)}, 0x0200, 16);  // 1 MiB
  vpc::VirtualPC pc(profile);
  pc.flat_access_on();
  const auto mapping = pc.map_physical(0xE0000000, 1u << 20);
  ASSERT_FALSE(mapping.carry);
  const platform::FlatAddress lfb = platform::flat_address(pc, mapping.linear);
  // Four bytes starting 4 below the end are the last that fit, and index 3 is byte FFFFFh of video
  // memory. Five bytes from the same start, tried below, pass the end by one.
  pc.flat_memory(lfb + (1u << 20) - 4, 4)[3] = std::byte{0x5A};
  EXPECT_EQ(pc.profile_adapter().video_memory()[(1u << 20) - 1], std::byte{0x5A});
  EXPECT_FALSE(fault_of([&] { pc.flat_memory(lfb + (1u << 20) - 4, 5); }).empty());

  // A mapping larger than the memory behind it: the part without memory faults on use.
  const auto big = pc.map_physical(0xE0000000, 2u << 20);
  ASSERT_FALSE(big.carry);
  // The first mapping is still held, so mapping the same physical address again gives another
  // linear range.
  EXPECT_NE(big.linear, mapping.linear);
  // Offset 1 MiB lies inside the 2 MiB mapping but is the first byte with no video memory behind
  // it, hence this message.
  EXPECT_NE(fault_of([&] {
              pc.flat_memory(platform::flat_address(pc, big.linear) + (1u << 20), 1);
            }).find("no memory answers"),
            std::string::npos);

  // The result is a carry flag: false means the mapping was freed, true that the host refused.
  EXPECT_FALSE(pc.free_physical(mapping.linear));
  EXPECT_TRUE(pc.free_physical(mapping.linear));  // already gone
  // The larger mapping still reaches the same video memory, yet the freed linear range faults:
  // access goes by the mapping, not by the memory behind it.
  EXPECT_FALSE(fault_of([&] { pc.flat_memory(lfb, 1); }).empty());
  EXPECT_TRUE(pc.map_physical(0xE0000000, 0).carry);
}

TEST(VirtualPcMemory, ProgramExitKeepsTheLowByte) {
  vpc::VirtualPC pc(vga_profile());
  // Status AND FFh is what remains: 256 is 100h and gives 0, while 1FFh and -1 both give FFh.
  for (const auto& [status, code] : {std::pair{1, 1}, {256, 0}, {0x1FF, 0xFF}, {-1, 0xFF}}) {
    try {
      pc.program_exit(status);
      // Reached only if program_exit returns; it has to end the program by throwing.
      FAIL();
    } catch (const vpc::ProgramEnded& ended) {
      EXPECT_EQ(ended.status, code) << status;
    }
  }
}

TEST(VirtualPcDac, IndexThenThreeComponentsWithAutoAdvance) {
  vpc::VirtualPC pc(vga_profile());
  pc.outb(0x3C8, 10);
  // Three writes complete entry 10 and move the index on to 11, which takes the other three
  // without a new index write.
  for (std::uint8_t v : {1, 2, 3, 4, 5, 0xFF}) pc.outb(0x3C9, v);
  const auto& dac = pc.profile_adapter().dac();
  EXPECT_EQ(dac.entry(10), (vpc::DacEntry{1, 2, 3}));
  EXPECT_EQ(dac.entry(11), (vpc::DacEntry{4, 5, 0x3F}));  // six bits kept
  // A new index restarts the component count.
  pc.outb(0x3C9, 9);
  pc.outb(0x3C8, 20);
  for (std::uint8_t v : {7, 8, 9}) pc.outb(0x3C9, v);
  EXPECT_EQ(dac.entry(20), (vpc::DacEntry{7, 8, 9}));
  // The lone 9 was the first component of entry 12. The new index dropped it before the third
  // arrived, so the entry keeps its default colour.
  EXPECT_EQ(dac.entry(12), vpc::default_vga_palette()[12]);
}

TEST(VirtualPcKeyboard, BufferWordsAndPeek) {
  vpc::VirtualPC pc(vga_profile());
  auto& memory = pc.memory();
  // 41Ah holds the buffer's head and 41Ch its tail; equal pointers mean an empty buffer.
  EXPECT_EQ(memory.read16(0x41A), memory.read16(0x41C));
  EXPECT_EQ(pc.keyboard_poll(), 0);
  pc.key_press(0x1E, 'a');
  EXPECT_NE(memory.read16(0x41A), memory.read16(0x41C));
  EXPECT_EQ(pc.keyboard_poll(), 1);
  EXPECT_EQ(pc.keyboard_poll(), 1);  // a peek leaves the key where it is
  platform::RealModeRegs regs{};
  regs.eax = 0x1000;  // read it
  ASSERT_FALSE(pc.simulate_real_mode_interrupt(0x16, regs));
  // The scan code 1Eh comes back in AH and the character 61h in AL.
  EXPECT_EQ(regs.eax & 0xFFFF, 0x1E61u);
  EXPECT_EQ(pc.keyboard_poll(), 0);
  // Fifteen keys fill the sixteen-word ring.
  int taken = 0;
  // Equal head and tail already mean empty, so one word of the ring must stay unused, and the last
  // five of the 20 presses are turned away.
  for (int i = 0; i < 20; ++i) taken += pc.keyboard().press(0x1E, 'a');
  EXPECT_EQ(taken, 15);
}

TEST(VirtualPcBios, VbeAnswersFromTheProfile) {
  auto mode = direct_mode(0x140, 320, 200, 32);
  mode.image_pages = 4;
  auto refused = direct_mode(0x10F, 320, 200, 24);
  refused.set_status = 0x024F;
  vpc::VirtualPC pc(vbe_profile({mode, refused}, 0x0300, 64));
  pc.flat_access_on();
  const std::uint32_t buffer = pc.transfer_buffer();

  platform::RealModeRegs regs{};
  regs.eax = 0x4F00;
  // The buffer's address is split into segment and offset: segment times 16 plus the low four bits
  // gives it back.
  regs.es = static_cast<std::uint16_t>(buffer >> 4);
  regs.edi = buffer & 0xF;
  ASSERT_FALSE(pc.simulate_real_mode_interrupt(0x10, regs));
  EXPECT_EQ(regs.eax, 0x004Fu);
  platform::VbeInfoBlock info;
  std::memcpy(&info, pc.memory().span(buffer, sizeof info).data(), sizeof info);
  EXPECT_EQ(std::string(info.VbeSignature, 4), "VESA");
  EXPECT_EQ(info.VbeVersion, 0x0300);
  EXPECT_EQ(info.TotalMemory, 64);
  // VideoModePtr is a far pointer, segment in the high word and offset in the low one, and must be
  // turned into a linear address before reading.
  const std::uint32_t list = ((info.VideoModePtr >> 16) << 4) + (info.VideoModePtr & 0xFFFF);
  EXPECT_EQ(pc.memory().read16(list), 0x140);
  // Two modes of two bytes each come first, so the FFFFh end mark is at byte 4.
  EXPECT_EQ(pc.memory().read16(list + 4), 0xFFFF);

  // ES and DI still point at the transfer buffer from the first call, so the mode block overwrites
  // the controller block there.
  regs.eax = 0x4F01;
  regs.ecx = 0x140;
  pc.simulate_real_mode_interrupt(0x10, regs);
  EXPECT_EQ(regs.eax, 0x004Fu);
  platform::ModeInfoBlock mi;
  std::memcpy(&mi, pc.memory().span(buffer, sizeof mi).data(), sizeof mi);
  EXPECT_EQ(mi.XResolution, 320);
  EXPECT_EQ(mi.BytesPerScanLine, 1280);
  EXPECT_EQ(mi.NumberOfImagePages, 4);
  EXPECT_EQ(mi.RedFieldPosition, 16);
  EXPECT_EQ(mi.PhysBasePtr, 0xE0000000u);
  regs.eax = 0x4F01;
  regs.ecx = 0x141;
  pc.simulate_real_mode_interrupt(0x10, regs);
  // Mode 141h is not in the profile: AL 4Fh says the function exists, AH 01h that it failed.
  EXPECT_EQ(regs.eax, 0x014Fu);

  struct SetCase {
    std::uint16_t bx;
    std::uint16_t ax;
    vpc::ScreenMode screen;
  };
  // Bit 14 of BX asks for the linear frame buffer, so 410Fh is mode 10Fh, refused with its own
  // set_status. The successful set comes last because the refused ones must leave the text screen,
  // and because the display start calls below need a mode.
  for (const SetCase c : {SetCase{0x410F, 0x024F, vpc::ScreenMode::text},
                          SetCase{0x0140, 0x014F, vpc::ScreenMode::text},  // banked: not offered
                          SetCase{0x4141, 0x014F, vpc::ScreenMode::text},
                          SetCase{0x4140, 0x004F, vpc::ScreenMode::linear}}) {
    platform::Registers set;
    set.eax = 0x4F02;
    set.ebx = c.bx;
    pc.int10(set);
    EXPECT_EQ(set.eax & 0xFFFF, c.ax) << std::hex << c.bx;
    EXPECT_EQ(pc.profile_adapter().screen_mode(), c.screen) << std::hex << c.bx;
  }

  platform::Registers start;
  start.eax = 0x4F07;
  // BL 80h sets the start during vertical retrace, which is why one retrace is counted below.
  start.ebx = 0x0080;
  start.edx = 200;
  pc.int10(start);
  EXPECT_EQ(start.eax & 0xFFFF, 0x004Fu);
  EXPECT_EQ(pc.profile_adapter().display_start_y(), 200u);
  EXPECT_EQ(pc.profile_adapter().retraces(), 1u);
  // A start that leaves no whole screen inside the 4 MiB is refused.
  start.eax = 0x4F07;
  // A row is 1280 bytes, so 4 MiB holds 3276 whole rows and the last start with 200 rows after it
  // is 3076. From 3200 the screen would need rows up to 3400.
  start.edx = 3200;
  pc.int10(start);
  EXPECT_EQ(start.eax & 0xFFFF, 0x014Fu);
  EXPECT_EQ(pc.profile_adapter().display_start_y(), 200u);
}

TEST(VirtualPcBios, WithoutVbeFunction4FLeavesAxAlone) {
  vpc::VirtualPC pc(vga_profile());
  for (std::uint32_t ax : {0x4F00u, 0x4F01u, 0x4F02u, 0x4F07u}) {
    platform::Registers regs;
    regs.eax = ax;
    regs.ebx = 0x4140;
    pc.int10(regs);
    // An untouched AX is how a caller tells that there is no VBE, so the whole register is
    // compared.
    EXPECT_EQ(regs.eax, ax);
  }
  EXPECT_EQ(pc.profile_adapter().screen_mode(), vpc::ScreenMode::text);
}

TEST(VirtualPcScanout, WidensComponentsByBitReplication) {
  EXPECT_EQ(vpc::widen_component(0x3F, 6), 0xFF);
  // 010101b moves up two bits to 54h, and its own top two bits, 01b, fill the gap: 55h. Likewise
  // 10000b of five bits becomes 10000100b, 84h.
  EXPECT_EQ(vpc::widen_component(0x15, 6), 0x55);
  EXPECT_EQ(vpc::widen_component(0x10, 5), 0x84);
  EXPECT_EQ(vpc::widen_component(0x1F, 5), 0xFF);
  EXPECT_EQ(vpc::widen_component(1, 1), 0xFF);
  EXPECT_EQ(vpc::widen_component(0xAB, 8), 0xAB);
  // A component of no bits has nothing to repeat and widens to 0.
  EXPECT_EQ(vpc::widen_component(0, 0), 0);
}

TEST(VirtualPcScanout, ShowsTheVisiblePageInTheModesFormat) {
  // 4 x 2 pixels of 16 bits, blue-first 5:6:5, two pages.
  auto mode = direct_mode(0x150, 4, 2, 16, false);
  vpc::VirtualPC pc(vbe_profile({mode}));
  platform::Registers set;
  set.eax = 0x4F02;
  set.ebx = 0x4150;
  pc.int10(set);
  auto& vram = pc.profile_adapter().video_memory();
  // Page 1, pixel (1, 0): blue 1Fh in the top five bits, red 01h at bit 0.
  const std::uint16_t value = (0x1F << 11) | 0x01;
  // A row is 4 pixels of 2 bytes, so page 1 starts at row 2, byte 16, and its pixel 1 at byte 18.
  // The low byte of F801h goes first.
  vram[2 * 8 + 2] = std::byte(value & 0xFF);
  vram[2 * 8 + 3] = std::byte(value >> 8);
  EXPECT_EQ(pc.screen().pixel(1, 0)[2], 0);  // page 0 is shown
  platform::Registers start;
  start.eax = 0x4F07;
  // The start is given in rows; 2 is one page height, which brings page 1 to the top of the
  // screen.
  start.edx = 2;
  pc.int10(start);
  const auto image = pc.screen();
  ASSERT_EQ(image.width, 4u);
  ASSERT_EQ(image.height, 2u);
  EXPECT_EQ(image.pixel(1, 0)[0], 0x08);  // red 1 of 5 bits
  EXPECT_EQ(image.pixel(1, 0)[1], 0x00);
  EXPECT_EQ(image.pixel(1, 0)[2], 0xFF);
}

}  // namespace

namespace {

// What a window's title shows of the mode: the last mode set the BIOS did, with the geometry
// the device scans out; refused mode sets leave it as it was.
TEST(VirtualPcConsole, ModeNameFollowsTheModeSetsTheBiosDid) {
  // This mode is listed but its set fails, so the name must follow the BIOS's answer and not the
  // number asked for.
  auto refused = direct_mode(0x141, 640, 480, 16);
  refused.set_status = 0x014F;
  testing_support::TracedMachine m(
      vbe_profile({direct_mode(0x140, 320, 200, 32), refused, direct_mode(0x10E, 320, 200, 16)}));
  vpc::VirtualPC& pc = m.pc();
  EXPECT_EQ(pc.mode_name(), "03h");  // power-on text mode
  const auto set = [&](std::uint32_t ax, std::uint32_t bx = 0) {
    platform::Registers regs;
    regs.eax = ax;
    regs.ebx = bx;
    pc.int10(regs);
  };
  set(0x4F02, 0x4140);
  EXPECT_EQ(pc.mode_name(), "140h 320x200x32");
  set(0x4F02, 0x4141);
  EXPECT_EQ(pc.mode_name(), "140h 320x200x32");
  set(0x4F02, 0xC10E);  // bit 15: memory kept, the same mode
  EXPECT_EQ(pc.mode_name(), "10Eh 320x200x16");
  set(0x0013);
  EXPECT_EQ(pc.mode_name(), "13h 320x200");
  set(0x0083);  // bit 7 keeps memory
  // 83h without bit 7 is mode 03h, so the name returns to the power-on one.
  EXPECT_EQ(pc.mode_name(), "03h");
  // The program's frames: one keyboard poll each.
  const std::uint64_t before = pc.frames();
  pc.keyboard_poll();
  pc.keyboard_poll();
  // No key was pressed, so a poll counts as a frame even when it finds nothing.
  EXPECT_EQ(pc.frames(), before + 2);
}

}  // namespace
