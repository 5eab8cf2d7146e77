// Entry from a multiboot (version 1) loader: 32-bit protected mode, paging off, EAX the
// loader's magic, EBX its information block. The loader's GDT is not ours to keep, so the
// program copies its real-mode code (with its GDT) below 1 MiB, loads that GDT, clears .bss
// and hands over to C++ with interrupts off for good: the BIOS handles them only inside
// real-mode calls (real_mode.S).

        .include "segments.inc"

        .set MULTIBOOT_MAGIC, 0x1BADB002
        .set MULTIBOOT_FLAGS, 0x00000000
        .set STACK_SIZE, 0x10000

        .section .multiboot, "a"
        .balign 4
        .long MULTIBOOT_MAGIC
        .long MULTIBOOT_FLAGS
        .long -(MULTIBOOT_MAGIC + MULTIBOOT_FLAGS)

        .section .text
        .code32
        .global _start
_start:
        cli
        cld
        // The loader's segments are flat and its information may lie anywhere, even where
        // the real-mode code goes: the command line is kept first, on the program's stack.
        movl $stack_top, %esp
        pushl %ebx
        pushl %eax
        call pc_keep_command_line       // touches only what .bss clearing spares
        addl $8, %esp

        // The real-mode code, and the GDT with it, runs at the low address it was linked for.
        movl $__realmode_load, %esi
        movl $__realmode_start, %edi
        movl $__realmode_end, %ecx
        subl %edi, %ecx
        rep movsb

        lgdt gdt_descriptor
        ljmp $CODE32_SELECTOR, $1f
1:      movw $DATA32_SELECTOR, %ax
        movw %ax, %ds
        movw %ax, %es
        movw %ax, %fs
        movw %ax, %gs
        movw %ax, %ss

        call freestanding_zero_bss
        call load_exception_table
        call pc_main                    // never returns
2:      hlt
        jmp 2b

        .section .stack, "aw", @nobits   // pc.ld: outside the part of .bss that is cleared
        .balign 16
        .space STACK_SIZE
stack_top:

        .section .note.GNU-stack, "", @progbits
