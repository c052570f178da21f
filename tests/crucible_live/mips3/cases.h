/* The MIPS III cases of cases.S and their inputs, and the result line both sides print. C (for the
   qemu program) and C++ (for the test). */
#ifndef MIPS3_CASES_H
#define MIPS3_CASES_H

/* The list of test functions, written once and expanded with a different X each time it is needed.
   Here X makes the enumerators; in qemu_main.c it makes the prototypes, the table of function
   pointers and the table of names. All of these follow the order given here, so one number picks
   the matching entry in each. A new name needs a function with that exact symbol to link against,
   and every line of the list but the last must end in a backslash. */
#define MIPS3_FUNCTIONS(X)                                                                         \
    X(m3_dadd) X(m3_dshift_var) X(m3_dshift_imm) X(m3_ld_sd) X(m3_ldl_ldr) X(m3_ldl) X(m3_ldr)    \
    X(m3_sdl_sdr) X(m3_sdl) X(m3_sdr) X(m3_lwl_lwr) X(m3_lwl) X(m3_lwr) X(m3_swl_swr) X(m3_swl)  \
    X(m3_swr) X(m3_dmult) X(m3_ddiv) X(m3_mult_div) X(m3_cvt_from_int) X(m3_cvt_to_int)          \
    X(m3_float_ops) X(m3_float_compare) X(m3_slot_writes_condition) X(m3_slot_counts_down)          \
    X(m3_slot_is_a_target) X(m3_call_slot) X(m3_lwr_lwl) X(m3_interleaved_pairs)                  \
    X(m3_pair_base_moves) X(m3_pair_two_destinations) X(m3_swr_swl) X(m3_word_loop)                \
    X(m3_label_meets_wide) X(m3_loop_turns_wide) X(m3_word_compares) X(m3_pair_loop) X(m3_pair_copy) \
    X(m3_dpair_after_word) X(m3_link_branch) X(m3_likely_slot) X(m3_likely_loop)                   \
    X(m3_table_hoisted) X(m3_table_spilled) X(m3_table_through_ra) X(m3_table_shared)   \
    X(m3_table_overlap) X(m3_table_two_bases) X(m3_table_two_loads) X(m3_table_base_reused)       \
    X(m3_table_or_call) X(m3_table_either_register) X(m3_table_base_reused_address)               \
    X(m3_slot_jr_local) X(m3_slot_jr_ra) X(m3_slot_return) X(m3_slot_jalr) X(m3_slot_table) X(m3_slot_table_by_target) \
    X(m3_table_fixed_entry) X(m3_table_through_lo) X(m3_table_beside_halfwords) X(m3_table_set_up_below) \
    X(m3_table_index_joined) X(m3_runs_on) X(m3_cvt_word_in_mode) X(m3_cvt_long_in_mode)              \
    X(m3_float_formats_in_mode) X(m3_int_to_float_in_mode) X(m3_compare_conditions_s)             \
    X(m3_compare_conditions_d) X(m3_float_moves) X(m3_trapping_arith)                \
    X(m3_trapping_darith) X(m3_link_forms) X(m3_shared_registers)  \
    X(m3_condition_flow) X(m3_negative_offsets) X(m3_fpr_pairs) X(m3_fpr_wide) \
    X(m3_float_in_place)

/* Numbers the functions so that a row can name one with a small integer. qemu_main.c indexes both
   its pointer table and its name table with this value, which works because they expand the same
   list without reordering it. Giving an enumerator its own value or adding one by hand ahead of
   the list would shift these numbers away from the tables. */
enum mips3_function {
/* Pasting the prefix keeps the enumerator apart from the function of the same name, which
   qemu_main.c declares in the same scope: m3_dadd becomes MIPS3_m3_dadd. The comma belongs to the
   macro because the list separates its entries with spaces alone. */
#define MIPS3_ENUM(name) MIPS3_##name,
    /* No entry sets a value, so counting starts at 0: MIPS3_m3_dadd is 0, MIPS3_m3_dshift_var is
       1, and so on. The enumerator after the list therefore equals the number of functions and is
       not a function itself; no row may use it as an index. */
    MIPS3_FUNCTIONS(MIPS3_ENUM)
#undef MIPS3_ENUM
    MIPS3_FUNCTION_COUNT
};

/* One call: which function to run and the three 64-bit values handed to it after the scratch
   pointer, which is the first argument and is not stored here. The values are raw register
   contents, so a negative word has to be written already sign-extended, and a float as its bit
   pattern. ROW fills the members by position, so their order here must stay function, a1, a2, a3. */
