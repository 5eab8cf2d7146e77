// An adapter that cannot be used: a profile or ROM file that cannot be read or is not valid,
// or a ROM for hardware the virtual PC does not model. what() is one line naming the file.
// The runtime ends such a run with status 2, before the program starts.
#pragma once

#include <stdexcept>

namespace vpc {

class AdapterError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vpc
