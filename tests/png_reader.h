// Reads a PNG file back as 8-bit RGB, noting how it was stored, for checks on screenshots.
#pragma once

#include <png.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

struct PngFile {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // As stored: 8 bits a channel, colour, no alpha, no palette.
  bool stored_as_rgb8 = false;
  std::vector<std::uint8_t> rgb;  // decoded to 8-bit RGB, rows top to bottom
};

// Throws std::runtime_error naming the file when it is missing or cannot be decoded.
inline PngFile read_png(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    throw std::runtime_error(path + ": " + image.message);
  }
  PngFile file;
  file.width = image.width;
  file.height = image.height;
  file.stored_as_rgb8 = image.format == PNG_FORMAT_RGB;
  image.format = PNG_FORMAT_RGB;
  file.rgb.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, file.rgb.data(), 0, nullptr) == 0) {
    const std::string message = image.message;
    png_image_free(&image);
    throw std::runtime_error(path + ": " + message);
  }
  return file;
}

}  // namespace testing_support
