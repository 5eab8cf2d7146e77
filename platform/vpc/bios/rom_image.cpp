/*
 * Validates, loads and builds option ROM images. Loading reads a file and sends its bytes through
 * the same validation as bytes already in memory, which alone calls the private constructor here.
 * The PCI lookup can therefore count on a header and at least one full block, but still checks
 * where the header's pointer leads. The builder works the other way and returns plain bytes, not a
 * validated image.
 */
#include "platform/vpc/bios/rom_image.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>

#include "platform/vpc/base/fault.h"
#include "platform/vpc/base/file.h"
#include "platform/vpc/base/format.h"

namespace vpc {

RomImage RomImage::from_bytes(std::vector<std::byte> bytes, std::string source) {
  // The size test comes first so that the signature and the length byte exist before they are
  // read.
  if (bytes.size() < 3 || bytes[0] != std::byte{0x55} || bytes[1] != std::byte{0xAA}) {
    throw RomImageError(source + ": not an option ROM: no 55AAh signature");
  }
  const std::size_t declared = std::to_integer<std::size_t>(bytes[2]) * 512;
  if (declared == 0 || declared > bytes.size()) {
    throw RomImageError(source + ": the header declares " + std::to_string(declared) +
                        " bytes, the image has " + std::to_string(bytes.size()));
  }
  // Bytes past the declared length go before the sum is taken, so padding in a longer file cannot
  // spoil the checksum.
  bytes.resize(declared);
  const unsigned sum = std::accumulate(bytes.begin(), bytes.end(), 0u, [](unsigned s, std::byte b) {
    return s + std::to_integer<unsigned>(b);
  });
  if (sum % 256 != 0) {
    throw RomImageError(source + ": bad checksum: the bytes sum to " + hex(sum % 256, 2) +
                        "h, not 00h");
  }
  return RomImage(std::move(bytes), std::move(source));
}

RomImage RomImage::load(const std::string& path) {
  const auto failure = [&path] {
    return RomImageError(path + ": cannot read: " + std::strerror(errno));
  };
  // Cleared so that a failure message does not report an error left by an earlier call.
  errno = 0;
  const File file = open_to_read(path);
  if (!file) throw failure();
  std::vector<std::byte> bytes(kMaxSize);
  const std::size_t count = std::fread(bytes.data(), 1, bytes.size(), file.get());
  if (std::ferror(file.get())) throw failure();
  bytes.resize(count);
  return from_bytes(std::move(bytes), path);
}

std::optional<PciIds> RomImage::pci_ids() const {
  constexpr std::size_t kPointer = 0x18;
  constexpr std::size_t kIdsEnd = 8;  // signature, vendor, device
  const auto byte = [this](std::size_t at) { return std::to_integer<std::uint16_t>(bytes_[at]); };
  const auto word = [&](std::size_t at) {
    return static_cast<std::uint16_t>(byte(at) | byte(at + 1) << 8);
  };
  if (bytes_.size() < kPointer + 2) return std::nullopt;
  const std::size_t at = word(kPointer);
  // The pointer comes from the ROM and may lead anywhere: in a 512-byte image 1FCh fails, since
  // 508 + 8 is 516.
  if (at + kIdsEnd > bytes_.size()) return std::nullopt;
  if (byte(at) != 'P' || byte(at + 1) != 'C' || byte(at + 2) != 'I' || byte(at + 3) != 'R') {
    return std::nullopt;
  }
  return PciIds{word(at + 4), word(at + 6)};
}

std::vector<std::byte> option_rom_around(std::span<const std::uint8_t> code) {
  constexpr std::size_t kCodeStart = 3;
  constexpr std::size_t kBlock = 512;
  // Rounds up, counting the 3 header bytes and the checksum byte: 508 bytes of code fill one
  // block, 509 need two.
  const std::size_t blocks = std::min<std::size_t>(
      (kCodeStart + code.size() + 1 + kBlock - 1) / kBlock, RomImage::kMaxSize / kBlock);
  std::vector<std::byte> rom(blocks * kBlock);
  rom[0] = std::byte{0x55};
  rom[1] = std::byte{0xAA};
  rom[2] = static_cast<std::byte>(blocks);
  const std::size_t kept = std::min(code.size(), rom.size() - kCodeStart - 1);
  std::ranges::transform(code.first(kept), rom.begin() + kCodeStart,
                         [](std::uint8_t b) { return std::byte{b}; });
  unsigned sum = 0;
  for (const std::byte b : rom) sum += std::to_integer<unsigned>(b);
  // The last byte is still zero while summing, so it can take the complement: a sum of 34h gives
  // CCh. The outer remainder keeps a sum of 0 at 0.
  rom.back() = static_cast<std::byte>((0x100 - sum % 256) % 256);
  return rom;
}

}  // namespace vpc
