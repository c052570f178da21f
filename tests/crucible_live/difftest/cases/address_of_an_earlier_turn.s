# Two loops that dispatch through a table address (the first) or a table entry (the second) made
# on the turn before, behind a flag, when the index of this turn is below 5. The address or entry
# was kept at the loop's head from the way around the loop only, with the origin of its index:
# the check of this turn's index, computed by the same instructions, bounded the earlier index,
# and the table was read as five entries long; an earlier index of 5 to 7 left it.
    .set noreorder
    .set noat
    .set gp=64
    .text
    .globl test_entry
    .type test_entry, @function
test_entry:
    or $2, $0, $0
    ori $11, $0, 6
    or $13, $0, $0
    or $14, $0, $0
    or $15, $0, $0
H:  lw $9, 0($4)
    andi $9, $9, 7
    beqz $14, NEXT
    nop
    sltiu $1, $9, 5
    beqz $1, NEXT
    nop
    lw $1, %lo(TAB)($13)
    jr $1
    nop
C0: b NEXT
    daddiu $2, $2, 1
C1: b NEXT
    daddiu $2, $2, 3
C2: b NEXT
    daddiu $2, $2, 7
C3: b NEXT
    daddiu $2, $2, 15
C4: b NEXT
    daddiu $2, $2, 31
C5: b NEXT
    daddiu $2, $2, 63
C6: b NEXT
    daddiu $2, $2, 127
C7: daddiu $2, $2, 255
NEXT:
    dsll $2, $2, 1
    sll $12, $9, 2
    lui $13, %hi(TAB)
    addu $13, $13, $12
    ori $14, $0, 1
    daddu $15, $15, $5
    sw $15, 0($4)
    addiu $11, $11, -1
    bnez $11, H
    nop
    ori $11, $0, 6
    or $13, $0, $0
    or $14, $0, $0
H2: lw $9, 4($4)
    andi $9, $9, 7
    beqz $14, NEXT2
    nop
    sltiu $1, $9, 5
    beqz $1, NEXT2
    nop
    jr $13
    nop
D0: b NEXT2
    daddiu $2, $2, 2
D1: b NEXT2
    daddiu $2, $2, 5
D2: b NEXT2
    daddiu $2, $2, 11
D3: b NEXT2
    daddiu $2, $2, 23
D4: b NEXT2
    daddiu $2, $2, 47
D5: b NEXT2
    daddiu $2, $2, 95
D6: b NEXT2
    daddiu $2, $2, 191
D7: daddiu $2, $2, 383
NEXT2:
    dsll $2, $2, 1
    sll $12, $9, 2
    lui $13, %hi(TAB2)
    addu $13, $13, $12
    lw $13, %lo(TAB2)($13)
    ori $14, $0, 1
    daddu $15, $15, $6
    sw $15, 4($4)
    addiu $11, $11, -1
    bnez $11, H2
    nop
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
