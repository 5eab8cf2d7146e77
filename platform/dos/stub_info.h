// The block the executable's stub hands the program at FS:0: what it loaded, the DOS memory it
// keeps for the program (the transfer buffer) and the program's PSP. Little-endian, 84 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::dos {

#pragma pack(push, 1)
struct StubInfo {
  char magic[16];               // "go32stub, v 2.05"
  std::uint32_t size;           // of this block
  std::uint32_t minstack;       // stack the program asks for
  std::uint32_t memory_handle;  // DPMI handle of the program's memory block
  std::uint32_t initial_size;   // size of that block
  std::uint16_t minkeep;        // size of the transfer buffer
  std::uint16_t ds_selector;    // a selector for the transfer buffer
  std::uint16_t ds_segment;     // the transfer buffer's real-mode segment
  std::uint16_t psp_selector;   // the program's PSP
  std::uint16_t cs_selector;    // the stub's code, for its real-mode services
  std::uint16_t env_size;
  char basename[8];
  char argv0[16];
  char dpmi_server[16];
};
#pragma pack(pop)

static_assert(offsetof(StubInfo, size) == 0x10);
static_assert(offsetof(StubInfo, minkeep) == 0x20);
static_assert(offsetof(StubInfo, ds_segment) == 0x24);
static_assert(offsetof(StubInfo, psp_selector) == 0x26);
static_assert(offsetof(StubInfo, basename) == 0x2C);
static_assert(sizeof(StubInfo) == 84);

// The program's copy, made by the entry code before anything can change FS.
extern "C" StubInfo dos_stub_info;

}  // namespace platform::dos
