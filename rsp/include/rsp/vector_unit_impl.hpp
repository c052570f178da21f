// Inline definitions of the vector unit (included by vector_unit.hpp).
#pragma once

namespace kiln::rsp {

namespace detail {

using ShuffleTable = std::array<std::array<uint8_t, 16>, 16>;

// Element k of the result takes element source_element(e, k) of vt.
constexpr int source_element(int e, int k) {
    if (e < 2) {
        return k;
    }
    if (e < 4) {
        return (k & ~1) | (e & 1);
    }
    if (e < 8) {
        return (k & ~3) | (e & 3);
    }
    return e & 7;
}

// Byte masks in host lane order: host byte j of the result is host byte mask[j] of vt.
inline ShuffleTable build_shuffle_table() {
    ShuffleTable table{};
    for (int e = 0; e < 16; e++) {
        for (int lane = 0; lane < 8; lane++) {
            const int source_lane = 7 - source_element(e, 7 - lane);
            table[e][2 * lane] = static_cast<uint8_t>(2 * source_lane);
            table[e][2 * lane + 1] = static_cast<uint8_t>(2 * source_lane + 1);
        }
    }
    return table;
}

inline int16_t clamp16(int64_t x) {
    return static_cast<int16_t>(x < -32768 ? -32768 : (x > 32767 ? 32767 : x));
}

inline uint16_t mask_of(bool b) {
    return b ? 0xFFFF : 0;
}

} // namespace detail

// The element-selection masks, built once on first use.
inline const detail::ShuffleTable& shuffle() {
    static const detail::ShuffleTable table = detail::build_shuffle_table();
    return table;
}

inline RSP::r128 RSP::r128::operator()(int e) const {
    const auto& mask = shuffle()[e & 15];
    r128 out;
#if defined(SV_RSP_SSSE3)
    const __m128i m = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mask.data())),
                                    _mm_set1_epi8(static_cast<char>(0x8F)));
    _mm_store_si128(reinterpret_cast<__m128i*>(out.lane),
                    _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(lane)), m));
#else
    const auto* in = reinterpret_cast<const uint8_t*>(lane);
    auto* bytes = reinterpret_cast<uint8_t*>(out.lane);
    for (int j = 0; j < 16; j++) {
        const uint8_t m = mask[j] & 0x8F;
        bytes[j] = (m & 0x80) ? 0 : in[m & 15];
    }
#endif
    return out;
}

// ---- Accumulator access --------------------------------------------------------------------

namespace detail {

// The 48-bit accumulator of one host lane as a two's-complement value.
inline int64_t acc_get(const RSP& rsp, int i) {
    const uint64_t raw = (uint64_t{rsp.acch.lane[i]} << 32) | (uint64_t{rsp.accm.lane[i]} << 16) |
                         rsp.accl.lane[i];
    return static_cast<int64_t>(raw << 16) >> 16;
}

inline void acc_set(RSP& rsp, int i, int64_t value) {
    const auto raw = static_cast<uint64_t>(value);
    rsp.acch.lane[i] = static_cast<uint16_t>(raw >> 32);
    rsp.accm.lane[i] = static_cast<uint16_t>(raw >> 16);
    rsp.accl.lane[i] = static_cast<uint16_t>(raw);
}

// ACC >> 16 of a 48-bit accumulator: the signed 32-bit value of bits 47..16.
inline int64_t acc_high32(int64_t acc) {
    return acc >> 16;
}

// Runs op(i, s, t) for every host lane with s from vs and t from vt through selector e, and
// writes the eight results to vd (after reading every source, so vd may alias them).
template <typename Op>
inline void each_lane(RSP::r128& vd, const RSP::r128& vs, const RSP::r128& vt, int e, Op op) {
    const RSP::r128 t = vt(e);
    RSP::r128 out;
    for (int i = 0; i < 8; i++) {
        out.lane[i] = op(i, static_cast<int16_t>(vs.lane[i]), static_cast<int16_t>(t.lane[i]));
    }
    vd = out;
}

inline uint16_t u16(int16_t x) {
    return static_cast<uint16_t>(x);
}

} // namespace detail

} // namespace kiln::rsp

#if defined(SV_RSP_SSE2)
#include "rsp/vector_unit_sse2.hpp"
#else
#include "rsp/vector_unit_portable.hpp"
#endif

namespace kiln::rsp {

// ---- Clip test and accumulator read-out (the same on every host) -----------------------------

inline void RSP::vcl(r128& vd, const r128& vs, const r128& vt, int e) {
    detail::each_lane(vd, vs, vt, e, [this](int i, int16_t s, int16_t t) {
        const bool c = vco_c.lane[i] != 0;
        const bool n = vco_ne.lane[i] != 0;
        const uint32_t u = detail::u16(s);
        const uint32_t v = detail::u16(t);
        const uint16_t t_selected = c ? static_cast<uint16_t>(-v) : static_cast<uint16_t>(v);
        const uint16_t d = static_cast<uint16_t>(u - t_selected);
        const bool no_carry = u + v <= 0xFFFF;
        const bool le_eq = vce.lane[i] ? (d == 0 || no_carry) : (d == 0 && no_carry);
        const bool ge_eq = v <= u;
        const bool le = (c && !n) ? le_eq : vcc_cmp.lane[i] != 0;
        const bool ge = (c || n) ? vcc_clip.lane[i] != 0 : ge_eq;
        vcc_cmp.lane[i] = detail::mask_of(le);
        vcc_clip.lane[i] = detail::mask_of(ge);
        return accl.lane[i] = (c ? le : ge) ? t_selected : static_cast<uint16_t>(u);
    });
    vco_c = r128{};
    vco_ne = r128{};
    vce = r128{};
}

inline void RSP::vsar(r128& vd, Slice slice) const {
    vd = slice == Slice::high ? acch : (slice == Slice::middle ? accm : accl);
}

// ---- Loads and stores -----------------------------------------------------------------------

inline void RSP::load_bytes(r128& vt, int e, int count, uint32_t address) {
    for (int i = 0; i < count; i++) {
        vt.byte(e + i) = dmem_u8(address + i);
    }
}

inline void RSP::store_bytes(const r128& vt, int e, int count, uint32_t address) {
    for (int i = 0; i < count; i++) {
        dmem_u8(address + i) = vt.byte(e + i);
    }
}

inline void RSP::lqv(r128& vt, uint32_t address) {
    const uint32_t a = address & 0xFFF;
    if ((a & 15) == 0) {
        // A whole aligned block: the register's words are DMEM's in reverse order.
        uint32_t words[4];
        std::memcpy(words, dmem + a, 16);
        const uint32_t reversed[4] = {words[3], words[2], words[1], words[0]};
        std::memcpy(vt.lane, reversed, 16);
        return;
    }
    load_bytes(vt, 0, 16 - static_cast<int>(a & 15), a);
}

inline void RSP::sqv(const r128& vt, uint32_t address) {
    const uint32_t a = address & 0xFFF;
    if ((a & 15) == 0) {
        uint32_t words[4];
        std::memcpy(words, vt.lane, 16);
        const uint32_t reversed[4] = {words[3], words[2], words[1], words[0]};
        std::memcpy(dmem + a, reversed, 16);
        return;
    }
    store_bytes(vt, 0, 16 - static_cast<int>(a & 15), a);
}

inline void RSP::lrv(r128& vt, uint32_t address) {
    const int offset = static_cast<int>(address & 15);
    load_bytes(vt, 16 - offset, offset, address & ~15u);
}

} // namespace kiln::rsp
