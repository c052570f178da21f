// Guest memory for the renderer tests, with writers that store values the way guest memory holds
// them (every guest word in host byte order).
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <stdexcept>

#include "gleam_common.hpp"
#include "guest_memory.hpp"

class GuestMemory {
public:
    GuestMemory() : base(block.rdram()) {
        static_assert(test_support::GuestMemory::size == Gleam::RDRAMSize);
        if (base == nullptr) {
            throw std::runtime_error("cannot map the guest memory block");
        }
    }

    uint8_t *data() const { return base; }

    void writeWord(uint32_t address, uint32_t value) { std::memcpy(base + address, &value, 4); }
    uint32_t readWord(uint32_t address) const {
        uint32_t v;
        std::memcpy(&v, base + address, 4);
        return v;
    }
    void writeHalf(uint32_t address, uint16_t value) { std::memcpy(base + (address ^ 2), &value, 2); }
    uint16_t readHalf(uint32_t address) const {
        uint16_t v;
        std::memcpy(&v, base + (address ^ 2), 2);
        return v;
    }
    void writeByte(uint32_t address, uint8_t value) { base[address ^ 3] = value; }
    uint8_t readByte(uint32_t address) const { return base[address ^ 3]; }

    // Writes commands of two words each from the address on; returns the address after them.
    uint32_t writeCommands(uint32_t address, std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) {
            writeWord(address, w);
            address += 4;
        }
        return address;
    }

private:
    test_support::GuestMemory block;
    uint8_t *base = nullptr;
};
