# Build-time MIPS fixtures for the tests: guest programs compiled for the VR4300 with Debian's
# cross toolchain.
find_program(SV_MIPS_GCC mips-linux-gnu-gcc)
find_program(SV_MIPS_OBJCOPY mips-linux-gnu-objcopy)
