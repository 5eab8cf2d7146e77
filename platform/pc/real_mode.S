// The switch to real mode and back, linked to run below 1 MiB (pc.ld places .realmode at
// 1000h and start.S copies it there). real_mode_call runs one request of real_mode_block on
// the BIOS's own interrupt vector table: protected mode -> 16-bit protected mode (64 KiB
// segments, so the real-mode limits are right) -> real mode, and back.
//
// Hardware interrupts are enabled only inside a request: the BIOS handles the keyboard and
// the timer then, and an interrupt that arrived meanwhile is taken at once.
        .include "segments.inc"

        .set REQUEST_INTERRUPT, 0       // call the vector in block_vector like INT does
        .set REQUEST_PENDING, 1         // only let waiting interrupts in
        .set REQUEST_WAIT, 2            // halt until the next interrupt has been handled

        .set RM_STACK_TOP, 0x7000

        .section .realmode, "awx", @progbits
        .code32
        .global real_mode_call
real_mode_call:
        pushal
        movl %esp, saved_esp
        sidt saved_idt
        ljmp $CODE16_SELECTOR, $1f

        .code16
1:      movw $DATA16_SELECTOR, %ax
        movw %ax, %ds
        movw %ax, %es
        movw %ax, %fs
        movw %ax, %gs
        movw %ax, %ss
        movl %cr0, %eax
        andb $0xFE, %al
        movl %eax, %cr0
        ljmp $0, $2f

2:      xorw %ax, %ax
        movw %ax, %ds
        movw %ax, %ss
        movw $RM_STACK_TOP, %sp
        lidt real_mode_ivt

        cmpb $REQUEST_PENDING, block_request
        je pending
        cmpb $REQUEST_WAIT, block_request
        je wait

        // The request's stack when it names one, else ours.
        movw block_ss, %ax
        orw block_sp, %ax
        jz 3f
        movw block_ss, %ss
        movw block_sp, %sp
3:      movl block_edi, %edi
        movl block_esi, %esi
        movl block_ebp, %ebp
        movl block_ebx, %ebx
        movl block_edx, %edx
        movl block_ecx, %ecx
        movl block_eax, %eax
        movw block_es, %es
        movw block_fs, %fs
        movw block_gs, %gs
        movw block_ds, %ds
        sti
        pushfw
        cli
        lcallw *%cs:block_vector
        pushfw
        cli
        popw %cs:block_flags
        movl %eax, %cs:block_eax
        movl %ebx, %cs:block_ebx
        movl %ecx, %cs:block_ecx
        movl %edx, %cs:block_edx
        movl %esi, %cs:block_esi
        movl %edi, %cs:block_edi
        movl %ebp, %cs:block_ebp
        movw %ds, %cs:block_ds
        movw %es, %cs:block_es
        movw %fs, %cs:block_fs
        movw %gs, %cs:block_gs
        jmp back

pending:
        sti
        nop
        nop
        cli
        jmp back

wait:
        sti
        hlt
        cli

back:
        xorw %ax, %ax
        movw %ax, %ds
        lgdtl gdt_descriptor
        movl %cr0, %eax
        orb $1, %al
        movl %eax, %cr0
        ljmpl $CODE32_SELECTOR, $4f

        .code32
4:      movw $DATA32_SELECTOR, %ax
        movw %ax, %ds
        movw %ax, %es
        movw %ax, %fs
        movw %ax, %gs
        movw %ax, %ss
        movl saved_esp, %esp
        lidt saved_idt
        popal
        ret

        .balign 8
gdt:
        .quad 0
        .quad 0x00CF9A000000FFFF        // 08h: code, base 0, 4 GiB, 32-bit
        .quad 0x00CF92000000FFFF        // 10h: data, base 0, 4 GiB, 32-bit
        .quad 0x00009A000000FFFF        // 18h: code, base 0, 64 KiB, 16-bit
        .quad 0x000092000000FFFF        // 20h: data, base 0, 64 KiB, 16-bit
gdt_end:

        .balign 4
        .word 0
        .global gdt_descriptor
gdt_descriptor:
        .word gdt_end - gdt - 1
        .long gdt
        .word 0
real_mode_ivt:
        .word 0x3FF
        .long 0
        .word 0
saved_idt:
        .word 0
        .long 0
saved_esp:
        .long 0

// One request: a RealModeRegs block (the DPMI real-mode call structure), the handler's
// address, and what to do.
        .balign 4
        .global real_mode_block
real_mode_block:
block_edi:      .long 0
block_esi:      .long 0
block_ebp:      .long 0
                .long 0
block_ebx:      .long 0
block_edx:      .long 0
block_ecx:      .long 0
block_eax:      .long 0
block_flags:    .word 0
block_es:       .word 0
block_ds:       .word 0
block_fs:       .word 0
block_gs:       .word 0
                .word 0, 0              // IP, CS: not used for interrupts
block_sp:       .word 0
block_ss:       .word 0
block_vector:   .word 0, 0              // offset, segment
block_request:  .byte 0

        .section .note.GNU-stack, "", @progbits
