; ERRTO.COM FILE PROGRAM [TAIL]: runs PROGRAM with TAIL, its standard error (handle 2) in FILE,
; and ends with its errorlevel (255 when DOS cannot run it). DOSBox's shell redirects standard
; output only; dosbox-run runs each DOS program through this to keep its messages too.
; nasm -f bin -o ERRTO.COM errto.asm; the runner carries the bytes (scripts/runner/dos.py).
        org 100h
        cpu 8086

; The PSP, the code and its data fit in 4 KiB, the stack at their top.
KEPT    equ 1000h

start:  mov sp, KEPT
        mov ah, 4Ah                     ; keep only those, for EXEC
        mov bx, KEPT / 16
        int 21h
        mov si, 81h
        mov di, file_name
        call word_to
        mov di, program
        call word_to
        ; The rest, blanks and all, is the child's tail: a count, the text, a CR.
        mov di, tail + 1
        xor cx, cx
.tail:  lodsb
        cmp al, 0Dh
        je .tailed
        stosb
        inc cx
        jmp .tail
.tailed:
        mov al, 0Dh
        stosb
        mov [tail], cl
        mov ah, 3Ch                     ; create FILE
        xor cx, cx
        mov dx, file_name
        int 21h
        jc failed
        mov bx, ax
        mov ah, 46h                     ; standard error is now FILE
        mov cx, 2
        int 21h
        jc failed
        mov ah, 3Eh                     ; the copy is not needed
        int 21h
        mov [block + 4], cs
        mov [block + 8], cs
        mov [block + 12], cs
        mov [saved_sp], sp
        mov ax, 4B00h
        mov dx, program
        mov bx, block
        int 21h
        cli
        mov sp, cs                      ; DOS may leave SS:SP anywhere
        mov ss, sp
        mov sp, [cs:saved_sp]
        sti
        push cs
        pop ds
        jc failed
        mov ah, 4Dh                     ; the child's errorlevel
        int 21h
        mov ah, 4Ch
        int 21h
failed: mov ax, 4CFFh
        int 21h

; The word at SI, after blanks, to DI as ASCIIZ; SI left after it.
word_to:
.blank: lodsb
        cmp al, ' '
        je .blank
        cmp al, 09h
        je .blank
.copy:  cmp al, ' '
        je .end
        cmp al, 09h
        je .end
        cmp al, 0Dh
        je .end
        stosb
        lodsb
        jmp .copy
.end:   dec si
        mov byte [di], 0
        ret

block:  dw 0                            ; the environment: this one's
        dw tail, 0
        dw 5Ch, 0                       ; the FCBs: this one's
        dw 6Ch, 0
code_end:
        absolute code_end
saved_sp: resw 1
file_name: resb 80
program: resb 80
tail:   resb 130
data_end:
        resb KEPT - 200h - 100h - ($ - $$)     ; fails to assemble if the data reach the stack
