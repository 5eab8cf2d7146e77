// An adapter profile: what the profile-driven video BIOS answers and what the DPMI host grants.
// Profiles are JSON files; the built-in ones are the same files, compiled in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vpc/base/adapter_error.h"
#include "platform/vpc/bios/vbe_profile.h"
#include "platform/vpc/host/dpmi_grants.h"

namespace vpc {

struct AdapterProfile {
  std::string name;  // built-in name or file path
  std::string description;
  std::optional<VbeProfile> vbe;  // nullopt: a BIOS without VBE
  DpmiGrants dpmi;
};

// A profile that cannot be read; what() is one line naming the file, the key and what was
// expected, e.g. "adapters/x.json: vbe.modes[2].bpp: expected an integer 1 to 32, got \"x\"".
class ProfileError : public AdapterError {
 public:
  using AdapterError::AdapterError;
};

// The most of a profile file that is read: far more than any adapter's modes take, and a
// bound on what an endless file (a device, a pipe) can make the reader hold.
inline constexpr std::size_t kMaxProfileSize = 1 << 20;

// Parses a profile from JSON text; source names the file in messages.
AdapterProfile parse_profile(std::string_view json, const std::string& source);

// A built-in name ("vga", "vbe1", "bochs", ...) or a path to a .json file.
AdapterProfile load_profile(const std::string& name_or_path);

// Whether load_profile takes the name as a path: it has a slash or ends in .json.
bool names_a_profile_file(std::string_view name);

// The built-in names, in the order --help lists them.
std::vector<std::string> builtin_profile_names();

// The built-in profiles' names and descriptions, in the same order.
struct NamedProfile {
  std::string name;
  std::string description;
};
std::vector<NamedProfile> builtin_profile_descriptions();

}  // namespace vpc
