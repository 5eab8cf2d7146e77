// The standard VGA's ports, and the indices of the registers behind its index/data pairs that
// the virtual PC reads. Colour addressing (3Dxh) is what the BIOSes set; the monochrome
// addresses (3Bxh) reach the same CRT controller.
#pragma once

#include <cstdint>

namespace vpc::vga {

// --- ports ---
inline constexpr std::uint16_t kAttributePort = 0x3C0;        // index, then data, by a flip-flop
inline constexpr std::uint16_t kAttributeReadPort = 0x3C1;    // data read
inline constexpr std::uint16_t kMiscOutputWritePort = 0x3C2;  // reads input status 0
inline constexpr std::uint16_t kInputStatus0Port = 0x3C2;
inline constexpr std::uint16_t kVideoEnablePort = 0x3C3;
inline constexpr std::uint16_t kSequencerIndexPort = 0x3C4;
inline constexpr std::uint16_t kSequencerDataPort = 0x3C5;
inline constexpr std::uint16_t kPelMaskPort = 0x3C6;
inline constexpr std::uint16_t kDacReadIndexPort = 0x3C7;  // reads the DAC state
inline constexpr std::uint16_t kDacWriteIndexPort = 0x3C8;
inline constexpr std::uint16_t kDacDataPort = 0x3C9;
inline constexpr std::uint16_t kFeatureControlReadPort = 0x3CA;
inline constexpr std::uint16_t kMiscOutputReadPort = 0x3CC;
inline constexpr std::uint16_t kGraphicsIndexPort = 0x3CE;
inline constexpr std::uint16_t kGraphicsDataPort = 0x3CF;
inline constexpr std::uint16_t kCrtcIndexMonoPort = 0x3B4;
inline constexpr std::uint16_t kCrtcDataMonoPort = 0x3B5;
inline constexpr std::uint16_t kInputStatus1MonoPort = 0x3BA;  // writes feature control
inline constexpr std::uint16_t kCrtcIndexPort = 0x3D4;
inline constexpr std::uint16_t kCrtcDataPort = 0x3D5;
inline constexpr std::uint16_t kInputStatus1Port = 0x3DA;  // writes feature control

// --- sequencer ---
inline constexpr std::uint8_t kClockingMode = 0x01;
inline constexpr std::uint8_t kEightDotCharacters = 0x01;  // in kClockingMode; else nine
inline constexpr std::uint8_t kMemoryMode = 0x04;
inline constexpr std::uint8_t kChain4 = 0x08;  // in kMemoryMode: byte n of the window is byte n

// --- graphics controller ---
inline constexpr std::uint8_t kGraphicsMode = 0x05;
inline constexpr std::uint8_t kShift256 = 0x40;  // in kGraphicsMode: 256-colour pixels
inline constexpr std::uint8_t kMiscellaneous = 0x06;
inline constexpr std::uint8_t kGraphicsModeOn = 0x01;  // in kMiscellaneous; else text
inline constexpr std::uint8_t kMemoryMapMask = 0x0C;   // in kMiscellaneous: where the window is
inline constexpr unsigned kMapA0000_128K = 0;          // the memory map select, bits 2-3
inline constexpr unsigned kMapA0000_64K = 1;
inline constexpr unsigned kMapB0000_32K = 2;
inline constexpr unsigned kMapB8000_32K = 3;

// --- CRT controller ---
inline constexpr std::uint8_t kHorizontalDisplayEnd = 0x01;  // characters per row, less one
inline constexpr std::uint8_t kOverflow = 0x07;              // bits 8 and 9 of the vertical
inline constexpr std::uint8_t kMaximumScanLine = 0x09;       // values; scan doubling
inline constexpr std::uint8_t kStartAddressHigh = 0x0C;
inline constexpr std::uint8_t kStartAddressLow = 0x0D;
inline constexpr std::uint8_t kVerticalDisplayEnd = 0x12;  // scan lines shown, less one
inline constexpr std::uint8_t kOffset = 0x13;              // row pitch in units of 8 bytes

// --- input status 1 ---
inline constexpr std::uint8_t kDisplayInactive = 0x01;
inline constexpr std::uint8_t kVerticalRetrace = 0x08;

}  // namespace vpc::vga