struct mips3_row {
    enum mips3_function function;
    unsigned long long a1, a2, a3;
};

/* Bytes of memory a function may read and write through its first argument. qemu_main.c allocates
   it as an array of SIZE / 8 doublewords, so the size must stay a multiple of 8. Each byte also
   costs two characters of the result line. The fill pattern steps by 7 and wraps at 256: bytes 0,
   1 and 2 are a0, a7 and ae, byte 14 is 0x102 cut to 02. All 32 start out different, so a byte
   read from the wrong place shows. */
#define MIPS3_SCRATCH_SIZE 32
/* Byte i of the scratch area before every call. */
#define MIPS3_SCRATCH_BYTE(i) ((unsigned char)(0xA0 + (i) * 7))

/* Builds one initialiser. The function is given by its bare name and gets the enumerator's prefix
   pasted on; each value gets the suffix ull, which makes it unsigned and at least 64 bits wide
   whatever its size. ROW(m3_call_slot, 4, 0, 0) becomes {MIPS3_m3_call_slot, 4ull, 0ull, 0ull}.
   Because of the pasting, a value must be a plain literal with no suffix and no closing
   parenthesis. The macro is undefined after the table, so its short name does not reach the
   including file. */
#define ROW(f, a1, a2, a3) {MIPS3_##f, a1##ull, a2##ull, a3##ull}
/* Eight rows that differ only in a2, which runs from 0 to 7, one for each byte position in a
   doubleword. The arguments are therefore a1 and a3, not a1 and a2: OFFSETS8(m3_ldl, 0,
   0x0102030405060708) puts the long value in a3. The literals are substituted here before ROW
   pastes its suffix to them. There is no trailing comma, so the table supplies one after each use. */
#define OFFSETS8(f, a1, a3)                                                                        \
    ROW(f, a1, 0, a3), ROW(f, a1, 1, a3), ROW(f, a1, 2, a3), ROW(f, a1, 3, a3), ROW(f, a1, 4, a3), \
        ROW(f, a1, 5, a3), ROW(f, a1, 6, a3), ROW(f, a1, 7, a3)
/* The same for the four byte positions of a word, with a2 from 0 to 3. Where a1 has to vary too,
   the table repeats the macro: the four uses for m3_pair_copy, with a1 from 0 to 3, give all 16
   combinations. */
#define OFFSETS4(f, a1, a3) ROW(f, a1, 0, a3), ROW(f, a1, 1, a3), ROW(f, a1, 2, a3), ROW(f, a1, 3, a3)

/* 32-bit operations take sign-extended inputs; float inputs are bit patterns of singles (a1, a2
   of the float functions) or doubles (a2 of m3_cvt_to_int). No input of round.w is a rounding
   tie, where it differs on purpose, and no conversion to an integer is out of range: qemu's
   results there are not the translator's (mips_corpus/rules.s has those). */
