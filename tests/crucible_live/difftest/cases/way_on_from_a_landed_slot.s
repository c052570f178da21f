# Two switches whose code is also reached from a delay slot that a branch lands on, past a likely
# branch's slot and past a `b`'s: the way on from such a slot was missing from the flow, and the
# switch took the bound check of its other way in (below 5) for all: an index of 5 to 7 brought
# by the slot's way left the table.
    .set noreorder
    .set noat
    .set gp=64
    .text
    .globl test_entry
    .type test_entry, @function
test_entry:
    or $2, $0, $0
    andi $9, $5, 7
    andi $8, $6, 1
    bnez $8, S
    nop
    sltiu $1, $9, 5
    beql $1, $0, OUT
S:  daddiu $2, $2, 1000
    sll $12, $9, 2
    lui $1, %hi(TAB)
    addu $1, $1, $12
    lw $1, %lo(TAB)($1)
    jr $1
    nop
C0: b OUT
    daddiu $2, $2, 1
C1: b OUT
    daddiu $2, $2, 3
C2: b OUT
    daddiu $2, $2, 7
C3: b OUT
    daddiu $2, $2, 15
C4: b OUT
    daddiu $2, $2, 31
C5: b OUT
    daddiu $2, $2, 63
C6: b OUT
    daddiu $2, $2, 127
C7: daddiu $2, $2, 255
OUT:
    andi $9, $6, 7
    andi $8, $7, 2
    bnez $8, S2
    nop
    sltiu $1, $9, 5
    beqz $1, OUT2
    nop
    b T2
    nop
    b OUT2
S2: daddiu $2, $2, 500
T2: sll $12, $9, 2
    lui $1, %hi(TAB2)
    addu $1, $1, $12
    lw $1, %lo(TAB2)($1)
    jr $1
    nop
D0: b OUT2
    daddiu $2, $2, 1100
D1: b OUT2
    daddiu $2, $2, 1300
D2: b OUT2
    daddiu $2, $2, 1700
D3: b OUT2
    daddiu $2, $2, 2500
D4: b OUT2
    daddiu $2, $2, 4100
D5: b OUT2
    daddiu $2, $2, 7300
D6: b OUT2
    daddiu $2, $2, 13700
D7: daddiu $2, $2, 26500
OUT2:
    jr $31
    nop
    .size test_entry, .-test_entry
    .section .rodata
    .align 2
TAB:
    .word C0
    .word C1
    .word C2
    .word C3
    .word C4
    .word C5
    .word C6
    .word C7
TAB2:
    .word D0
    .word D1
    .word D2
    .word D3
    .word D4
    .word D5
    .word D6
    .word D7
