# A switch at a loop's head, made only when a flag says that the index was below 5 (two ways in
# compute index and flag apart); the loop sets the flag from the index and then takes a new index
# for the next turn. The flag's check was kept for the new index where the loop meets its head:
# the table was read as five entries long, and a later turn's index of 5 to 7 left it.
    .set noreorder
    .set noat
    .set gp=64
    .text
    .globl test_entry
    .type test_entry, @function
test_entry:
    ori $11, $0, 6
    or $2, $0, $0
    andi $8, $7, 1
    beqz $8, W2
    nop
W1: andi $9, $5, 7
    sltiu $10, $9, 5
    b H
    nop
W2: andi $9, $6, 7
    sltiu $10, $9, 5
H:  beqz $10, SKIP
    nop
    sll $12, $9, 2
    lui $1, %hi(TAB)
    addu $1, $1, $12
    lw $1, %lo(TAB)($1)
    jr $1
    nop
C0: b SKIP
    daddiu $2, $2, 1
C1: b SKIP
    daddiu $2, $2, 3
C2: b SKIP
    daddiu $2, $2, 7
C3: b SKIP
    daddiu $2, $2, 15
C4: b SKIP
    daddiu $2, $2, 31
C5: b SKIP
    daddiu $2, $2, 63
C6: b SKIP
    daddiu $2, $2, 127
C7: daddiu $2, $2, 255
SKIP:
    dsll $2, $2, 1
    sltiu $10, $9, 5
    andi $9, $7, 7
    dsrl $7, $7, 3
    addiu $11, $11, -1
    bnez $11, H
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
