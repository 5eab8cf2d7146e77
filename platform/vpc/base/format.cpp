/*
 * Formats a number as upper-case hexadecimal, zero-padded to at least the given width.
 */
#include "platform/vpc/base/format.h"

#include <cstdio>

namespace vpc {

std::string hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

}  // namespace vpc
