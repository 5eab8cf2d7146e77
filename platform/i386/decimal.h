// A number's decimal digits as text, without a C library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform::freestanding {

struct Decimal {
  std::array<char, 20> digits{};  // 2^64 - 1 has 20
  std::size_t size = 0;
  constexpr std::string_view text() const { return {digits.data(), size}; }
};

constexpr Decimal decimal(std::uint64_t value) {
  Decimal out;
  std::array<char, 20> reversed{};
  do {
    reversed[out.size++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (std::size_t i = 0; i < out.size; ++i) out.digits[i] = reversed[out.size - 1 - i];
  return out;
}

}  // namespace platform::freestanding
