// The size of the freestanding builds' free store (heap.cpp), which bounds the frames they take.
#pragma once

#include <cstddef>

namespace platform::freestanding {

// A 1920 x 1080 frame of 32 bits (2048 x 1024 at most), while a DOS machine of 8 MiB or more
// can still grant the program's memory block.
inline constexpr std::size_t kFreeStoreBytes = std::size_t{8} << 20;

}  // namespace platform::freestanding
