/* The program as one ELF image at the addresses of its COFF form: .text (with .rodata) at
   10A8h, as the stub expects, then .data and .bss. The stack and the heap lie at the start of
   .bss, outside [__bss_start, __bss_end), which the start-up clears while it runs on that
   stack. Any section not named here is an error, so nothing is left out of the executable. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
  .text 0x10A8 : {
    KEEP(*(.text.entry))
    *(.text .text.*)
  }
  .rodata : {
    *(.rodata .rodata.*)
  }
  /* The COFF assembler pads .text (with .rodata, from 10A8h) to a multiple of 16 bytes: .data
     starts at the 200h boundary after that padding, or the two would overlap. */
  .data ALIGN(0x10A8 + ALIGN(. - 0x10A8, 16), 0x200) : {
    __data_start = .;
    *(.data .data.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
    __fini_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.fini_array.*)))
    KEEP(*(.fini_array))
    __fini_array_end = .;
  }
  .bss ALIGN(16) (NOLOAD) : {
    __bss_section = .;
    . = . + 0x40000;
    __stack_top = .;
    *(.bss.noinit)
    . = ALIGN(16);
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }
  /* The linker's tables for dynamic linking, empty in a static image without PIC. */
  .got : { *(.got .got.plt .igot.plt .iplt) }
  ASSERT(SIZEOF(.got) == 0, "the image needs a global offset table: code compiled as PIC?")
  .rel.dyn : { *(.rel.*) }
  ASSERT(SIZEOF(.rel.dyn) == 0, "the image needs relocations at run time")

  /* Debugging information stays in the ELF image, for reading a fault's EIP. */
  .debug_info 0 : { *(.debug_info) }
  .debug_abbrev 0 : { *(.debug_abbrev) }
  .debug_line 0 : { *(.debug_line) }
  .debug_line_str 0 : { *(.debug_line_str) }
  .debug_str 0 : { *(.debug_str) }
  .debug_loc 0 : { *(.debug_loc) }
  .debug_loclists 0 : { *(.debug_loclists) }
  .debug_ranges 0 : { *(.debug_ranges) }
  .debug_rnglists 0 : { *(.debug_rnglists) }
  .debug_aranges 0 : { *(.debug_aranges) }
  .debug_frame 0 : { *(.debug_frame) }
  /DISCARD/ : {
    *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.comment)
  }
}
