#include "kiln/rdram.hpp"

#include <sys/mman.h>

#include <cstdio>

#include "hostos/error_handling.hpp"
#include "kiln/memory.hpp"

namespace kiln {

uint8_t* reserve_guest_memory() {
    void* base = mmap(nullptr, rdram_reserved_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) {
        hostos::error_handling::message_box("Failed to allocate memory!");
        return nullptr;
    }
    if (mprotect(base, rdram_usable_size, PROT_READ | PROT_WRITE) != 0) {
        munmap(base, rdram_reserved_size);
        hostos::error_handling::message_box("Failed to allocate memory!");
        return nullptr;
    }
    return static_cast<uint8_t*>(base);
}

void release_guest_memory(uint8_t* rdram) {
    if (munmap(rdram, rdram_reserved_size) != 0) {
        std::printf("Failed to free rdram\n");
    }
}

} // namespace kiln
