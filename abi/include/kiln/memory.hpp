// Guest memory: how guest addresses map onto the host block and in which byte order.
//
// Guest KSEG0 address A lives at rdram + (A - 0x80000000). Guest words are stored in host byte
// order, one host u32 per aligned guest word, so a guest byte at A is host byte (A ^ 3) and a
// guest halfword at A is the host u16 at (A ^ 2). A doubleword is the high word at A and the
// low word at A + 4.
#pragma once

#include <cstdint>

namespace kiln {

inline constexpr uint32_t kseg0_base = 0x80000000u;
// Host address space reserved for guest memory: every 32-bit offset stays inside it.
inline constexpr uint64_t rdram_reserved_size = 0x100000000ull;
// The part of the reservation that is readable and writable.
inline constexpr uint32_t rdram_usable_size = 0x20000000u;

// Host offset of a guest address (a 32-bit guest address or a sign-extended register value).
constexpr uint32_t guest_offset(uint64_t address) {
    return static_cast<uint32_t>(address) - kseg0_base;
}

inline uint32_t& guest_u32(uint8_t* rdram, uint64_t address) {
    return *reinterpret_cast<uint32_t*>(rdram + guest_offset(address));
}

inline int32_t& guest_s32(uint8_t* rdram, uint64_t address) {
    return *reinterpret_cast<int32_t*>(rdram + guest_offset(address));
}

inline uint16_t& guest_u16(uint8_t* rdram, uint64_t address) {
    return *reinterpret_cast<uint16_t*>(rdram + guest_offset(address ^ 2));
}

inline uint8_t& guest_u8(uint8_t* rdram, uint64_t address) {
    return rdram[guest_offset(address ^ 3)];
}

// Host pointer to the guest word at an aligned address.
template <typename T>
T* guest_ptr(uint8_t* rdram, uint64_t address) {
    return reinterpret_cast<T*>(rdram + guest_offset(address));
}

// Copies big-endian bytes (ROM, save data) into guest memory and back, one byte at a time.
inline void copy_to_guest(uint8_t* rdram, uint32_t address, const uint8_t* src, uint32_t size) {
    for (uint32_t i = 0; i < size; i++) {
        guest_u8(rdram, address + i) = src[i];
    }
}

inline void copy_from_guest(uint8_t* rdram, uint32_t address, uint8_t* dst, uint32_t size) {
    for (uint32_t i = 0; i < size; i++) {
        dst[i] = guest_u8(rdram, address + i);
    }
}

} // namespace kiln
