// The VBE 2.0 information blocks that pass between the program and the video BIOS through
// the transfer buffer, with the field names and offsets of the VBE 2.0 standard.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

#pragma pack(push, 1)
struct VbeInfoBlock {
  char VbeSignature[4];
  std::uint16_t VbeVersion;
  std::uint32_t OemStringPtr;
  std::uint32_t Capabilities;
  std::uint32_t VideoModePtr;
  std::uint16_t TotalMemory;
  std::uint16_t OemSoftwareRev;
  std::uint32_t OemVendorNamePtr;
  std::uint32_t OemProductNamePtr;
  std::uint32_t OemProductRevPtr;
  std::uint8_t Reserved[222];
  std::uint8_t OemData[256];
};

struct ModeInfoBlock {
  std::uint16_t ModeAttributes;
  std::uint8_t WinAAttributes;
  std::uint8_t WinBAttributes;
  std::uint16_t WinGranularity;
  std::uint16_t WinSize;
  std::uint16_t WinASegment;
  std::uint16_t WinBSegment;
  std::uint32_t WinFuncPtr;
  std::uint16_t BytesPerScanLine;
  std::uint16_t XResolution;
  std::uint16_t YResolution;
  std::uint8_t XCharSize;
  std::uint8_t YCharSize;
  std::uint8_t NumberOfPlanes;
  std::uint8_t BitsPerPixel;
  std::uint8_t NumberOfBanks;
  std::uint8_t MemoryModel;
  std::uint8_t BankSize;
  std::uint8_t NumberOfImagePages;
  std::uint8_t Reserved1;
  std::uint8_t RedMaskSize;
  std::uint8_t RedFieldPosition;
  std::uint8_t GreenMaskSize;
  std::uint8_t GreenFieldPosition;
  std::uint8_t BlueMaskSize;
  std::uint8_t BlueFieldPosition;
  std::uint8_t RsvdMaskSize;
  std::uint8_t RsvdFieldPosition;
  std::uint8_t DirectColorModeInfo;
  std::uint32_t PhysBasePtr;
  std::uint32_t OffScreenMemOffset;
  std::uint16_t OffScreenMemSize;
  std::uint8_t Reserved2[206];
};
#pragma pack(pop)

static_assert(sizeof(VbeInfoBlock) == 512);
static_assert(offsetof(VbeInfoBlock, VbeVersion) == 0x04);
static_assert(offsetof(VbeInfoBlock, VideoModePtr) == 0x0E);
static_assert(offsetof(VbeInfoBlock, TotalMemory) == 0x12);
static_assert(offsetof(VbeInfoBlock, OemProductRevPtr) == 0x1E);

static_assert(sizeof(ModeInfoBlock) == 256);
static_assert(offsetof(ModeInfoBlock, BytesPerScanLine) == 0x10);
static_assert(offsetof(ModeInfoBlock, XResolution) == 0x12);
static_assert(offsetof(ModeInfoBlock, YResolution) == 0x14);
static_assert(offsetof(ModeInfoBlock, BitsPerPixel) == 0x19);
static_assert(offsetof(ModeInfoBlock, MemoryModel) == 0x1B);
static_assert(offsetof(ModeInfoBlock, NumberOfImagePages) == 0x1D);
static_assert(offsetof(ModeInfoBlock, RedFieldPosition) == 0x20);
static_assert(offsetof(ModeInfoBlock, RsvdFieldPosition) == 0x26);
static_assert(offsetof(ModeInfoBlock, PhysBasePtr) == 0x28);

// VBE memory model of direct-colour modes.
inline constexpr std::uint8_t kMemoryModelDirectColor = 0x06;
inline constexpr std::uint8_t kMemoryModelPackedPixel = 0x04;

// A pixel occupies whole bytes: a 15-bit pixel may name its sixteenth bit as reserved.
constexpr unsigned stored_bits(std::uint8_t bits_per_pixel) {
  return (bits_per_pixel + 7u) / 8u * 8u;
}

// A colour field (a mask size and a field position) that lies inside the pixel, as an adapter
// profile must give it.
constexpr bool colour_field_fits(unsigned mask_size, unsigned position,
                                 std::uint8_t bits_per_pixel) {
  return mask_size <= 32 && position <= 31 && mask_size + position <= stored_bits(bits_per_pixel);
}

}  // namespace platform