static const struct mips3_row mips3_rows[] = {
    ROW(m3_dadd, 0x0123456789ABCDEF, 0xFEDCBA9876543210, 0),
    ROW(m3_dadd, 0x7FFFFFFFFFFFFFFF, 0x8000000000000000, 0),
    ROW(m3_dadd, 0xFFFFFFFF80000000, 0x0000000000000001, 0),
    ROW(m3_dshift_var, 0x8123456789ABCDEF, 0, 0),
    ROW(m3_dshift_var, 0x8123456789ABCDEF, 4, 0),
    ROW(m3_dshift_var, 0x8123456789ABCDEF, 33, 0),
    ROW(m3_dshift_var, 0x8123456789ABCDEF, 63, 0),
    ROW(m3_dshift_var, 0x8123456789ABCDEF, 0x47, 0),
    ROW(m3_dshift_imm, 0x8123456789ABCDEF, 0, 0),
    ROW(m3_dshift_imm, 0x123456789ABCDEF0, 0, 0),
    ROW(m3_ld_sd, 0x1111111122222222, 0, 0),
    OFFSETS8(m3_ldl_ldr, 0, 0),
    OFFSETS8(m3_ldl, 0, 0x0102030405060708),
    OFFSETS8(m3_ldr, 0, 0x0102030405060708),
    OFFSETS8(m3_sdl_sdr, 0x1122334455667788, 0),
    OFFSETS8(m3_sdl, 0x1122334455667788, 0),
    OFFSETS8(m3_sdr, 0x1122334455667788, 0),
    OFFSETS4(m3_lwl_lwr, 0, 0),
    OFFSETS4(m3_lwl, 0, 0x0000000011223344),
    OFFSETS4(m3_lwl, 0, 0xFFFFFFFF8899AABB),
    OFFSETS4(m3_lwr, 0, 0x0000000011223344),
    OFFSETS4(m3_lwr, 0, 0xFFFFFFFF8899AABB),
    OFFSETS4(m3_swl_swr, 0xFFFFFFFF8899AABB, 0),
    OFFSETS4(m3_swl, 0x0000000011223344, 0),
    OFFSETS4(m3_swr, 0x0000000011223344, 0),
    ROW(m3_dmult, 0x0123456789ABCDEF, 0xFEDCBA9876543210, 0),
    ROW(m3_dmult, 0xFFFFFFFFFFFFFFFF, 0x0000000000000002, 0),
    ROW(m3_dmult, 0x8000000000000000, 0x8000000000000000, 0),
    ROW(m3_ddiv, 0x0123456789ABCDEF, 0x0000000000001234, 0),
    ROW(m3_ddiv, 0xFEDCBA9876543210, 0x0000000000001234, 0),
    ROW(m3_ddiv, 0xFEDCBA9876543210, 0xFFFFFFFFFFFFFFF9, 0),
    ROW(m3_ddiv, 0x0123456789ABCDEF, 0xFFFFFFFFFFFFFFF9, 0),
    ROW(m3_mult_div, 0x000000007FFFFFFF, 0x000000007FFFFFFF, 0),
    ROW(m3_mult_div, 0xFFFFFFFF80000000, 0x0000000000000003, 0),
    ROW(m3_mult_div, 0xFFFFFFFFFFFFFFF9, 0xFFFFFFFFFFFFFFFE, 0),
    ROW(m3_mult_div, 0x000000007FFFFFFF, 0xFFFFFFFFFFFFFFFD, 0),
    ROW(m3_mult_div, 0xFFFFFFFF80000000, 0xFFFFFFFFFFFFFFFF, 0), /* the quotient overflows */
    ROW(m3_cvt_from_int, 0x0000000001000001, 0xFFFFFFFFFFFFFFFD, 0),
    ROW(m3_cvt_from_int, 0xFFFFFFFF80000000, 0x7FFFFFFFFFFFFFFF, 0),
    ROW(m3_cvt_from_int, 0x0000000000000007, 0x0020000000000001, 0),
    ROW(m3_cvt_to_int, 0x000000004013851F, 0x400B333333333333, 0),  /* 2.305, 3.4 */
    ROW(m3_cvt_to_int, 0x00000000C0333333, 0xC01599999999999A, 0),  /* -2.8, -5.4 */
    ROW(m3_cvt_to_int, 0x000000004E6E6B28, 0x41E65A0BC0000000, 0),  /* 1e9, 3e9 */
    ROW(m3_cvt_to_int, 0x00000000BF000001, 0xBFE0000000000001, 0),  /* just beyond -0.5 */
    /* Rounding mode (0 nearest, 1 toward zero, 2 up, 3 down), single, double: exact halves,
       the ends of the word range, signed zeros and denormals. */
    ROW(m3_cvt_word_in_mode, 0, 0x0000000040200000, 0x41DFFFFFFFA00000), /* 2.5, 2147483646.5 */
    ROW(m3_cvt_word_in_mode, 1, 0x00000000C0200000, 0xC1DFFFFFFFF00000), /* -2.5, -2147483647.75 */
    ROW(m3_cvt_word_in_mode, 2, 0x0000000040200000, 0x41CDCD6500200000), /* 2.5, 1e9 + 0.25 */
    ROW(m3_cvt_word_in_mode, 3, 0x00000000C0200000, 0xBFD0000000000000), /* -2.5, -0.25 */
    ROW(m3_cvt_word_in_mode, 0, 0x000000003F000000, 0x3FF8000000000000), /* 0.5, 1.5 */
    ROW(m3_cvt_word_in_mode, 0, 0x000000003FC00000, 0x400C000000000000), /* 1.5, 3.5 */
    ROW(m3_cvt_word_in_mode, 2, 0x00000000BE800000, 0xBFD0000000000000), /* -0.25, -0.25 */
    ROW(m3_cvt_word_in_mode, 3, 0x0000000080000000, 0x8000000000000000), /* -0, -0 */
    ROW(m3_cvt_word_in_mode, 0, 0x000000004EFFFFFF, 0xC1E0000000000000), /* 2^31 - 128, -2^31 */
    ROW(m3_cvt_word_in_mode, 3, 0x00000000CF000000, 0x41DFFFFFFFFFFFFF), /* -2^31, 2^31 - 2^-22 */
    ROW(m3_cvt_word_in_mode, 2, 0x0000000000000001, 0x0000000000000001), /* denormals */
    ROW(m3_cvt_word_in_mode, 3, 0x0000000080000001, 0x8000000000000001),
    ROW(m3_cvt_long_in_mode, 0, 0x000000005EFFFFFF, 0x43DFFFFFFFFFFFFF), /* just below 2^63 */
    ROW(m3_cvt_long_in_mode, 0, 0x00000000DF000000, 0xC3E0000000000000), /* -2^63 */
    ROW(m3_cvt_long_in_mode, 2, 0x0000000040200000, 0x4340000000000001), /* 2.5, 2^53 + 2 */
    ROW(m3_cvt_long_in_mode, 3, 0x00000000C0200000, 0xC330000000000001), /* -2.5, -(2^52 + 1) */
    /* Narrowing ties, overflow and underflow, and the mode of the arithmetic. */
    ROW(m3_float_formats_in_mode, 0, 0x000000003F800001, 0x3FF0000010000000), /* 1 + 2^-23, 1 + 2^-24 */
    ROW(m3_float_formats_in_mode, 2, 0x000000003F800001, 0x3FF0000010000000),
    ROW(m3_float_formats_in_mode, 3, 0x00000000BF800001, 0xBFF0000030000000),
    ROW(m3_float_formats_in_mode, 1, 0x000000007F7FFFFF, 0x7FEFFFFFFFFFFFFF), /* the largest */
    ROW(m3_float_formats_in_mode, 0, 0x000000007F7FFFFF, 0x47EFFFFFF0000000),
    ROW(m3_float_formats_in_mode, 0, 0x0000000000000001, 0x0000000000000001), /* denormals */
    ROW(m3_float_formats_in_mode, 2, 0x0000000000400000, 0x36A0000000000000),
    ROW(m3_float_formats_in_mode, 0, 0x0000000080000000, 0x8000000000000000), /* -0 */
    ROW(m3_int_to_float_in_mode, 0, 0x0000000001000001, 0x0020000000000001), /* ties */
    ROW(m3_int_to_float_in_mode, 2, 0x0000000001000001, 0x0020000000000001),
    ROW(m3_int_to_float_in_mode, 3, 0xFFFFFFFFFEFFFFFF, 0xFFDFFFFFFFFFFFFF),
    ROW(m3_int_to_float_in_mode, 1, 0x000000007FFFFFFF, 0x7FFFFFFFFFFFFFFF),
    ROW(m3_float_ops, 0x000000003FC00000, 0x0000000040490FDB, 0),   /* 1.5, pi */
    ROW(m3_float_ops, 0x0000000042F68000, 0x00000000BDCCCCCD, 0),   /* 123.25, -0.1 */
    ROW(m3_float_compare, 0x000000003F800000, 0x0000000040000000, 0), /* 1 < 2 */
    ROW(m3_float_compare, 0x0000000040000000, 0x000000003F800000, 0),
    ROW(m3_float_compare, 0x00000000C0000000, 0x00000000C0000000, 0),
    ROW(m3_float_compare, 0x0000000080000000, 0x0000000000000000, 0), /* -0 == 0 */
    ROW(m3_slot_writes_condition, 5, 5, 0),  /* every branch taken */
    ROW(m3_slot_writes_condition, 5, 0, 1),  /* none taken */
    ROW(m3_slot_counts_down, 3, 0, 0),
    ROW(m3_slot_counts_down, 0, 0, 0),
    ROW(m3_slot_is_a_target, 1, 0, 0),       /* lands on the first slot */
    ROW(m3_slot_is_a_target, 0, 0, 0),
    ROW(m3_slot_is_a_target, 0, 1, 0),
    ROW(m3_slot_is_a_target, 0, 1, 1),       /* lands on the second slot */
    ROW(m3_call_slot, 4, 0, 0),
    OFFSETS4(m3_lwr_lwl, 0, 0),
    OFFSETS4(m3_interleaved_pairs, 0, 0),
    OFFSETS4(m3_pair_base_moves, 0xFFFFFFFF8899AABB, 0),
    OFFSETS4(m3_pair_two_destinations, 0, 0xFFFFFFFF89ABCDEF),
    OFFSETS4(m3_swr_swl, 0x1122334455667788, 0),
    /* The loop's input a1 a word, not a word (its upper half zero) and a doubleword. */
    ROW(m3_word_loop, 0xFFFFFFFF9E3779B9, 7, 0x55),
    ROW(m3_word_loop, 0x000000009E3779B9, 7, 0x55),
    ROW(m3_word_loop, 0x123456789ABCDEF0, 3, 0xFFFFFFFFFFFFFFFF),
    ROW(m3_word_loop, 0x123456789ABCDEF0, 0, 0),
    ROW(m3_label_meets_wide, 0x000000007FFFFFFF, 0, 0),
    ROW(m3_label_meets_wide, 0x000000007FFFFFFF, 1, 0),
    ROW(m3_loop_turns_wide, 0xFFFFFFFF80000000, 3, 0xFFFFFFFF80000005),
    ROW(m3_loop_turns_wide, 0x000000007FFFFFF0, 4, 0x0000000000000005),
    ROW(m3_word_compares, 0xFFFFFFFF80000000, 0x0000000000000001, 0),
    ROW(m3_word_compares, 0x0000000000000001, 0xFFFFFFFF80000000, 0),
    ROW(m3_word_compares, 0xFFFFFFFFFFFFFFFF, 0x000000007FFFFFFF, 0),
    ROW(m3_word_compares, 0x0000000000000005, 0x0000000000000005, 0),
    ROW(m3_word_compares, 0x0000000000000007, 0x0000000000000005, 0),
    OFFSETS4(m3_pair_loop, 0, 0),
    OFFSETS4(m3_pair_copy, 0, 0),
    OFFSETS4(m3_pair_copy, 1, 0),
    OFFSETS4(m3_pair_copy, 2, 0),
    OFFSETS4(m3_pair_copy, 3, 0),
    OFFSETS8(m3_dpair_after_word, 0x000000007FFFFFFF, 0),
    ROW(m3_link_branch, 0x000000007FFFFFFF, 0, 0),                  /* calls */
    ROW(m3_link_branch, 0x000000007FFFFFFF, 0xFFFFFFFFFFFFFFFF, 0), /* does not */
    ROW(m3_likely_slot, 0xFFFFFFFF80000000, 0, 0), /* not taken with a doubleword */
    ROW(m3_likely_slot, 0x0000000000000000, 0, 0), /* taken */
    ROW(m3_likely_slot, 0x0000000040000000, 0, 0),
    ROW(m3_likely_slot, 0x1234567880000000, 0, 0), /* a1 not a word */
    /* x, c, bs: b = bs >> 4 turns of the loop (b & 7), case bs & 15 of the switch. */
    ROW(m3_likely_loop, 0xFFFFFFFF9E3779B9, 0x0FEDCBA987654321, 0x35),
    ROW(m3_likely_loop, 0x0000000000000005, 0x0000000012345678, 0x44),
    ROW(m3_likely_loop, 0xFFFFFFFFFFFFFFF0, 0xFFFFFFFF89ABCDEF, 0x73),
    ROW(m3_likely_loop, 0x0000000000000007, 0x0FEDCBA987654321, 0x12),
    ROW(m3_likely_loop, 0x0000000000000009, 0x0FEDCBA987654321, 0x00),
    ROW(m3_likely_loop, 0x0123456789ABCDEF, 0x0FEDCBA987654321, 0x21), /* x not a word */
    ROW(m3_likely_loop, 0x0123456789ABCDEF, 0x7FFFFFFFFFFFFFFF, 0x65), /* x not a word */
    /* Switches: the index in a1 (a loop counts it down to zero), a2 added or choosing a dispatch. */
    ROW(m3_table_hoisted, 0, 0, 0),
    ROW(m3_table_hoisted, 6, 0, 0),
    ROW(m3_table_spilled, 0, 0, 0),
    ROW(m3_table_spilled, 7, 0, 0),
    ROW(m3_table_through_ra, 0, 5, 0),
    ROW(m3_table_through_ra, 1, 5, 0),
    ROW(m3_table_through_ra, 2, 5, 0),
    ROW(m3_table_through_ra, 7, 5, 0),
    ROW(m3_table_shared, 1, 0, 0),
    ROW(m3_table_shared, 2, 1, 0),
    ROW(m3_table_shared, 7, 0, 0),
    ROW(m3_table_overlap, 0, 0, 0),
    ROW(m3_table_overlap, 5, 3, 0),
    ROW(m3_table_overlap, 3, 1, 0),
    ROW(m3_table_overlap, 7, 2, 0), /* neither switch */
    ROW(m3_table_two_bases, 0, 0, 0),
    ROW(m3_table_two_bases, 1, 0, 0),
    ROW(m3_table_two_bases, 2, 5, 0),
    ROW(m3_table_two_bases, 7, 5, 0),
    ROW(m3_table_two_loads, 1, 0, 0),
    ROW(m3_table_two_loads, 2, 0, 0),
    ROW(m3_table_two_loads, 4, 5, 0),
    ROW(m3_table_two_loads, 3, 5, 0),
    ROW(m3_table_base_reused, 0, 0, 0),
    ROW(m3_table_base_reused, 2, 4000, 0),
    ROW(m3_table_base_reused, 3, 0, 0),
    ROW(m3_table_or_call, 1, 2, 0),
    ROW(m3_table_or_call, 0x0123456789ABCDEF, 0, 0), /* the tail call: a1 + a2 + 9 */
    ROW(m3_table_either_register, 1, 0, 0),
    ROW(m3_table_either_register, 2, 1, 0),
    ROW(m3_table_either_register, 3, 0, 0),
    ROW(m3_table_base_reused_address, 0, 0, 0),
    ROW(m3_table_base_reused_address, 3, 7, 0),
    /* Jumps and calls whose slot writes their register. */
    ROW(m3_slot_jr_local, 5, 0, 0),
    ROW(m3_slot_jr_ra, 5, 0, 0), /* to m3_slot_first */
    ROW(m3_slot_jr_ra, 5, 1, 0), /* to a local label */
    ROW(m3_slot_return, 5, 0, 0),
    ROW(m3_slot_jalr, 5, 0, 0),
    ROW(m3_slot_table, 0, 0, 0),
    ROW(m3_slot_table, 1, 0, 0),
    ROW(m3_slot_table, 3, 0, 0),
    ROW(m3_slot_table_by_target, 0, 0, 0),
    ROW(m3_slot_table_by_target, 1, 1, 0),
    ROW(m3_slot_table_by_target, 3, 1, 0),
    /* a2: 0 the folded index, 1 the function pointer, 2 the switch on a1. */
    ROW(m3_table_fixed_entry, 0, 0, 0),
    ROW(m3_table_fixed_entry, 0, 1, 0),
    ROW(m3_table_fixed_entry, 3, 2, 0),
    ROW(m3_table_fixed_entry, 1, 2, 0),
    ROW(m3_table_through_lo, 0, 3, 0),
    ROW(m3_table_through_lo, 3, 3, 0),
    ROW(m3_table_through_lo, 4, 3, 0), /* the default */
    ROW(m3_table_through_lo, 7, 3, 0),
    ROW(m3_table_beside_halfwords, 0, 0x1234, 0),
    ROW(m3_table_beside_halfwords, 1, 0x8765, 0),
    ROW(m3_table_beside_halfwords, 2, 0xFFFFFFFFFFFF8001, 0),
    ROW(m3_table_beside_halfwords, 7, 0x55AA, 0),
    /* a1: the index (masked when a3 = 0, zero-extended else); a2: the second switch's turns. */
    ROW(m3_table_index_joined, 0, 0, 0),
    ROW(m3_table_index_joined, 1, 5, 0),
    ROW(m3_table_index_joined, 0x12, 7, 0), /* masked to 2 */
    ROW(m3_table_index_joined, 3, 2, 1),
    ROW(m3_table_index_joined, 4, 2, 1), /* the default */
    ROW(m3_table_index_joined, 0x100000002, 2, 1), /* zero-extended: 2 */
    ROW(m3_table_index_joined, 0xFFFFFFFF00000004, 2, 1), /* the default */
    ROW(m3_table_set_up_below, 0, 5, 0),
    ROW(m3_table_set_up_below, 1, 5, 0),
    ROW(m3_table_set_up_below, 2, 5, 0),
    ROW(m3_table_set_up_below, 7, 5, 0),
    /* Every compare condition: ordered, equal, signed zeros, infinities and NaNs (quiet and
       signalling) on either side. */
#define COMPARES(f, nan, snan, one, two, zero, negzero, inf, neginf)                               \
    ROW(f, one, two, 0), ROW(f, two, one, 0), ROW(f, two, two, 0), ROW(f, negzero, zero, 0),        \
        ROW(f, inf, neginf, 0), ROW(f, neginf, one, 0), ROW(f, nan, one, 0), ROW(f, one, nan, 0),   \
        ROW(f, nan, nan, 0), ROW(f, snan, two, 0), ROW(f, inf, snan, 0)
    COMPARES(m3_compare_conditions_s, 0x000000007FBFFFFF, 0x000000007FC00000, 0x000000003F800000,
             0x0000000040000000, 0x0000000000000000, 0x0000000080000000, 0x000000007F800000,
             0x00000000FF800000),
    COMPARES(m3_compare_conditions_d, 0x7FF7FFFFFFFFFFFF, 0x7FF8000000000000, 0x3FF0000000000000,
             0x4000000000000000, 0x0000000000000000, 0x8000000000000000, 0x7FF0000000000000,
             0xFFF0000000000000),
#undef COMPARES
    ROW(m3_float_moves, 0x0000000040100000, 0x400D99999999999A, 0), /* 2.25, 3.7 */
    ROW(m3_float_moves, 0x0000000000000000, 0xC002666666666666, 0), /* 0, -2.3 */
    ROW(m3_float_moves, 0x000000004E6E6B28, 0x41CDCD6504CCCCCD, 0), /* 1e9, 1e9 + 0.6 */
    ROW(m3_trapping_arith, 0x000000007FFFFFF0, 0x0000000000000005, 0x7FFFFFFF00000000),
    ROW(m3_trapping_arith, 0xFFFFFFFF80000005, 0xFFFFFFFFFFFFFFFB, 0x0000000000000005),
    ROW(m3_trapping_arith, 0x0000000012345678, 0xFFFFFFFFEDCBA988, 0xFEDCBA9876543210),
    ROW(m3_trapping_darith, 0x000000007FFFFFF0, 0x0000000000000005, 0x7FFFFFFF00000000),
    ROW(m3_trapping_darith, 0xFFFFFFFF80000005, 0xFFFFFFFFFFFFFFFB, 0x0000000000000005),
    ROW(m3_trapping_darith, 0x0000000012345678, 0xFFFFFFFFEDCBA988, 0xFEDCBA9876543210),
    ROW(m3_link_forms, 0xFFFFFFFFFFFFFFFF, 0, 0),
    ROW(m3_link_forms, 0, 0xFFFFFFFFFFFFFFFF, 0),
    ROW(m3_link_forms, 5, 0x8000000000000000, 0),
    ROW(m3_link_forms, 0x8000000000000000, 0x0000000080000000, 0),
    ROW(m3_link_forms, 0x0000000080000000, 7, 0),
    ROW(m3_shared_registers, 0x8123456789ABCDEF, 0xFFFFFFFF9E3779B9, 0),
    ROW(m3_shared_registers, 0x0000000000000047, 0x0000000000000021, 4),
    ROW(m3_shared_registers, 0xFFFFFFFFFFFFFFE3, 0x123456789ABCDEF7, 8),
    ROW(m3_condition_flow, 0x000000003F800000, 0x0000000040000000, 0), /* 1, 2 */
    ROW(m3_condition_flow, 0x0000000040000000, 0x000000003F800000, 0),
    ROW(m3_condition_flow, 0x0000000040000000, 0x0000000040000000, 0),
    ROW(m3_condition_flow, 0x000000007FBFFFFF, 0x0000000040000000, 0), /* NaN */
    ROW(m3_negative_offsets, 0x0123456789ABCDEF, 0, 0),
    ROW(m3_negative_offsets, 0x0123456789ABCDEF, 1, 0),
    ROW(m3_negative_offsets, 0xFEDCBA9876543210, 3, 0),
    ROW(m3_negative_offsets, 0xFEDCBA9876543210, 6, 0),
    ROW(m3_float_moves, 0xDEADBEEF40100000, 0x400D99999999999A, 0), /* mtc1 takes the low word */
    ROW(m3_fpr_pairs, 0x0000000011223344, 0x0000000000000007, 0x0123456789ABCDEF),
    ROW(m3_fpr_pairs, 0xFFFFFFFF8899AABB, 0xFFFFFFFFFFFFFFF9, 0xFEDCBA9876543210),
    ROW(m3_fpr_wide, 0x0000000011223344, 0xFFFFFFFFFFFFFFFD, 0x4008000000000000), /* -3, 3 */
    ROW(m3_fpr_wide, 0xFFFFFFFF8899AABB, 0x0000000000000005, 0xC02E000000000000), /* 5, -15 */
    ROW(m3_float_in_place, 0x0000000040490FDB, 0x400D99999999999A, 0), /* pi, 3.7 */
    ROW(m3_float_in_place, 0x00000000C1C80000, 0xC0FE240000000000, 0), /* -25, -123456 */
    ROW(m3_float_in_place, 0x000000003DCCCCCD, 0x41CDCD6504CCCCCD, 0), /* 0.1, 1e9 + 0.6 */
    ROW(m3_runs_on, 0x40000001, 0, 0),
    ROW(m3_runs_on, 0x40000001, 1, 0),
};

