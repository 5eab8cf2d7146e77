/*
 * Checks a video BIOS image before it can become a RomImage: signature, declared length, then
 * checksum, with a RomImageError naming the source at the first failure. load() only reads the
 * file and leaves the checks to from_bytes().
 */
#include "platform/vpc/rom_image.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numeric>

#include "platform/vpc/fault.h"

namespace vpc {

RomImage RomImage::from_bytes(std::vector<std::byte> bytes, std::string source) {
  if (bytes.size() < 3 || bytes[0] != std::byte{0x55} || bytes[1] != std::byte{0xAA}) {
    throw RomImageError(source + ": not an option ROM: no 55AAh signature");
  }
  // The third byte counts 512-byte units: 40h declares 32768 bytes.
  const std::size_t declared = std::to_integer<std::size_t>(bytes[2]) * 512;
  if (declared == 0 || declared > bytes.size()) {
    throw RomImageError(source + ": the header declares " + std::to_string(declared) +
                        " bytes, the image has " + std::to_string(bytes.size()));
  }
  // Bytes past the declared length are cut before summing, since the checksum covers only the
  // declared part.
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
  std::ifstream file(path, std::ios::binary);
  if (!file) throw RomImageError(path + ": cannot read: " + std::strerror(errno));
  std::vector<std::byte> bytes;
  // Reading stops at kMaxSize, so a huge file cannot fill memory.
  for (std::istreambuf_iterator<char> it(file), end; it != end && bytes.size() < kMaxSize; ++it) {
    bytes.push_back(static_cast<std::byte>(*it));
  }
  return from_bytes(std::move(bytes), path);
}

}  // namespace vpc
