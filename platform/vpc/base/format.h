// Numbers as the machine's messages and traces write them.
#pragma once

#include <cstdint>
#include <string>

namespace vpc {

// Upper-case hexadecimal, zero-padded to at least digits digits: hex(0xA0000, 8) is "000A0000".
std::string hex(std::uint32_t value, int digits);

}  // namespace vpc
