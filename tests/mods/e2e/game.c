/* The synthetic game of the end-to-end mod test. Its entry returns value() + hooked(7) = 31. */
#define KEEP __attribute__((noinline, noclone, used))

KEEP int value(void) {
    return 10;
}

KEEP int hooked(int x) {
    return x * 3;
}

__attribute__((section(".text.start"))) KEEP int entry(void) {
    return value() + hooked(7);
}
