/* The bare-PC program: loaded at 1 MiB by a multiboot loader; its real-mode code is linked
   for 1000h and carried in the image, for start.S to copy down. */
ENTRY(_start)

SECTIONS
{
  . = 0x100000;

  .text : {
    KEEP(*(.multiboot))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
  }
  .data : { *(.data .data.*) }

  .realmode 0x1000 : AT(ALIGN(LOADADDR(.data) + SIZEOF(.data), 16)) {
    __realmode_start = .;
    KEEP(*(.realmode))
    __realmode_end = .;
  }
  __realmode_load = LOADADDR(.realmode);
  ASSERT(__realmode_end <= 0x2000, "the real-mode code must end below its stack")

  . = ALIGN(__realmode_load + SIZEOF(.realmode), 16);
  .bss (NOLOAD) : AT(ADDR(.bss)) {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }
  .stack (NOLOAD) : AT(ADDR(.stack)) { *(.stack) }

  /DISCARD/ : { *(.note*) *(.eh_frame*) *(.comment) }
}
