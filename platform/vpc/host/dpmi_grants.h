// What the DPMI host lets a program do; a service it does not grant fails with the carry set.
#pragma once

namespace vpc {

struct DpmiGrants {
  bool map_physical = true;   // 0800h
  bool free_physical = true;  // 0801h
  bool flat_access = true;    // a data segment limit of 4 GiB
};

}  // namespace vpc
