// Any bytes as an adapter file: the reader either returns a profile or throws ProfileError,
// and a profile it returns must be one the display layer copes with.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "fuzz/display_run.h"
#include "platform/vpc/config/profile.h"

namespace {

// The run plan follows from the bytes, so that profiles meet different frame sizes and ends.
fuzz::RunPlan plan_for(const std::uint8_t* data, std::size_t size) {
  struct Size {
    std::uint32_t width, height;
  };
  static constexpr Size kSizes[] = {{320, 200}, {640, 480}, {0, 0}, {1, 1}, {16384, 1}, {800, 600}};
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < size; ++i) sum += data[i];
  const Size s = kSizes[sum % std::size(kSizes)];
  fuzz::RunPlan plan;
  plan.width = s.width;
  plan.height = s.height;
  plan.updates = 2;
  plan.keystroke = (sum / std::size(kSizes)) % 2 != 0;
  return plan;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vpc::AdapterProfile profile;
  try {
    profile = vpc::parse_profile(std::string_view(reinterpret_cast<const char*>(data), size),
                                 "fuzz.json");
  } catch (const vpc::ProfileError&) {
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "FINDING: the reader let an exception escape: %s\n", e.what());
    std::abort();
  }
  fuzz::run_display(std::move(profile), plan_for(data, size));
  return 0;
}
