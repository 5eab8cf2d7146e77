// The built-in adapter profiles: the JSON files of platform/vpc/adapters, compiled in by
// cmake/embed_profiles.cmake and read with the same parser as any other profile file.
#pragma once

#include <span>
#include <string_view>

namespace vpc {

struct BuiltinProfile {
  std::string_view name;  // the file name without ".json"
  std::string_view json;  // the file's text
};

// Sorted by name.
extern const std::span<const BuiltinProfile> builtin_profiles;

}  // namespace vpc
