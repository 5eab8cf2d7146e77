// One DPMI call each and the trace line it must give. The DPMI calls' tests and the engines'
// agreement run this table.
#pragma once

#include "dos_executable.h"
#include "vpc/dos_program/program_run.h"

namespace testing_support {

// Rows are programs that load the registers, issue INT 31h and stop there, so whoever runs one
// must append an exit, as with_exit does for the engines' test. That exit is 0 whether the call
// succeeds or is refused, so only the trace tells the two apart. run_image builds a new machine
// for each run, so no row sees selectors or memory another row allocated.
struct DpmiCase {
  // Also the parameter's name in the engines' test, so it must hold only letters, digits and
  // underscores, and differ from the names in the fault and hostile tables too.
  const char* what;
  // Built by dpmi_call, whose arguments after AX go to BX, CX, DX, SI and DI in that order.
  Code code;
  // Numbers are in upper-case hex: a count of 2000 reads 07D0. The engines' test compares the two
  // runs' traces with each other and does not read this field.
  const char* trace;  // the call's line
};

// 32-bit values are passed as two 16-bit halves, high half first: CX=0012h and DX=3456h make the
// limit 00123456, refused because a limit of 1 MiB or more must end in FFFh. Likewise BX=0401h and
// CX=0 ask for 04010000h bytes. The addresses freed in the two failing cases, 20000000h and
// 40000000h, are those the successful allocation and mapping rows receive, yet on their own new
// machine nothing is there to free.
inline const DpmiCase kDpmiCases[] = {
    {"unknown_function", dpmi_call(0x0E01, 1, 2, 3),
     "dpmi-0E01 bx=0001 cx=0002 dx=0003 -> cf=1 ax=8001"},
    {"unknown_0a00", dpmi_call(0x0A00), "dpmi-0A00 bx=0000 cx=0000 dx=0000 -> cf=1 ax=8001"},
    {"selector_increment", dpmi_call(0x0003), "dpmi-0003 -> cf=0 ax=0008"},
    {"base_of_a_bad_selector", dpmi_call(0x0006, 0x1234), "dpmi-0006 sel=1234 -> cf=1 ax=8022"},
    {"base_of_the_host_s_own", dpmi_call(0x0006, 0x0008), "dpmi-0006 sel=0008 -> cf=1 ax=8022"},
    {"flat_limit", dpmi_call(0x0008, kDataSelector, 0xFFFF, 0xFFFF),
     "dpmi-0008 sel=0023 limit=FFFFFFFF -> cf=0"},
    {"limit_not_in_pages", dpmi_call(0x0008, kDataSelector, 0x0012, 0x3456),
     "dpmi-0008 sel=0023 limit=00123456 -> cf=1 ax=8021"},
    {"limit_of_a_bad_selector", dpmi_call(0x0008, 0x0007, 0, 0xFFFF),
     "dpmi-0008 sel=0007 limit=0000FFFF -> cf=1 ax=8022"},
    {"allocate_none", dpmi_call(0x0000, 0, 0), "dpmi-0000 count=0000 -> cf=1 ax=8021"},
    {"allocate_two", dpmi_call(0x0000, 0, 2), "dpmi-0000 count=0002 -> cf=0 sel=004B"},
    {"allocate_too_many", dpmi_call(0x0000, 0, 2000), "dpmi-0000 count=07D0 -> cf=1 ax=8011"},
    {"free_the_code_selector", dpmi_call(0x0001, kCodeSelector),
     "dpmi-0001 sel=001B -> cf=1 ax=8022"},
    {"free_unallocated", dpmi_call(0x0001, 0x0803), "dpmi-0001 sel=0803 -> cf=1 ax=8022"},
    {"dos_memory", dpmi_call(0x0100, 0x0100),
     "dpmi-0100 paragraphs=0100 -> cf=0 segment=0560 sel=004B"},
    {"dos_memory_exhausted", dpmi_call(0x0100, 0xFFFF),
     "dpmi-0100 paragraphs=FFFF -> cf=1 ax=0008 largest=7AA0"},
    {"free_dos_memory_not_allocated", dpmi_call(0x0101, 0, 0, kDataSelector),
     "dpmi-0101 sel=0023 -> cf=1 ax=8022"},
    {"real_mode_interrupt_bad_flags", dpmi_call(0x0300, 0x0210),
     "dpmi-0300 int=10 es=0023 edi=00000000 -> cf=1 ax=8021"},
    {"real_mode_interrupt_block_past_the_limit", dpmi_call(0x0300, 0x0010, 0, 0, 0, 0xFFFFFFF0),
     "dpmi-0300 int=10 es=0023 edi=FFFFFFF0 -> cf=1 ax=8021"},
    {"code_made_data", dpmi_call(0x0009, kCodeSelector, 0xC0F2),
     "dpmi-0009 sel=001B rights=C0F2 -> cf=1 ax=8021"},
    {"data_made_not_present", dpmi_call(0x0009, kDataSelector, 0xC072),
     "dpmi-0009 sel=0023 rights=C072 -> cf=0"},
    {"rights_of_ring_0", dpmi_call(0x0009, kDataSelector, 0xC092),
     "dpmi-0009 sel=0023 rights=C092 -> cf=1 ax=8021"},
    {"code_limit_below_eip", dpmi_call(0x0008, kCodeSelector, 0, 0x10),
     "dpmi-0008 sel=001B limit=00000010 -> cf=1 ax=8021"},
    {"real_mode_interrupt_too_many_words", dpmi_call(0x0300, 0x0010, 65),
     "dpmi-0300 int=10 es=0023 edi=00000000 -> cf=1 ax=8021"},
    {"version", dpmi_call(0x0400), "dpmi-0400 -> cf=0 ax=005A"},
    {"memory", dpmi_call(0x0501, 0x0001, 0), "dpmi-0501 size=00010000 -> cf=0 linear=20000000"},
    {"memory_past_what_the_host_has", dpmi_call(0x0501, 0x0401, 0),
     "dpmi-0501 size=04010000 -> cf=1 ax=8013"},
    {"free_memory_never_allocated", dpmi_call(0x0502, 0, 0, 0, 0x2000, 0),
     "dpmi-0502 handle=20000000 -> cf=1 ax=8023"},
    {"map_physical", dpmi_call(0x0800, 0xE000, 0, 0, 0x0010, 0),
     "dpmi-0800 phys=E0000000 size=00100000 -> cf=0 linear=40000000"},
    {"map_nothing", dpmi_call(0x0800, 0xE000, 0, 0, 0, 0),
     "dpmi-0800 phys=E0000000 size=00000000 -> cf=1 linear=00000000"},
    {"free_what_is_not_mapped", dpmi_call(0x0801, 0x4000, 0), "dpmi-0801 linear=40000000 -> cf=1"},
};

}  // namespace testing_support
