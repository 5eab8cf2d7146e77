// Screenshots as 8-bit RGB PNG files, at the image's own resolution.
#pragma once

#include <cstdio>
#include <string>

#include "platform/vpc/base/image.h"

namespace vpc {

// Writes the image as an 8-bit RGB PNG. Throws std::runtime_error naming the file on failure.
void write_png(const std::string& path, const Image& image);

// Writes the image into an open file and flushes it; name is the file in messages. The caller
// owns the file and what is left of it on failure.
void write_png(std::FILE* file, const std::string& name, const Image& image);

}  // namespace vpc
