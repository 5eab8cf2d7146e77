// When the AVX-512 converters write a page with streaming (non-temporal) stores.
//
// Regular stores read each destination line into the cache before writing it, and a page
// written that way evicts the source frame as it grows; streaming stores skip both. But a
// streaming store always goes to memory, so while the source and the page fit in the cache
// together, regular stores are faster: the next frame finds them there.
#pragma once

#include <cstddef>

namespace display {

// Pages of more bytes than this are streamed; the default is a fraction of the last-level
// cache (see store_policy.cpp), or no streaming at all when CPUID describes no cache.
std::size_t streaming_threshold();

// Replaces the default: 0 streams every page, SIZE_MAX none. For measurements and tests.
void set_streaming_threshold(std::size_t bytes);

}  // namespace display
