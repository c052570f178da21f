/*
 * Gives the RSP its 4 KiB data memory, which run_task fills before calling microcode.
 */
#include "kiln/rsp.hpp"

uint8_t dmem[0x1000];
