// Guest memory for tests that run guest code or the runtime's services on it.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace test_support {

// Guest memory as the runtime reserves it: 512 MiB usable, pages committed only when touched.
class GuestMemory {
public:
    static constexpr size_t size = 0x20000000;

    GuestMemory() {
        void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        rdram_ = block == MAP_FAILED ? nullptr : static_cast<uint8_t*>(block);
    }
    ~GuestMemory() {
        if (rdram_ != nullptr) {
            munmap(rdram_, size);
        }
    }
    GuestMemory(const GuestMemory&) = delete;
    GuestMemory& operator=(const GuestMemory&) = delete;

    uint8_t* rdram() const { return rdram_; }

private:
    uint8_t* rdram_;
};

} // namespace test_support
