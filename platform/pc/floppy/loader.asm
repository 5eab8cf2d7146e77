; The floppy's loader, read by the boot sector to 0000:8000 (the parameter block at 0000:7E00).
; It reads the program's memory image into conventional memory, collects what a multiboot (v1)
; loader hands over (memory sizes, boot device, command line, memory map), enables A20, enters
; 32-bit protected mode with paging off, moves the image to its load address, zeroes the rest up
; to its end, puts the information block on the next 4 KiB boundary after it, and jumps to the
; entry with EAX = 2BADB002h and EBX = the block's address, interrupts off.
        bits 16
        org 8000h

PARAMS          equ 7E00h               ; see the parameter block's fields below
STAGING_SEG     equ 1000h               ; the image is read to 10000h, then moved above 1 MiB
INFO_BUF        equ 9000h               ; the information block as built, copied up at the end
INFO_BUF_SIZE   equ 1000h

; The parameter block, written by the image builder.
P_SIGNATURE     equ PARAMS + 00h        ; "PCBOOT1", NUL
P_IMAGE_LBA     equ PARAMS + 08h        ; first sector of the memory image
P_IMAGE_SECTORS equ PARAMS + 0Ch
P_LOAD_ADDR     equ PARAMS + 10h        ; physical address of the image's first byte
P_LOAD_SIZE     equ PARAMS + 14h        ; bytes of the image (the rest of its last sector is padding)
P_END_ADDR      equ PARAMS + 18h        ; end of the program in memory; zeroed from the image's end
P_ENTRY         equ PARAMS + 1Ch
P_CMDLINE       equ PARAMS + 20h        ; NUL-terminated
CMDLINE_MAX     equ 512 - 20h

; The information block's fields and where its strings and map go in it.
MB_FLAGS        equ 0
MB_MEM_LOWER    equ 4
MB_MEM_UPPER    equ 8
MB_BOOT_DEVICE  equ 12
MB_CMDLINE      equ 16
MB_MMAP_LENGTH  equ 44
MB_MMAP_ADDR    equ 48
MB_LOADER_NAME  equ 64
OFF_CMDLINE     equ 128
OFF_LOADER_NAME equ OFF_CMDLINE + CMDLINE_MAX
OFF_MMAP        equ 640
MMAP_ENTRY      equ 24                  ; size field (20) + base, length, type
MMAP_MAX        equ (INFO_BUF_SIZE - OFF_MMAP) / MMAP_ENTRY

F_MEMORY        equ 1 << 0
F_BOOT_DEVICE   equ 1 << 1
F_CMDLINE       equ 1 << 2
F_MMAP          equ 1 << 6
F_LOADER_NAME   equ 1 << 9

start:
        mov [drive], dl
        mov si, P_SIGNATURE
        mov di, signature
        mov cx, 8
        repe cmpsb
        mov si, msg_params
        jne fail

        call choose_disk_access
        call read_image
        call floppy_motor_off
        call collect_info
        call enable_a20
        jmp enter_protected_mode

; ---------------------------------------------------------------------------------------------
; Disk: LBA packets where the BIOS has them for a hard disk (a USB stick booted as one), else
; CHS with the floppy's geometry from the BPB (which a BIOS emulating a floppy keeps up to date)
; or, for a hard disk, from INT 13h AH=08h.

choose_disk_access:
        cmp byte [drive], 80h
        jb .bpb
        mov ah, 41h
        mov bx, 55AAh
        mov dl, [drive]
        int 13h
        jc .query
        cmp bx, 0AA55h
        jne .query
        test cl, 1
        jz .query
        mov byte [use_lba], 1
        ret
.query:
        push es
        xor di, di
        mov es, di
        mov ah, 08h
        mov dl, [drive]
        int 13h
        pop es
        jc .bpb
        and cx, 3Fh
        mov [sectors_per_track], cx
        movzx dx, dh
        inc dx
        mov [heads], dx
        jmp .check
.bpb:
        mov ax, [7C00h + 18h]
        mov [sectors_per_track], ax
        mov ax, [7C00h + 1Ah]
        mov [heads], ax
.check:
        cmp word [sectors_per_track], 0
        je .bad
        cmp word [heads], 0
        je .bad
        ret
