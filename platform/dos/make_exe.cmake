# Turns the program's ELF image into a DOS executable: the stub the DOS linker puts in front,
# then a COFF image whose .text, .data and .bss lie at the ELF image's addresses, entry at the
# start of .text. The DOS binutils read no ELF, so the sections pass as raw bytes.
#
# cmake -DELF=noise.elf -DEXE=NOISE.EXE -DWORK=dir -DOBJCOPY=... -DNM=... -DDOS_AS=... -DDOS_LD=...
#       -P make_exe.cmake
foreach(var ELF EXE WORK OBJCOPY NM DOS_AS DOS_LD)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make_exe.cmake: ${var} not given")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN}: ${err}${out}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY ${WORK})
run(${OBJCOPY} -O binary -j .text -j .rodata ${ELF} ${WORK}/text.bin)
run(${OBJCOPY} -O binary -j .data ${ELF} ${WORK}/data.bin)

run(${NM} ${ELF})
set(symbols "${run_output}")
foreach(name _start __data_start __bss_section __bss_end)
  if(NOT symbols MATCHES "([0-9a-fA-F]+) [A-Za-z] ${name}\n")
    message(FATAL_ERROR "make_exe.cmake: ${ELF} has no symbol ${name}")
  endif()
  set(${name} "0x${CMAKE_MATCH_1}")
endforeach()
math(EXPR bss_size "${__bss_end} - ${__bss_section}")
if(NOT _start EQUAL 0x10A8)
  message(FATAL_ERROR "make_exe.cmake: entry ${_start} is not at the start of .text (10A8h)")
endif()

file(WRITE ${WORK}/image.s "\
        .section .text
        .globl  start
start:
        .incbin \"${WORK}/text.bin\"
        .section .data
        .incbin \"${WORK}/data.bin\"
        .section .bss
        .space  ${bss_size}
")
# SUBALIGN(4): the COFF assembler aligns its sections to 16 bytes, which would move .text off
# 10A8h.
file(WRITE ${WORK}/image.ld "\
OUTPUT_FORMAT(\"coff-go32-exe\")
ENTRY(start)
SECTIONS
{
  .text 0x10A8 : SUBALIGN(4) { *(.text) }
  .data ${__data_start} : SUBALIGN(4) { *(.data) }
  .bss ${__bss_section} : SUBALIGN(4) { *(.bss) }
}
")
run(${DOS_AS} -o ${WORK}/image.o ${WORK}/image.s)
run(${DOS_LD} -s -T ${WORK}/image.ld -o ${EXE} ${WORK}/image.o)