#undef ROW
#undef OFFSETS8
#undef OFFSETS4

/* Follows the table by itself when rows are added. It works only where the array itself is
   visible, since sizeof on a pointer to the rows would give the pointer's size. run_rows uses it
   as the bound of its loop and goes through the whole table once per mode, skipping the rows of
   other modes. */
#define MIPS3_ROW_COUNT (sizeof(mips3_rows) / sizeof(mips3_rows[0]))

/* The FR bit a row's function is meant for: 0 either (even float registers alone), 1 clear, 2 set. */
static int mips3_row_mode(const struct mips3_row* row) {
    /* Each row gets exactly one mode, so the three passes of __start (0 and 2 with the bit set,
       then 1 with it clear) print it exactly once. The lines thus come out grouped by mode and not
       in table order: the m3_runs_on rows at the end of the table are printed before those of
       m3_fpr_pairs. A function that depends on the bit has to be named here, or it runs with the
       bit set. A further mode number would also need its own pass in __start, otherwise its rows
       are silently left out. */
    return row->function == MIPS3_m3_fpr_pairs ? 1 : row->function == MIPS3_m3_fpr_wide ? 2 : 0;
}

/* "<function> <a1> <a2> <a3> -> <v0> <scratch bytes in guest order>\n" in lower-case hex, 16
   digits per register. Returns the length; `out` needs 200 bytes. */
