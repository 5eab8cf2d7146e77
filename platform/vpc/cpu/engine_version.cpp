#include "platform/vpc/cpu/engine_version.h"

#include <unicorn/unicorn.h>

namespace vpc {

std::string engine_version() {
  unsigned int major = 0;
  unsigned int minor = 0;
  const unsigned int whole = uc_version(&major, &minor);
  // The patch level is in the whole number's third byte (UC_API_EXTRA's place).
  return "Unicorn " + std::to_string(major) + "." + std::to_string(minor) + "." +
         std::to_string((whole >> 8) & 0xff);
}

}  // namespace vpc
