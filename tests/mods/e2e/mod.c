/* The mod of the end-to-end test: replaces value() with 20 + the "bonus" option + doubled(100),
   calling doubled() through its own export, and counts the entries and returns of hooked() in
   the guest words at 0x80300000 and 0x80300004 (through a table of pointers, which the loader
   relocates, to counters in the mod's bss). */
#define KEEP __attribute__((noinline, noclone, used))

unsigned int kiln_get_config_u32(const char* option); /* from the game */
int dot_doubled(int x);                                /* this mod's own export "doubled" */

static int counts[2];
int* count_words[2] = {&counts[0], &counts[1]};

KEEP int doubled(int x) {
    return 2 * x;
}

KEEP int my_value(void) {
    return 20 + (int)kiln_get_config_u32("bonus") + dot_doubled(100);
}

KEEP void on_entry(void) {
    *count_words[0] += 1;
    *(volatile int*)0x80300000 = counts[0];
}

KEEP void on_return(void) {
    *count_words[1] += 1;
    *(volatile int*)0x80300004 = counts[1];
}
