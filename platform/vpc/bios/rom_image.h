// A video BIOS ROM image: an option ROM with the 55AAh signature, its length in 512-byte
// blocks in byte 2 and a zero byte sum over that length; only validated images exist.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/vpc/base/adapter_error.h"

namespace vpc {

// A ROM that cannot be used; what() is one line naming it and what is wrong.
class RomImageError : public AdapterError {
 public:
  using AdapterError::AdapterError;
};

// The device a PCI option ROM is for, from its PCI data structure.
struct PciIds {
  std::uint16_t vendor = 0;
  std::uint16_t device = 0;
  bool operator==(const PciIds&) const = default;
};

class RomImage {
 public:
  // The most a header can declare: 255 blocks of 512 bytes.
  static constexpr std::size_t kMaxSize = 255 * 512;

  // source names the ROM in messages.
  static RomImage from_bytes(std::vector<std::byte> bytes, std::string source);
  // Reads at most kMaxSize bytes of the file: a header declares no more.
  static RomImage load(const std::string& path);

  // The bytes the header declares (a file may carry more).
  std::span<const std::byte> bytes() const { return bytes_; }
  const std::string& source() const { return source_; }
  // The vendor and device of the PCI data structure ("PCIR") the header's word at 18h points
  // to; nullopt for a ROM without one (an ISA card's).
  std::optional<PciIds> pci_ids() const;

 private:
  RomImage(std::vector<std::byte> bytes, std::string source)
      : bytes_(std::move(bytes)), source_(std::move(source)) {}

  std::vector<std::byte> bytes_;
  std::string source_;
};

// An option ROM around code: the header, as many blocks as the code needs (at most 255, code
// past them cut), the code from offset 3 where the init is entered, and a last byte making
// the sum zero. ROMs written by hand (tests, the fuzzer) are made with it.
std::vector<std::byte> option_rom_around(std::span<const std::uint8_t> code);

}  // namespace vpc