.bad:
        mov si, msg_geometry
        jmp fail

; Reads the image to STAGING_SEG:0 in pieces that stay on one track and inside one 64 KiB
; window (the DMA controller cannot cross one), each tried five times.
read_image:
        int 12h                         ; KiB of conventional memory, below the EBDA
        movzx eax, ax
        shl eax, 10
        mov ecx, [P_IMAGE_SECTORS]
        shl ecx, 9
        add ecx, STAGING_SEG << 4
        cmp ecx, eax
        mov si, msg_too_big
        ja fail

        mov eax, [P_IMAGE_LBA]
        mov [lba], eax
        mov eax, [P_IMAGE_SECTORS]
        mov [remaining], eax
        mov word [dest_seg], STAGING_SEG
.next:
        mov eax, [remaining]
        test eax, eax
        jz .done
        ; sectors left in this 64 KiB window: (1000h - (segment AND 0FFFh)) / 20h
        mov bx, [dest_seg]
        and bx, 0FFFh
        neg bx
        add bx, 1000h
        shr bx, 5
        movzx ebx, bx
        cmp eax, ebx
        jbe .fits_window
        mov eax, ebx
.fits_window:
        cmp eax, 127                    ; the most one LBA packet or CHS call may ask for
        jbe .fits_call
        mov eax, 127
.fits_call:
        mov [count], ax
        mov byte [tries], 5             ; a real floppy often needs a second try after spin-up
.try:
        cmp byte [use_lba], 0
        je .chs
        mov word [packet + 2], ax
        mov word [packet + 4], 0
        mov bx, [dest_seg]
        mov word [packet + 6], bx
        mov ebx, [lba]
        mov dword [packet + 8], ebx
        mov dword [packet + 12], 0
        mov si, packet
        mov ah, 42h
        mov dl, [drive]
        int 13h
        jmp .after

.chs:
        mov eax, [lba]
        xor edx, edx
        movzx ebx, word [sectors_per_track]
        div ebx                         ; eax = track, edx = sector on the track
        mov cx, bx
        sub cx, dx
        cmp [count], cx                 ; no further than the track's end
        jbe .on_track
        mov [count], cx
.on_track:
        mov cl, dl
        inc cl                          ; sectors count from 1
        xor edx, edx
        movzx ebx, word [heads]
        div ebx                         ; eax = cylinder, edx = head
        cmp eax, 1023
        ja .beyond
        mov dh, dl
        mov ch, al
        shl ah, 6
        or cl, ah
        mov dl, [drive]
        mov es, [dest_seg]
        xor bx, bx
        mov al, [count]
        mov ah, 02h
        int 13h
        push 0
        pop es
.after:
        jnc .read
        xor ah, ah
        mov dl, [drive]
        int 13h
        dec byte [tries]
        jz .error
        mov ax, [count]
        jmp .try
.read:
        movzx eax, word [count]
        add [lba], eax
        sub [remaining], eax
        shl ax, 5
        add [dest_seg], ax
        jmp .next
.done:
        ret
.beyond:
        mov si, msg_geometry
        jmp fail
.error:
        mov si, msg_disk
        jmp fail

; Nothing will turn the floppy's motor off while the program runs with interrupts masked.
floppy_motor_off:
        cmp byte [drive], 80h
        jae .done
        mov dx, 3F2h
        mov al, 0Ch                     ; controller on, DMA on, all motors off
        out dx, al
        and byte [43Fh], 0F0h           ; and the BIOS's record of it
.done:
        ret

; ---------------------------------------------------------------------------------------------
; The information block, built at INFO_BUF with the addresses it will have once copied up.

