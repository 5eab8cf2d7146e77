// The program's entry, as the stub hands over: CS:EIP here, DS the program's data selector,
// FS:0 the stub-info block, SS:SP a small stack of the stub's. Nothing else is relied on.
        .section .text.entry, "ax", @progbits
        .globl  _start
_start:
        movw    %ds, %ax
        movw    %ax, %ss                // the stack lies in the program's own memory; no
        movl    $__stack_top, %esp      // interrupt comes between these two
        movw    %ax, %es                // string instructions and 0300h's ES:EDI need ES = DS
        cld
        call    freestanding_zero_bss
        // Keep the stub-info block before anything can change FS.
        xorl    %esi, %esi
        movl    $dos_stub_info, %edi
        movl    $84, %ecx
        rep movsb %fs:(%esi), %es:(%edi)
        call    dos_main
1:      jmp     1b                      // dos_main ends the process; never reached

// void dos_int10(platform::Registers* regs): INT 10h issued in protected mode, which the host
// reflects to the video BIOS; the general registers pass both ways, carry into regs->carry.
        .text
        .globl  dos_int10
dos_int10:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    20(%esp), %eax
        pushl   %eax                    // the block, for the way back
        movl    4(%eax), %ebx
        movl    8(%eax), %ecx
        movl    12(%eax), %edx
        movl    16(%eax), %esi
        movl    20(%eax), %edi
        movl    24(%eax), %ebp
        movl    0(%eax), %eax
        int     $0x10
        xchgl   %eax, (%esp)            // the block back; the returned EAX on the stack
        movl    %ebx, 4(%eax)
        movl    %ecx, 8(%eax)
        movl    %edx, 12(%eax)
        movl    %esi, 16(%eax)
        movl    %edi, 20(%eax)
        movl    %ebp, 24(%eax)
        setc    28(%eax)
        popl    0(%eax)
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret

        .section .note.GNU-stack, "", @progbits
