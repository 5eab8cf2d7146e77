// Typed reads and writes of plain values through flat addresses.
#pragma once

#include <cstring>
#include <type_traits>

#include "platform/services.h"

namespace platform {

template <class T>
concept PlainValue = std::is_trivially_copyable_v<T>;

template <PlainValue T>
T read_flat(Services& services, FlatAddress address) {
  T value;
  std::memcpy(&value, services.flat_memory(address, sizeof(T)).data(), sizeof(T));
  return value;
}

template <PlainValue T>
void write_flat(Services& services, FlatAddress address, const T& value) {
  std::memcpy(services.flat_memory(address, sizeof(T)).data(), &value, sizeof(T));
}

// Flat address of a linear address: (linear - data-segment base) modulo 2^32.
inline FlatAddress flat_address(const Services& services, LinearAddress linear) {
  return linear - services.data_segment_base();
}

}  // namespace platform
