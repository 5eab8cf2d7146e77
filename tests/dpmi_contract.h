// The one contract of the two DPMI hosts (DPMIHOST in DOSBox, dosrun's): a table of DPMI 0.9
// calls with the registers each must give back, where 0.9 leaves a choice the safe one (a
// structure past its segment's limit refused, 0801h of an address 0800h never gave refused,
// no block of nothing). The client fixtures/dos/contract.asm (CONTRACT.BIN) runs the table
// and writes one line a call; the suite runs it on both hosts and compares the lines. Where
// the hosts must differ, the row says each host's line and why.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dos_executable.h"
#include "program_runs.h"

namespace testing_support {

namespace contract {

// Where a register comes from instead of the row's value (contract.asm's FROM_*).
enum From : std::uint8_t {
  literal,
  own_cs,
  own_ds,
  own_ss,
  saved_ax,  // the results of the last row marked save
  saved_cx,
  saved_dx,
  saved_bx,
  saved_si,
  saved_di,
};

// How a result is written (contract.asm's SHOW_*).
enum Show : std::uint8_t { none, word, byte, dword, selector };

// contract.asm's register block for 0300h, in the program's block.
constexpr std::uint32_t kBlock = 0x8000;

struct Call {
  const char* what;
  std::uint32_t eax;
  std::uint32_t ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0;
  From from_ebx = literal, from_ecx = literal, from_edx = literal, from_esi = literal,
       from_edi = literal;
  bool save = false;
  std::uint8_t block_ah = 0, block_bl = 0;  // 0300h's block
  // ax bx cx dx si di, the block's AX, the block's carry
  Show show[8] = {};
  const char* line = nullptr;  // what both hosts give
  // Where they must differ: each one's line, and why.
  const char* dpmihost = nullptr;
  const char* dosrun = nullptr;
  const char* why = nullptr;
};

constexpr Show kAx[8] = {word};
constexpr Show kBlockAx[8] = {none, none, none, none, none, none, word};

// clang-format off
inline const std::vector<Call>& calls() {
  static const std::vector<Call> table = {
    {.what = "version", .eax = 0x0400, .show = {word, word, none, word},
     .line = "0400 cf=0 ax=005A bx=0003 dx=0870"},  // 0.90; 32-bit, reflected, no virtual memory
    {.what = "processor", .eax = 0x0400, .show = {none, none, byte},
     .dpmihost = "0400 cf=0 cx=04", .dosrun = "0400 cf=0 cx=05",
     .why = "CL is the processor the host runs on: DOSBox's a 486, the emulator's a Pentium"},
    {.what = "selector increment", .eax = 0x0003, .show = {word}, .line = "0003 cf=0 ax=0008"},
    {.what = "one descriptor", .eax = 0x0000, .ecx = 1, .save = true,
     .show = {selector, none, word}, .line = "0000 cf=0 ax=sel cx=0001"},  // CX kept
    {.what = "its base", .eax = 0x0007, .ecx = 0x0012, .edx = 0x3456, .from_ebx = saved_ax,
     .line = "0007 cf=0"},
    {.what = "its base back", .eax = 0x0006, .from_ebx = saved_ax,
     .show = {none, none, word, word}, .line = "0006 cf=0 cx=0012 dx=3456"},
    {.what = "its limit 4 GiB", .eax = 0x0008, .ecx = 0xFFFF, .edx = 0xFFFF, .from_ebx = saved_ax,
     .line = "0008 cf=0"},
    {.what = "a limit past 1 MiB not in pages", .eax = 0x0008, .ecx = 0x0010,
     .from_ebx = saved_ax, .show = {word}, .line = "0008 cf=1 ax=8021"},
    {.what = "made code", .eax = 0x0009, .ecx = 0xC0FA, .from_ebx = saved_ax,
     .line = "0009 cf=0"},
    {.what = "made a system descriptor", .eax = 0x0009, .ecx = 0x00E2, .from_ebx = saved_ax,
     .show = {word}, .line = "0009 cf=1 ax=8021"},
    {.what = "made ring 0", .eax = 0x0009, .ecx = 0xC09A, .from_ebx = saved_ax, .show = {word},
     .line = "0009 cf=1 ax=8021"},
    {.what = "the reserved bit", .eax = 0x0009, .ecx = 0x20F2, .from_ebx = saved_ax,
     .show = {word}, .line = "0009 cf=1 ax=8021"},
    {.what = "freed", .eax = 0x0001, .from_ebx = saved_ax, .line = "0001 cf=0"},
    {.what = "freed again", .eax = 0x0001, .from_ebx = saved_ax, .show = {word},
     .line = "0001 cf=1 ax=8022"},
    {.what = "no descriptors", .eax = 0x0000, .ecx = 0, .show = {word},
     .line = "0000 cf=1 ax=8021"},
    {.what = "too many descriptors", .eax = 0x0000, .ecx = 2000, .show = {word},
     .line = "0000 cf=1 ax=8011"},
    {.what = "base of the host's own", .eax = 0x0006, .ebx = 0x0008, .show = {word},
     .line = "0006 cf=1 ax=8022"},
    // Where the program's block is differs; that there is one does not.
    {.what = "base of DS", .eax = 0x0006, .from_ebx = own_ds, .line = "0006 cf=0"},
    {.what = "free CS", .eax = 0x0001, .from_ebx = own_cs, .show = {word},
     .line = "0001 cf=1 ax=8022"},
    {.what = "free SS", .eax = 0x0001, .from_ebx = own_ss, .show = {word},
     .line = "0001 cf=1 ax=8022"},
    {.what = "CS made data", .eax = 0x0009, .ecx = 0xC0F2, .from_ebx = own_cs, .show = {word},
     .line = "0009 cf=1 ax=8021"},
    {.what = "SS made code", .eax = 0x0009, .ecx = 0xC0FA, .from_ebx = own_ss, .show = {word},
     .line = "0009 cf=1 ax=8021"},
    {.what = "CS's limit below EIP", .eax = 0x0008, .edx = 0x10, .from_ebx = own_cs,
     .show = {word}, .line = "0008 cf=1 ax=8021"},
    {.what = "DOS memory of nothing", .eax = 0x0100, .ebx = 0, .show = {word},
     .line = "0100 cf=1 ax=0008"},
    {.what = "DOS memory too large", .eax = 0x0100, .ebx = 0xFFFF, .show = {word},
     .line = "0100 cf=1 ax=0008"},
    {.what = "DOS memory", .eax = 0x0100, .ebx = 0x10, .save = true,
     .show = {none, none, none, selector}, .line = "0100 cf=0 dx=sel"},
    {.what = "DOS memory freed", .eax = 0x0101, .from_edx = saved_dx, .line = "0101 cf=0"},
    {.what = "DS freed as DOS memory", .eax = 0x0101, .from_edx = own_ds, .show = {word},
     .line = "0101 cf=1 ax=8022"},
    {.what = "real mode with BH=2", .eax = 0x0300, .ebx = 0x0210, .edi = kBlock, .show = {word},
     .line = "0300 cf=1 ax=8021"},
    {.what = "real mode with 65 words", .eax = 0x0300, .ebx = 0x21, .ecx = 65, .edi = kBlock,
     .show = {word}, .line = "0300 cf=1 ax=8021"},
    {.what = "real mode block past DS", .eax = 0x0300, .ebx = 0x21, .edi = 0xFFFFFFFF,
     .show = {word}, .line = "0300 cf=1 ax=8021"},
    {.what = "real mode DOS version", .eax = 0x0300, .ebx = 0x21, .edi = kBlock, .block_ah = 0x30,
     .show = {none, none, none, none, none, none, word, byte}, .line = "0300 cf=0 ba=0005 bf=00"},
    {.what = "real mode DOS close of no file", .eax = 0x0300, .ebx = 0x21, .edi = kBlock,
     .block_ah = 0x3E, .block_bl = 7, .show = {none, none, none, none, none, none, word, byte},
     .line = "0300 cf=0 ba=0006 bf=01"},
    {.what = "memory of nothing", .eax = 0x0501, .show = {word}, .line = "0501 cf=1 ax=8021"},
    {.what = "memory of 1 GiB", .eax = 0x0501, .ebx = 0x4000, .show = {word},
     .line = "0501 cf=1 ax=8013"},
    // Where the block lies, and the handle, are the host's.
    {.what = "memory of 64 KiB", .eax = 0x0501, .ebx = 0x0001, .save = true,
     .line = "0501 cf=0"},
    {.what = "memory freed", .eax = 0x0502, .from_esi = saved_si, .from_edi = saved_di,
     .line = "0502 cf=0"},
    {.what = "memory freed again", .eax = 0x0502, .from_esi = saved_si, .from_edi = saved_di,
     .show = {word}, .line = "0502 cf=1 ax=8023"},
    {.what = "a physical mapping", .eax = 0x0800, .ebx = 0xE000, .esi = 0x0010, .save = true,
     .show = {none, word, word},
     .dpmihost = "0800 cf=0 bx=E000 cx=0000", .dosrun = "0800 cf=0 bx=4000 cx=0000",
     .why = "without paging DPMIHOST's linear address is the physical one; dosrun's host places "
            "mappings from 40000000h"},
    {.what = "the mapping freed", .eax = 0x0801, .from_ebx = saved_bx, .from_ecx = saved_cx,
     .line = "0801 cf=0"},
    {.what = "a mapping never made freed", .eax = 0x0801, .ebx = 0x1234, .show = {word},
     .line = "0801 cf=1 ax=8025"},
    {.what = "a mapping of nothing", .eax = 0x0800, .ebx = 0xE000, .show = {word},
     .line = "0800 cf=1 ax=8021"},
    {.what = "segment to descriptor", .eax = 0x0002, .show = {word}, .line = "0002 cf=1 ax=8001"},
    {.what = "alias", .eax = 0x000A, .show = {word}, .line = "000A cf=1 ax=8001"},
    {.what = "real-mode vector", .eax = 0x0200, .show = {word}, .line = "0200 cf=1 ax=8001"},
    {.what = "exception handler", .eax = 0x0203, .show = {word}, .line = "0203 cf=1 ax=8001"},
    {.what = "lock", .eax = 0x0600, .show = {word}, .line = "0600 cf=1 ax=8001"},
    {.what = "unknown", .eax = 0x0E01, .show = {word}, .line = "0E01 cf=1 ax=8001"},
  };
  return table;
}
// clang-format on

// The table as contract.asm reads it: 40 bytes a row, then the end mark.
inline std::vector<std::uint8_t> table_bytes() {
  std::vector<std::uint8_t> bytes;
  const auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  for (const Call& c : calls()) {
    for (std::uint32_t v : {c.eax, c.ebx, c.ecx, c.edx, c.esi, c.edi}) put32(v);
    for (From f : {c.from_ebx, c.from_ecx, c.from_edx, c.from_esi, c.from_edi}) bytes.push_back(f);
    bytes.push_back(c.save ? 1 : 0);
    bytes.push_back(c.block_ah);
    bytes.push_back(c.block_bl);
    for (Show s : c.show) bytes.push_back(s);
  }
  put32(0xFFFFFFFF);
  return bytes;
}

// CONTRACT.EXE: the client with the table as its .data.
inline std::vector<std::byte> contract_executable() {
  const std::string text = read_file(std::string(TEST_DOS_FIXTURES) + "/CONTRACT.BIN");
  DosImage image;
  image.text.assign(text.begin(), text.end());
  image.data = table_bytes();
  return build_executable(image);
}

// The line a host must give for each row; dpmihost chooses the host.
inline std::string expected(const Call& c, bool dpmihost) {
  if (c.line != nullptr) return c.line;
  return dpmihost ? c.dpmihost : c.dosrun;
}

}  // namespace contract

}  // namespace testing_support
