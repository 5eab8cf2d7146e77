// The SDL pixel formats that hold a direct-colour mode's pixels as they are, for the window to
// upload a large screen straight from video memory.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/vpc/machine/console.h"

namespace vpc::front {

// The SDL format whose pixels are the mode's and which SDL shows as the scanout does; none for
// the other layouts.
std::optional<std::uint32_t> sdl_format(const FrameLayout& layout);

}  // namespace vpc::front
