// The RSP's vector unit as the native microcodes use it: 32 registers of eight 16-bit elements,
// the 48-bit accumulator in three slices, the flag registers, and the instructions the audio
// microcode executes, each with the exact arithmetic of the hardware.
//
// Element 0 of a register is its most significant host lane: register byte i in RSP order (element
// 0 is bytes 0 and 1, high byte first) lives at host byte 15 - i, so an aligned 16-byte load from
// the word-swapped DMEM is a reversal of its four 32-bit words.
//
// Element-wise arithmetic runs on SSE2 where the host has it; element selection uses SSSE3's byte
// shuffle. Defining SV_RSP_PORTABLE (or building for another architecture) selects the plain C++
// path, which gives the same results bit for bit.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "kiln/rsp.hpp"

#if !defined(SV_RSP_PORTABLE) && defined(__SSE2__)
#define SV_RSP_SSE2 1
#include <emmintrin.h>
#if defined(__SSSE3__)
#define SV_RSP_SSSE3 1
#include <tmmintrin.h>
#endif
#endif

namespace kiln::rsp {

// DMEM accessors in RSP terms; every address wraps at 4 KiB.
inline uint8_t& dmem_u8(uint32_t address) {
    return dmem[(address & 0xFFF) ^ 3];
}

inline uint16_t dmem_u16(uint32_t address) {
    return static_cast<uint16_t>((dmem_u8(address) << 8) | dmem_u8(address + 1));
}

inline void dmem_set_u16(uint32_t address, uint16_t value) {
    dmem_u8(address) = static_cast<uint8_t>(value >> 8);
    dmem_u8(address + 1) = static_cast<uint8_t>(value);
}

inline uint32_t dmem_u32(uint32_t address) {
    return (uint32_t{dmem_u16(address)} << 16) | dmem_u16(address + 2);
}

inline void dmem_set_u32(uint32_t address, uint32_t value) {
    dmem_set_u16(address, static_cast<uint16_t>(value >> 16));
    dmem_set_u16(address + 2, static_cast<uint16_t>(value));
}

struct RSP {
    struct r128 {
        // Host lanes: lane 7 - k holds element k.
        alignas(16) uint16_t lane[8];

        uint16_t element(int k) const { return lane[7 - k]; }
        void set_element(int k, uint16_t value) { lane[7 - k] = value; }
        // Register byte i in RSP order.
        uint8_t& byte(int i) { return reinterpret_cast<uint8_t*>(lane)[15 - (i & 15)]; }
        uint8_t byte(int i) const { return reinterpret_cast<const uint8_t*>(lane)[15 - (i & 15)]; }

        // The register as read through element selector e (0-15).
        r128 operator()(int e) const;
    };

    // Which accumulator slice VSAR reads.
    enum class Slice { high, middle, low };

    r128 vr[32];
    r128 acch, accm, accl;
    r128 vco_ne, vco_c, vcc_clip, vcc_cmp, vce;
    uint8_t reserved[16];

    // Multiplies. vs is the first source, vt the second, read through selector e.
    void vmulf(r128& vd, const r128& vs, const r128& vt, int e);
    void vmacf(r128& vd, const r128& vs, const r128& vt, int e);
    void vmudl(r128& vd, const r128& vs, const r128& vt, int e);
    void vmudm(r128& vd, const r128& vs, const r128& vt, int e);
    void vmudn(r128& vd, const r128& vs, const r128& vt, int e);
    void vmudh(r128& vd, const r128& vs, const r128& vt, int e);
    void vmadm(r128& vd, const r128& vs, const r128& vt, int e);
    void vmadn(r128& vd, const r128& vs, const r128& vt, int e);
    void vmadh(r128& vd, const r128& vs, const r128& vt, int e);

    // Adds, logic, selects and the clip test.
    void vadd(r128& vd, const r128& vs, const r128& vt, int e);
    void vsub(r128& vd, const r128& vs, const r128& vt, int e);
    void vaddc(r128& vd, const r128& vs, const r128& vt, int e);
    void vand(r128& vd, const r128& vs, const r128& vt, int e);
    void vxor(r128& vd, const r128& vs, const r128& vt, int e);
    void vge(r128& vd, const r128& vs, const r128& vt, int e);
    void vcl(r128& vd, const r128& vs, const r128& vt, int e);
    void vsar(r128& vd, Slice slice) const;

    // Loads and stores between DMEM and register bytes, at any alignment. e is the byte index
    // the instruction names.
    static void lqv(r128& vt, uint32_t address);
    static void sqv(const r128& vt, uint32_t address);
    static void lrv(r128& vt, uint32_t address);
    static void ldv(r128& vt, int e, uint32_t address) { load_bytes(vt, e, 8, address); }
    static void sdv(const r128& vt, int e, uint32_t address) { store_bytes(vt, e, 8, address); }
    static void slv(const r128& vt, int e, uint32_t address) { store_bytes(vt, e, 4, address); }
    static void lsv(r128& vt, int e, uint32_t address) { load_bytes(vt, e, 2, address); }
    static void ssv(const r128& vt, int e, uint32_t address) { store_bytes(vt, e, 2, address); }
    // Element k of vt = the low 16 bits of a scalar register.
    static void mtc2(r128& vt, int k, uint32_t value) { vt.set_element(k, static_cast<uint16_t>(value)); }

private:
    static void load_bytes(r128& vt, int e, int count, uint32_t address);
    static void store_bytes(const r128& vt, int e, int count, uint32_t address);
};

static_assert(sizeof(RSP::r128) == 16);
static_assert(sizeof(RSP) == 16 * 32 + 16 * 3 + 16 * 5 + 16);

} // namespace kiln::rsp

#include "rsp/vector_unit_impl.hpp"
