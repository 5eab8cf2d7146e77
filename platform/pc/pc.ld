/* The bare-PC program: an ELF image that a multiboot loader places at 1 MiB. Its real-mode
   code is linked for 1000h and carried in the image after .data, for start.S to copy down.
   The stack and the heap lie at the start of .bss, outside [__bss_start, __bss_end), which
   the start-up clears while it runs on that stack. Any section not named here is an error,
   so nothing is left out of the image. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
  . = 0x100000;

  .text : {
    KEEP(*(.multiboot))
    *(.text .text.*)
  }
  .rodata : {
    *(.rodata .rodata.*)
  }
  .data : {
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

  .realmode 0x1000 : AT(ALIGN(LOADADDR(.data) + SIZEOF(.data), 16)) {
    __realmode_start = .;
    KEEP(*(.realmode))
    __realmode_end = .;
  }
  __realmode_load = LOADADDR(.realmode);
  /* platform/pc/layout.h: the real-mode stack starts at 2000h. */
  ASSERT(__realmode_end <= 0x2000, "the real-mode code must end below its stack")

  .bss ALIGN(__realmode_load + SIZEOF(.realmode), 16) (NOLOAD) : AT(ADDR(.bss)) {
    *(.stack)
    *(.bss.noinit)
    . = ALIGN(16);
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }
  .got : { *(.got .got.plt .igot.plt .iplt) }
  ASSERT(SIZEOF(.got) == 0, "the image needs a global offset table: code compiled as PIC?")
  .rel.dyn : { *(.rel.*) }
  ASSERT(SIZEOF(.rel.dyn) == 0, "the image needs relocations at run time")

  /* Debugging information stays in the image, for reading a fault's EIP. */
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
  .symtab 0 : { *(.symtab) }
  .strtab 0 : { *(.strtab) }
  .shstrtab 0 : { *(.shstrtab) }
  /DISCARD/ : {
    *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.comment)
  }
}
