// Numbers as the machine's messages and traces write them.
#pragma once

#include "common/hex.h"

namespace vpc {

using common::hex;

}  // namespace vpc
