// vbeinfo --profile: an adapter written as a profile file, from what its video BIOS and DPMI
// host answer, so that a user can start an adapter of their own from a real one.
#pragma once

#include <string>

#include "platform/services.h"

namespace tools {

struct ProfileDump {
  std::string json;     // the profile, ready to be read back by --adapter FILE.json
  std::string skipped;  // one line per answered mode a profile cannot hold; empty if none
};

// Asks the BIOS for its controller information and every mode 100h-1FFh, sets each
// direct-colour mode once for its answer, ends in text mode 03h, and asks the host whether it
// grants flat access and maps and frees the frame buffer.
ProfileDump dump_profile(platform::Services& services);

}  // namespace tools
