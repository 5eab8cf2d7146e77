; Sector 0 of the boot floppy: a FAT12 boot sector whose reserved sectors hold the parameter
; block (sector 1), the loader (sectors 2-5) and the program's memory image (sector 6 on).
; It reads sectors 1-5 to 0000:7E00 and jumps to the loader at 0000:8000 with DL = the boot
; drive. The image builder fills in the BPB's reserved-sector count; everything else here is
; the standard 1.44 MB layout, so the disk also reads as an (empty) FAT12 volume.
        bits 16
        org 7C00h

PARAMS          equ 7E00h
LOADER          equ 8000h
HEAD_SECTORS    equ 5                   ; parameter block + loader
PARAMS_MAGIC    equ 'PCBO'              ; first four bytes of the parameter block

        jmp short start
        nop
oem             db "NOISEPC "
bytes_per_sec   dw 512
sec_per_clus    db 1
reserved_secs   dw 6                    ; builder: 6 + the image's sectors
fat_count       db 2
root_entries    dw 224
total_secs      dw 2880
media           db 0F0h
secs_per_fat    dw 9
secs_per_track  dw 18
heads           dw 2
hidden_secs     dd 0
total_secs32    dd 0
drive_number    db 0
                db 0
ext_signature   db 29h
volume_id       dd 0
volume_label    db "NOISE PC   "
fs_type         db "FAT12   "

start:
        cli
        xor ax, ax
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov sp, 7C00h
        sti
        cld
        jmp 0:.normalised               ; some BIOSes enter at 07C0:0000
.normalised:
        mov [boot_drive], dl

        mov si, 3                       ; tries
.read:
        mov ax, 0200h | HEAD_SECTORS    ; read: the loader lies on track 0 of head 0 of any geometry
        mov cx, 0002h                   ; cylinder 0, sector 2
        xor dh, dh
        mov dl, [boot_drive]
        mov bx, PARAMS
        int 13h
        jnc .loaded
        xor ah, ah                      ; reset the drive, then try again
        mov dl, [boot_drive]
        int 13h
        dec si
        jnz .read
        mov si, msg_disk
        jmp fail

.loaded:
        cmp dword [PARAMS], PARAMS_MAGIC
        mov si, msg_params
        jne fail
        mov dl, [boot_drive]
        jmp 0:LOADER

; Prints the NUL-terminated text at DS:SI on the screen and the debug port, then halts.
fail:
        lodsb
        test al, al
        jz .halt
        out 0E9h, al
        mov ah, 0Eh
        mov bx, 0007h
        int 10h
        jmp fail
.halt:
        cli
        hlt
        jmp .halt

msg_disk        db "boot: cannot read the loader", 13, 10, 0
msg_params      db "boot: no parameter block", 13, 10, 0
boot_drive      db 0

        times 510 - ($ - $$) db 0
        dw 0AA55h
