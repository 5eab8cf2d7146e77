// The fuzz input becomes an adapter and a run plan; the display layer runs on it with its
// invariants checked (fuzz/display_run.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/display_case.h"
#include "fuzz/display_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::DisplayCase c = fuzz::decode_case(data, size);
  fuzz::run_display(std::move(c.profile), c.plan);
  return 0;
}