static int mips3_format_line(char* out, const char* function, const struct mips3_row* row,
                             unsigned long long v0, const unsigned char* scratch) {
    /* The digits are looked up by hand because the qemu program has no C library and so no printf.
       An index must be from 0 to 15, which the shifts and masks below ensure. */
    static const char digits[] = "0123456789abcdef";
    /* The four registers in the order they are printed, so that one loop can format them. The
       result must stay last: the loop puts the arrow in front of index 3. */
    unsigned long long values[4];
    /* n is both the next free position in out and, at the end, the length. Nothing checks it
       against the buffer. Beyond the name, a line takes 4 * 17 characters for the registers, 3 for
       the arrow, 1 + 64 for the scratch bytes and 1 for the newline, 137 in all. The longest name,
       m3_table_base_reused_address, has 28, which makes 165 of the 200 bytes. With 56 scratch
       bytes the same line would need 213. */
    int n = 0, i, j;
    /* The inputs are printed as they stand in the row, not as the function left its registers. The
       scratch address is not among them; only the contents of that memory go into the line. */
    values[0] = row->a1;
    values[1] = row->a2;
    values[2] = row->a3;
    values[3] = v0;
    /* Copies the name up to its terminating zero, which is left out. Only the local pointer moves,
       so the caller's name table is untouched. The name is the bare one from the list, such as
       m3_dadd, without the enumerator's prefix. */
    while (*function) {
        out[n++] = *function++;
    }
    /* Every value brings its own leading space, so the name needs no separator after it and the
       digits have no space behind them. */
    for (i = 0; i < 4; i++) {
        out[n++] = ' ';
        /* The space is already written, so these three characters complete " -> " between a3 and
           the result. */
        if (i == 3) {
            out[n++] = '-';
            out[n++] = '>';
            out[n++] = ' ';
        }
        /* Takes four bits at a time from the top: j = 60 gives the first digit and j = 0 the
           sixteenth. Leading zeros are kept, so every register has the same width. j has to be
           signed, because the loop ends when it reaches -4; an unsigned j would wrap round and
           never fall below zero. */
        for (j = 60; j >= 0; j -= 4) {
            /* The mask drops the higher digits that the shift leaves in place. For
               0x0123456789ABCDEF, j = 60 gives 0, j = 56 leaves 0x01 and gives 1, and j = 0 gives
               f. The values are unsigned, so the shift brings in zeros even when the top bit is
               set. */
            out[n++] = digits[(values[i] >> j) & 15];
        }
    }
    out[n++] = ' ';
    /* The bytes are printed in the order of the array, with no swapping here. A caller whose
       memory holds guest data in another order must rearrange the bytes before the call, or the
       lines of the two sides will not match. */
    for (i = 0; i < MIPS3_SCRATCH_SIZE; i++) {
        /* The high half comes first, so the byte 0xA7 is printed as a7. The bytes must be unsigned
           char: as a signed char, 0xA7 would be negative and the shift would give an index below
           zero. */
        out[n++] = digits[scratch[i] >> 4];
        out[n++] = digits[scratch[i] & 15];
    }
    /* The line ends with the newline and has no terminating zero, so out is not a C string. */
    out[n++] = '\n';
    /* The length counts the newline. run_rows passes it straight to the write call as the number
       of bytes; a caller that wants a string has to build it from out and this length. */
    return n;
}

#endif