collect_info:
        mov di, INFO_BUF
        mov cx, INFO_BUF_SIZE / 2
        xor ax, ax
        rep stosw

        mov eax, [P_END_ADDR]
        add eax, 0FFFh
        and eax, ~0FFFh
        mov [info_addr], eax
        mov ebx, [P_LOAD_ADDR]
        cmp ebx, 100000h                ; the image moves up from conventional memory
        mov si, msg_load_addr
        jb fail

        int 12h
        movzx eax, ax
        mov [INFO_BUF + MB_MEM_LOWER], eax
        call upper_memory_kib
        mov [INFO_BUF + MB_MEM_UPPER], eax
        shl eax, 10
        add eax, 100000h
        mov ebx, [info_addr]
        add ebx, INFO_BUF_SIZE
        cmp ebx, eax
        mov si, msg_no_room
        ja fail

        movzx eax, byte [drive]
        shl eax, 24
        or eax, 00FFFFFFh               ; no partition
        mov [INFO_BUF + MB_BOOT_DEVICE], eax

        mov si, P_CMDLINE
        mov di, INFO_BUF + OFF_CMDLINE
        mov cx, CMDLINE_MAX - 1
.cmdline:
        lodsb
        test al, al
        jz .cmdline_end
        stosb
        loop .cmdline
.cmdline_end:
        mov eax, [info_addr]
        add eax, OFF_CMDLINE
        mov [INFO_BUF + MB_CMDLINE], eax

        mov si, loader_name
        mov di, INFO_BUF + OFF_LOADER_NAME
        mov cx, loader_name_length
        rep movsb
        mov eax, [info_addr]
        add eax, OFF_LOADER_NAME
        mov [INFO_BUF + MB_LOADER_NAME], eax

        mov dword [INFO_BUF + MB_FLAGS], F_MEMORY | F_BOOT_DEVICE | F_CMDLINE | F_LOADER_NAME
        call memory_map
        ret

; EAX = KiB of memory from 1 MiB up to the first hole: INT 15h E801h, else AH=88h, else 0.
upper_memory_kib:
        xor cx, cx
        xor dx, dx
        mov ax, 0E801h
        int 15h
        jc .ah88
        cmp ah, 86h
        je .ah88
        jcxz .ax_bx                     ; some BIOSes answer in AX/BX only, others in CX/DX
        mov ax, cx
        mov bx, dx
.ax_bx:
        movzx eax, ax
        test eax, eax                   ; some BIOSes answer E801h with nothing in it
        jz .ah88
        cmp eax, 15 * 1024              ; 1 to 16 MiB complete: the 64 KiB blocks above follow
        jne .done
        movzx ebx, bx
        shl ebx, 6
        add eax, ebx
.done:
        ret
.ah88:
        mov ah, 88h
        int 15h
        jc .none
        movzx eax, ax
        ret
.none:
        xor eax, eax
        ret

; The BIOS's memory map (INT 15h E820h), in the information block's entry format.
memory_map:
        xor ebx, ebx
        mov di, INFO_BUF + OFF_MMAP
.next:
        mov eax, 0E820h
        mov edx, 534D4150h              ; "SMAP"
        mov ecx, 20
        push di
        add di, 4
        int 15h
        pop di
        jc .done
        cmp eax, 534D4150h
        jne .done
        mov dword [di], 20
        mov eax, [di + 12]              ; an empty range is left out
        or eax, [di + 16]
        jz .skip
        add di, MMAP_ENTRY
.skip:
        test ebx, ebx
        jz .done
        cmp di, INFO_BUF + OFF_MMAP + MMAP_MAX * MMAP_ENTRY
        jb .next
.done:
        sub di, INFO_BUF + OFF_MMAP
        jz .none
        movzx edi, di
        mov [INFO_BUF + MB_MMAP_LENGTH], edi
        mov eax, [info_addr]
        add eax, OFF_MMAP
        mov [INFO_BUF + MB_MMAP_ADDR], eax
        or dword [INFO_BUF + MB_FLAGS], F_MMAP
.none:
        ret

; ---------------------------------------------------------------------------------------------
; A20: the BIOS (INT 15h AX=2401h), then the fast gate at port 92h, then the keyboard
; controller; each checked by whether 0000:0500 and FFFF:0510 are still the same byte.

enable_a20:
        call a20_is_on
        jnz .on
        mov ax, 2401h
        int 15h
        call a20_wait
        jnz .on
        in al, 92h
        test al, 2
        jnz .kbc
        or al, 2
        and al, 0FEh                    ; bit 0 would reset the machine
        out 92h, al
        call a20_wait
        jnz .on
.kbc:
        call kbc_wait
        mov al, 0D1h                    ; write the output port
        out 64h, al
        call kbc_wait
        mov al, 0DFh                    ; A20 on
        out 60h, al
        call kbc_wait
        call a20_wait
        jnz .on
        mov si, msg_a20
        jmp fail
