# mov.s writes the low word of its register alone: the upper word, which is its own register's
# while the FR bit is clear, keeps its value.
    .set noreorder
    .set noat
    .set gp=64
    .set fp=64
    .set oddspreg
    .text
    .globl test_entry
    .type test_entry, @function
test_entry:
    sd $5, 0($4)
    sd $6, 8($4)
    ldc1 $f16, 0($4)
    ldc1 $f17, 8($4)
    ldc1 $f2, 0($4)
    mov.s $f16, $f17
    sdc1 $f16, 16($4)
    mov.s $f2, $f17
    mfc1 $2, $f2
    sdc1 $f2, 24($4)
    jr $31
    nop
    .size test_entry, .-test_entry
