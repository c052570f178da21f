// The vector unit's element-wise instructions in plain C++, one element at a time (included by
// vector_unit_impl.hpp).
#pragma once

namespace kiln::rsp {

// ---- Multiplies ---------------------------------------------------------------------------

inline void RSP::vmulf(r128& vd, const r128& vs, const r128& vt, int e) {
    // Twice the product puts a 1.15 by 1.15 fraction in the upper slices, and 0x8000 rounds it to
    // nearest. With s = t = -32768 the accumulator is 0x80008000, whose upper part, 32768, clamps
    // to 32767.
    detail::each_lane(vd, vs, vt, e, [this](int i, int16_t s, int16_t t) {
        const int64_t acc = 2 * int64_t{s} * t + 0x8000;
        detail::acc_set(*this, i, acc);
        return detail::u16(detail::clamp16(detail::acc_high32(acc)));
    });
}

inline void RSP::vmacf(r128& vd, const r128& vs, const r128& vt, int e) {
    detail::each_lane(vd, vs, vt, e, [this](int i, int16_t s, int16_t t) {
        // No rounding term is added here: a sum opened by vmulf already holds it, and a second
        // would bias the result.
        detail::acc_set(*this, i, detail::acc_get(*this, i) + 2 * int64_t{s} * t);
        // Reading the accumulator back wraps the sum to 48 bits before the clamp sees it.
        return detail::u16(detail::clamp16(detail::acc_high32(detail::acc_get(*this, i))));
    });
}

// Both sources are unsigned and only the product's upper half is kept, in the low slice: 0xFFFF
// times 0xFFFF gives 0xFFFE.
inline void RSP::vmudl(r128& vd, const r128& vs, const r128& vt, int e) {
    detail::each_lane(vd, vs, vt, e, [this](int i, int16_t s, int16_t t) {
        const int64_t acc = (uint64_t{detail::u16(s)} * detail::u16(t)) >> 16;
        detail::acc_set(*this, i, acc);
        return static_cast<uint16_t>(acc);
    });
}

// Signed vs times unsigned vt. The result is the middle slice and needs no clamp, since even
// -32768 times 65535 shifts down to -32768.
inline void RSP::vmudm(r128& vd, const r128& vs, const r128& vt, int e) {
    detail::each_lane(vd, vs, vt, e, [this](int i, int16_t s, int16_t t) {
        const int64_t acc = int64_t{s} * detail::u16(t);
        detail::acc_set(*this, i, acc);
        return static_cast<uint16_t>(acc >> 16);
    });
}

// The mirror of vmudm: vs is unsigned, vt signed, and vd gets the low slice.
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
        // The product sits 16 bits up, leaving the low slice 0, so later vmadn or vmadm terms add
        // below it. For 300 times 200 the accumulator keeps 60000 while vd clamps to 32767.
        detail::acc_set(*this, i, product * 65536);
        return detail::u16(detail::clamp16(product));
    });
}

// Unlike vmudm this clamps, because the accumulated sum can outgrow 16 bits.
inline void RSP::vmadm(r128& vd, const r128& vs, const r128& vt, int e) {
    detail::each_lane(vd, vs, vt, e, [this](int i, int16_t s, int16_t t) {
        detail::acc_set(*this, i, detail::acc_get(*this, i) + int64_t{s} * detail::u16(t));
        return detail::u16(detail::clamp16(detail::acc_high32(detail::acc_get(*this, i))));
    });
}

inline void RSP::vmadn(r128& vd, const r128& vs, const r128& vt, int e) {
    // The explicit return type is required: the returns below have types int and uint16_t, which
    // deduction would reject.
    detail::each_lane(vd, vs, vt, e, [this](int i, int16_t s, int16_t t) -> uint16_t {
        detail::acc_set(*this, i, detail::acc_get(*this, i) + int64_t{detail::u16(s)} * t);
        const int64_t acc = detail::acc_get(*this, i);
        const int64_t high = detail::acc_high32(acc);
        // The low slice is only meaningful while the upper 32 bits fit a signed 16-bit value. An
        // upper part of 40000 gives 0xFFFF, one of -40000 gives 0.
        if (high < -32768 || high > 32767) {
            return acc < 0 ? 0x0000 : 0xFFFF;
        }
        return static_cast<uint16_t>(acc);
    });
}

// Adds at integer weight. After a vmudn on the low halves, as in predict, this completes a 32-bit
// by 16-bit product.
inline void RSP::vmadh(r128& vd, const r128& vs, const r128& vt, int e) {
    detail::each_lane(vd, vs, vt, e, [this](int i, int16_t s, int16_t t) {
        detail::acc_set(*this, i, detail::acc_get(*this, i) + int64_t{s} * t * 65536);
        return detail::u16(detail::clamp16(detail::acc_high32(detail::acc_get(*this, i))));
    });
}

// ---- Adds, logic, selects -------------------------------------------------------------------

inline void RSP::vadd(r128& vd, const r128& vs, const r128& vt, int e) {
    detail::each_lane(vd, vs, vt, e, [this](int i, int16_t s, int16_t t) {
        // The carry comes from a preceding vaddc. 30000 + 10000 leaves the wrapped 0x9C40 in accl
        // but 32767 in vd.
        const int32_t sum = int32_t{s} + t + (vco_c.lane[i] ? 1 : 0);
        accl.lane[i] = static_cast<uint16_t>(sum);
        return detail::u16(detail::clamp16(sum));
    });
    // Cleared only after all lanes have read it, so a carry is used once and cannot leak into the
    // next add.
    vco_c = r128{};
    vco_ne = r128{};
}

inline void RSP::vsub(r128& vd, const r128& vs, const r128& vt, int e) {
    detail::each_lane(vd, vs, vt, e, [this](int i, int16_t s, int16_t t) {
        // Here a set vco_c lane acts as a borrow.
        const int32_t difference = int32_t{s} - t - (vco_c.lane[i] ? 1 : 0);
        accl.lane[i] = static_cast<uint16_t>(difference);
        return detail::u16(detail::clamp16(difference));
    });
    vco_c = r128{};
    vco_ne = r128{};
}

// Adds the low halves of 32-bit values without clamping and leaves the carry for vadd, as
// envelope_step does. 0xFFFF + 1 gives 0 with the lane's vco_c set.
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
        // Only the low slice changes; the high and middle slices keep their earlier values.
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
        // A signed maximum. On a tie the value is the same either way, but the flags decide what
        // vcc_cmp records.
        const bool compare = s > t || (s == t && !carry_and_ne);
        vcc_cmp.lane[i] = detail::mask_of(compare);
        vcc_clip.lane[i] = 0;
        return accl.lane[i] = detail::u16(compare ? s : t);
    });
    vco_c = r128{};
    vco_ne = r128{};
}

} // namespace kiln::rsp
