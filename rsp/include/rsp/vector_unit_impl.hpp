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

// ---- Multiplies ---------------------------------------------------------------------------

inline void RSP::vmulf(r128& vd, const r128& vs, const r128& vt, int e) {
    detail::each_lane(vd, vs, vt, e, [this](int i, int16_t s, int16_t t) {
        const int64_t acc = 2 * int64_t{s} * t + 0x8000;
        detail::acc_set(*this, i, acc);
        return detail::u16(detail::clamp16(detail::acc_high32(acc)));
    });
}

inline void RSP::vmacf(r128& vd, const r128& vs, const r128& vt, int e) {
    detail::each_lane(vd, vs, vt, e, [this](int i, int16_t s, int16_t t) {
        detail::acc_set(*this, i, detail::acc_get(*this, i) + 2 * int64_t{s} * t);
        return detail::u16(detail::clamp16(detail::acc_high32(detail::acc_get(*this, i))));
    });
}

inline void RSP::vmudl(r128& vd, const r128& vs, const r128& vt, int e) {
    detail::each_lane(vd, vs, vt, e, [this](int i, int16_t s, int16_t t) {
        const int64_t acc = (uint64_t{detail::u16(s)} * detail::u16(t)) >> 16;
        detail::acc_set(*this, i, acc);
        return static_cast<uint16_t>(acc);
    });
}

inline void RSP::vmudm(r128& vd, const r128& vs, const r128& vt, int e) {
    detail::each_lane(vd, vs, vt, e, [this](int i, int16_t s, int16_t t) {
        const int64_t acc = int64_t{s} * detail::u16(t);
        detail::acc_set(*this, i, acc);
        return static_cast<uint16_t>(acc >> 16);
    });
}

inline void RSP::vmudn(r128& vd, const r128& vs, const r128& vt, int e) {
    detail::each_lane(vd, vs, vt, e, [this](int i, int16_t s, int16_t t) {
        const int64_t acc = int64_t{detail::u16(s)} * t;
        detail::acc_set(*this, i, acc);
        return static_cast<uint16_t>(acc);
    });
}

inline void RSP::vmudh(r128& vd, const r128& vs, const r128& vt, int e) {
    detail::each_lane(vd, vs, vt, e, [this](int i, int16_t s, int16_t t) {
        const int64_t product = int64_t{s} * t;
        detail::acc_set(*this, i, product * 65536);
        return detail::u16(detail::clamp16(product));
    });
}

inline void RSP::vmadm(r128& vd, const r128& vs, const r128& vt, int e) {
    detail::each_lane(vd, vs, vt, e, [this](int i, int16_t s, int16_t t) {
        detail::acc_set(*this, i, detail::acc_get(*this, i) + int64_t{s} * detail::u16(t));
        return detail::u16(detail::clamp16(detail::acc_high32(detail::acc_get(*this, i))));
    });
}

inline void RSP::vmadn(r128& vd, const r128& vs, const r128& vt, int e) {
    detail::each_lane(vd, vs, vt, e, [this](int i, int16_t s, int16_t t) -> uint16_t {
        detail::acc_set(*this, i, detail::acc_get(*this, i) + int64_t{detail::u16(s)} * t);
        const int64_t acc = detail::acc_get(*this, i);
        const int64_t high = detail::acc_high32(acc);
        if (high < -32768 || high > 32767) {
            return acc < 0 ? 0x0000 : 0xFFFF;
        }
        return static_cast<uint16_t>(acc);
    });
}

inline void RSP::vmadh(r128& vd, const r128& vs, const r128& vt, int e) {
    detail::each_lane(vd, vs, vt, e, [this](int i, int16_t s, int16_t t) {
        detail::acc_set(*this, i, detail::acc_get(*this, i) + int64_t{s} * t * 65536);
        return detail::u16(detail::clamp16(detail::acc_high32(detail::acc_get(*this, i))));
    });
}

// ---- Adds, logic, selects -------------------------------------------------------------------

inline void RSP::vadd(r128& vd, const r128& vs, const r128& vt, int e) {
    detail::each_lane(vd, vs, vt, e, [this](int i, int16_t s, int16_t t) {
        const int32_t sum = int32_t{s} + t + (vco_c.lane[i] ? 1 : 0);
        accl.lane[i] = static_cast<uint16_t>(sum);
        return detail::u16(detail::clamp16(sum));
    });
    vco_c = r128{};
    vco_ne = r128{};
}

inline void RSP::vsub(r128& vd, const r128& vs, const r128& vt, int e) {
    detail::each_lane(vd, vs, vt, e, [this](int i, int16_t s, int16_t t) {
        const int32_t difference = int32_t{s} - t - (vco_c.lane[i] ? 1 : 0);
        accl.lane[i] = static_cast<uint16_t>(difference);
        return detail::u16(detail::clamp16(difference));
    });
    vco_c = r128{};
    vco_ne = r128{};
}

inline void RSP::vaddc(r128& vd, const r128& vs, const r128& vt, int e) {
    detail::each_lane(vd, vs, vt, e, [this](int i, int16_t s, int16_t t) {
        const uint32_t sum = uint32_t{detail::u16(s)} + detail::u16(t);
        accl.lane[i] = static_cast<uint16_t>(sum);
        vco_c.lane[i] = detail::mask_of(sum > 0xFFFF);
        vco_ne.lane[i] = 0;
        return static_cast<uint16_t>(sum);
    });
}

inline void RSP::vand(r128& vd, const r128& vs, const r128& vt, int e) {
    detail::each_lane(vd, vs, vt, e, [this](int i, int16_t s, int16_t t) {
        return accl.lane[i] = detail::u16(s) & detail::u16(t);
    });
}

inline void RSP::vxor(r128& vd, const r128& vs, const r128& vt, int e) {
    detail::each_lane(vd, vs, vt, e, [this](int i, int16_t s, int16_t t) {
        return accl.lane[i] = detail::u16(s) ^ detail::u16(t);
    });
}

inline void RSP::vge(r128& vd, const r128& vs, const r128& vt, int e) {
    detail::each_lane(vd, vs, vt, e, [this](int i, int16_t s, int16_t t) {
        const bool carry_and_ne = vco_c.lane[i] && vco_ne.lane[i];
        const bool compare = s > t || (s == t && !carry_and_ne);
        vcc_cmp.lane[i] = detail::mask_of(compare);
        vcc_clip.lane[i] = 0;
        return accl.lane[i] = detail::u16(compare ? s : t);
    });
    vco_c = r128{};
    vco_ne = r128{};
}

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
