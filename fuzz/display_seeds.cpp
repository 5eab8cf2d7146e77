// Writes the display target's seed inputs: each adapter given (a built-in name or a .json
// path) with a few run plans, encoded as the target decodes them.
//
//   display_seeds OUT_DIR ADAPTER...
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/display_case.h"
#include "platform/vpc/config/profile.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: display_seeds OUT_DIR ADAPTER...\n");
    return 2;
  }
  struct Plan {
    const char* name;
    fuzz::RunPlan plan;
  };
  const Plan plans[] = {
      {"320x200", {320, 200, 2, false, 0}},
      {"640x480-key", {640, 480, 1, true, 1}},
      {"0x0", {0, 0, 1, false, 2}},
      {"16384x1", {16384, 1, 1, false, 3}},
      {"320x200-portable", {320, 200, 1, false, 4, true}},
      {"800x600-portable-key", {800, 600, 1, true, 5, true}},
  };
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);
  for (int i = 2; i < argc; ++i) {
    fuzz::DisplayCase c;
    try {
      c.profile = vpc::load_profile(argv[i]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "display_seeds: %s\n", e.what());
      return 1;
    }
    // Files are told apart from built-ins of the same name.
    const std::string arg = argv[i];
    const std::string stem = arg.find('/') == std::string::npos
                                 ? arg
                                 : "file-" + std::filesystem::path(arg).stem().string();
    for (const Plan& p : plans) {
      c.plan = p.plan;
      const auto bytes = fuzz::encode_case(c);
      // The round trip must give back what was encoded, or the seed would mean another case.
      if (fuzz::encode_case(fuzz::decode_case(bytes.data(), bytes.size())) != bytes) {
        std::fprintf(stderr, "display_seeds: %s does not survive a round trip\n", argv[i]);
        return 1;
      }
      std::ofstream file(out / (stem + "-" + p.name), std::ios::binary);
      file.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    }
  }
  return 0;
}
