; The DPMI host as one DOS executable: an MZ header written here, then one 64 KiB segment of
; code, data and tables that stays resident. Every label is an offset in that segment; the
; real-mode code runs with CS = the segment, the protected-mode code on selectors based at it.
        cpu     386

%include "layout.inc"

        section header start=0
        db      'MZ'
        dw      file_size % 512                 ; bytes in the last page
        dw      (file_size + 511) / 512         ; pages
        dw      0                               ; no relocations
        dw      2                               ; header paragraphs
        dw      (tables_size + 15) / 16         ; minalloc: tables and stacks
        dw      (tables_size + 15) / 16         ; maxalloc: no more
        dw      0                               ; SS (relative)
        dw      load_stack_top                  ; SP
        dw      0                               ; checksum
        dw      load_start                      ; IP
        dw      0                               ; CS (relative)
        dw      1Ch                             ; relocation table offset
        dw      0                               ; overlay
        times   32 - ($ - $$) db 0

        section image follows=header vstart=0
image_begin:
%include "resident.inc"
%include "switch.inc"
%include "interrupts.inc"
%include "services.inc"
%include "memory.inc"
%include "machine.inc"
%include "install.inc"
        times   (16 - ($ - $$) % 16) % 16 db 0
image_end:

image_size      equ     image_end - image_begin
file_size       equ     image_size + 32

        absolute image_end
%include "tables.inc"
