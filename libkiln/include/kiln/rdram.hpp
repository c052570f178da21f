// The host block that holds guest memory.
#pragma once

#include <cstdint>

namespace kiln {

// Reserves 4 GiB of address space without access and makes the first 512 MiB readable and
// writable, so that every 32-bit offset, and a record or doubleword that starts at one, stays
// inside the reservation and an access past the usable part faults. On failure shows "Failed to allocate memory!" and returns null.
uint8_t* reserve_guest_memory();

// Releases the reservation; prints "Failed to free rdram" when that fails.
void release_guest_memory(uint8_t* rdram);

} // namespace kiln
