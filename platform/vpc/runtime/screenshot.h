// Screenshots as 8-bit RGB PNG files, at the image's own resolution.
#pragma once

#include <string>

#include "platform/vpc/base/image.h"

namespace vpc {

// Writes the image as an 8-bit RGB PNG. Throws std::runtime_error naming the file on failure.
void write_png(const std::string& path, const Image& image);

}  // namespace vpc
