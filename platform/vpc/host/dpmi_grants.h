// What the DPMI host lets a program do; a service it does not grant fails with the carry set.
#pragma once

namespace vpc {

struct DpmiGrants {
  bool map_physical = true;   // 0800h
  bool free_physical = true;  // 0801h
  // A segment that reaches all linear memory (a 4 GiB limit, or one wrapping around 4 GiB),
  // for any descriptor the program sets with 0007h or 0008h
  bool flat_access = true;
};

}  // namespace vpc