.on:
        ret

kbc_wait:
        mov cx, 0FFFFh
.loop:
        in al, 64h
        test al, 2
        loopnz .loop
        ret

; ZF clear once A20 is on, tried for a while: a gate may take time to switch.
a20_wait:
        mov cx, 1000h
.loop:
        push cx
        call a20_is_on
        pop cx
        jnz .done
        loop .loop
        cmp cx, 0                       ; ZF set: still off
.done:
        ret

a20_is_on:
        push ds
        push es
        xor ax, ax
        mov ds, ax
        not ax
        mov es, ax
        mov al, [ds:0500h]
        mov ah, [es:0510h]
        push ax
        mov byte [ds:0500h], 00h
        mov byte [es:0510h], 0FFh
        cmp byte [ds:0500h], 0FFh       ; ZF set: the write wrapped round to 0000:0500
        pop ax
        mov [es:0510h], ah
        mov [ds:0500h], al
        pop es
        pop ds
        jz .off
        or al, 1                        ; ZF clear
        ret
.off:
        xor al, al                      ; ZF set
        ret

; ---------------------------------------------------------------------------------------------

enter_protected_mode:
        cli
        lgdt [gdt_descriptor]
        mov eax, cr0
        or al, 1
        mov cr0, eax
        jmp dword 08h:protected

        bits 32
protected:
        mov ax, 10h
        mov ds, ax
        mov es, ax
        mov fs, ax
        mov gs, ax
        mov ss, ax
        mov esp, 7C00h
        cld

        mov esi, STAGING_SEG << 4
        mov edi, [P_LOAD_ADDR]
        mov ecx, [P_LOAD_SIZE]
        rep movsb
        mov ecx, [P_END_ADDR]
        sub ecx, edi
        jbe .zeroed
        xor eax, eax
        rep stosb
.zeroed:
        mov esi, INFO_BUF
        mov edi, [info_addr]
        mov ecx, INFO_BUF_SIZE
        rep movsb

        push dword 2                    ; interrupts off, direction up
        popfd
        mov eax, 2BADB002h
        mov ebx, [info_addr]
        jmp [P_ENTRY]

        bits 16
; Prints the NUL-terminated text at DS:SI on the screen, the debug port and COM1 (for an
; emulator without the debug port), then halts.
fail:
        mov ax, 00E3h                   ; COM1: 9600 baud, 8 bits, no parity, 1 stop bit
        xor dx, dx
        int 14h
.next:
        lodsb
        test al, al
        jz .halt
        out 0E9h, al
        push ax
        mov ah, 0Eh
        mov bx, 0007h
        int 10h
        pop ax
        mov ah, 01h
        xor dx, dx
        int 14h
        jmp .next
.halt:
        cli
        hlt
        jmp .halt

        align 8
gdt:
        dq 0
        dq 00CF9A000000FFFFh            ; 08h: code, base 0, 4 GiB, 32-bit
        dq 00CF92000000FFFFh            ; 10h: data, base 0, 4 GiB
gdt_descriptor:
        dw gdt_descriptor - gdt - 1
        dd gdt

        align 4
packet:         db 16, 0
                times 14 db 0
lba             dd 0
remaining       dd 0
info_addr       dd 0
dest_seg        dw 0
count           dw 0
sectors_per_track dw 0
heads           dw 0
drive           db 0
use_lba         db 0
tries           db 0

signature       db "PCBOOT1", 0
loader_name     db "noise floppy loader", 0
loader_name_length equ $ - loader_name
msg_params      db "boot: bad parameter block", 13, 10, 0
msg_geometry    db "boot: cannot address the disk", 13, 10, 0
msg_disk        db "boot: disk read error", 13, 10, 0
msg_too_big     db "boot: the program does not fit in conventional memory", 13, 10, 0
msg_load_addr   db "boot: the program loads below 1 MiB", 13, 10, 0
msg_no_room     db "boot: not enough memory above 1 MiB", 13, 10, 0
msg_a20         db "boot: cannot enable A20", 13, 10, 0

        times 4 * 512 - ($ - $$) db 0
