#include "kiln/rdram.hpp"

#include <sys/mman.h>

#include <cstdio>

#include "hostos/error_handling.hpp"
#include "kiln/memory.hpp"

namespace kiln {

namespace {

// Inaccessible room behind the 4 GiB of 32-bit offsets. The host reads and writes guest records
// (threads, message queues, timers) and doublewords through a pointer to their first byte: one
// that starts at the last offsets runs past them, and must fault there rather than reach
// whatever the system maps next.
constexpr uint64_t guard_size = 0x10000;
constexpr uint64_t mapped_size = rdram_reserved_size + guard_size;

} // namespace

uint8_t* reserve_guest_memory() {
    void* base = mmap(nullptr, mapped_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) {
        hostos::error_handling::message_box("Failed to allocate memory!");
        return nullptr;
    }
    if (mprotect(base, rdram_usable_size, PROT_READ | PROT_WRITE) != 0) {
        munmap(base, mapped_size);
        hostos::error_handling::message_box("Failed to allocate memory!");
        return nullptr;
    }
    return static_cast<uint8_t*>(base);
}

void release_guest_memory(uint8_t* rdram) {
    if (munmap(rdram, mapped_size) != 0) {
        std::printf("Failed to free rdram\n");
    }
}

} // namespace kiln
