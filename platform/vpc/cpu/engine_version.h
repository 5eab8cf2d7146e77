#pragma once

#include <string>

namespace vpc {

// The processor emulator the engines run on, with the version of the library loaded (not the
// headers built against): "Unicorn 2.1.1".
std::string engine_version();

}  // namespace vpc
