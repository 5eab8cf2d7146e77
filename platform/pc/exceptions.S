// The protected-mode interrupt table: the 32 processor exceptions, each reported by
// processor_exception (C++) on the debug port before the program ends. Hardware interrupts
// stay off in protected mode, so no other vector is ever taken.
        .include "segments.inc"

        .section .text
        .code32

// Vectors whose exception pushes an error code; the others push a zero in its place.
        .set ERROR_CODE_VECTORS, (1 << 8) | (1 << 10) | (1 << 11) | (1 << 12) | (1 << 13) | (1 << 14) | (1 << 17) | (1 << 21) | (1 << 29) | (1 << 30)

        .balign 16
exception_stubs:
        .set vector, 0
        .rept 32
        .balign 16
        .if ((ERROR_CODE_VECTORS >> vector) & 1) == 0
        pushl $0
        .endif
        pushl $vector
        jmp exception_common
        .set vector, vector + 1
        .endr

exception_common:
        // Stack: vector, error code, EIP, CS, EFLAGS. Back on our own data segments first.
        movw $DATA32_SELECTOR, %ax
        movw %ax, %ds
        movw %ax, %es
        movw %ax, %ss
        call processor_exception        // never returns
1:      hlt
        jmp 1b

// Fills the table with 32-bit interrupt gates to the stubs and loads it.
        .global load_exception_table
load_exception_table:
        movl $exception_table, %edi
        movl $exception_stubs, %edx
        movl $32, %ecx
1:      movl %edx, %eax
        andl $0xFFFF, %eax
        orl $(CODE32_SELECTOR << 16), %eax
        movl %eax, (%edi)               // offset 15..0, selector
        movl %edx, %eax
        andl $0xFFFF0000, %eax
        orl $0x8E00, %eax               // present, ring 0, 32-bit interrupt gate
        movl %eax, 4(%edi)              // attributes, offset 31..16
        addl $8, %edi
        addl $16, %edx
        loop 1b
        lidt exception_table_descriptor
        ret

        .section .data
        .balign 4
        .word 0
exception_table_descriptor:
        .word 32 * 8 - 1
        .long exception_table

        .section .bss
        .balign 8
exception_table:
        .space 32 * 8

        .section .note.GNU-stack, "", @progbits
