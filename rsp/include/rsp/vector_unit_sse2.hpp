// The vector unit's element-wise instructions on SSE2, eight elements at once (included by
// vector_unit_impl.hpp). The 48-bit accumulator stays in its three 16-bit slices; additions
// carry from slice to slice.
#pragma once

namespace kiln::rsp {

namespace sse2 {

inline __m128i load(const RSP::r128& r) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(r.lane));
}

inline void store(RSP::r128& r, __m128i x) {
    _mm_store_si128(reinterpret_cast<__m128i*>(r.lane), x);
}

// A 48-bit value per lane.
struct Acc {
    __m128i high, middle, low;
};

inline Acc load_acc(const RSP& rsp) {
    return {load(rsp.acch), load(rsp.accm), load(rsp.accl)};
}

inline void store_acc(RSP& rsp, const Acc& acc) {
    store(rsp.acch, acc.high);
    store(rsp.accm, acc.middle);
    store(rsp.accl, acc.low);
}

// 0xFFFF where the lane is negative.
inline __m128i sign_mask(__m128i x) {
    return _mm_srai_epi16(x, 15);
}

// The 32-bit products of 16-bit lanes, sign-extended to 48 bits.
inline Acc product(__m128i low, __m128i high) {
    return {sign_mask(high), high, low};
}

inline Acc signed_product(__m128i s, __m128i t) {
    return product(_mm_mullo_epi16(s, t), _mm_mulhi_epi16(s, t));
}

// s signed times v unsigned: the signed high half plus s where v's top bit is set.
inline Acc mixed_product(__m128i s, __m128i v) {
    const __m128i high = _mm_add_epi16(_mm_mulhi_epi16(s, v), _mm_and_si128(s, sign_mask(v)));
    return product(_mm_mullo_epi16(s, v), high);
}

// x << 16 within 48 bits.
inline Acc shifted16(const Acc& x) {
    return {x.middle, x.low, _mm_setzero_si128()};
}

// 1 in the lanes where a + b carried out of 16 bits (sum = a + b).
inline __m128i carry(__m128i a, __m128i b, __m128i sum) {
    const __m128i out = _mm_or_si128(_mm_and_si128(a, b), _mm_andnot_si128(sum, _mm_or_si128(a, b)));
    return _mm_srli_epi16(out, 15);
}

inline Acc add(const Acc& a, const Acc& b) {
    const __m128i low = _mm_add_epi16(a.low, b.low);
    const __m128i carry_low = carry(a.low, b.low, low);
    const __m128i middle_sum = _mm_add_epi16(a.middle, b.middle);
    const __m128i carry_middle = carry(a.middle, b.middle, middle_sum);
    const __m128i middle = _mm_add_epi16(middle_sum, carry_low);
    // Adding the low carry wraps the middle slice only from 0xFFFF to 0.
    const __m128i carry_wrap = _mm_and_si128(carry_low, _mm_srli_epi16(_mm_cmpeq_epi16(middle, _mm_setzero_si128()), 15));
    const __m128i high = _mm_add_epi16(_mm_add_epi16(a.high, b.high), _mm_add_epi16(carry_middle, carry_wrap));
    return {high, middle, low};
}

// clamp(ACC >> 16): bits 47..16 saturated to 16 bits.
inline __m128i clamp_high32(const Acc& acc) {
    return _mm_packs_epi32(_mm_unpacklo_epi16(acc.middle, acc.high), _mm_unpackhi_epi16(acc.middle, acc.high));
}

// The low slice when ACC >> 16 fits 16 bits signed; otherwise 0 for a negative and 0xFFFF for a
// positive accumulator.
inline __m128i clamp_low(const Acc& acc) {
    const __m128i fits = _mm_cmpeq_epi16(acc.high, sign_mask(acc.middle));
    const __m128i outside = _mm_andnot_si128(sign_mask(acc.high), _mm_set1_epi16(-1));
    return _mm_or_si128(_mm_and_si128(fits, acc.low), _mm_andnot_si128(fits, outside));
}

// The 32-bit lanes of a 16-bit vector's low or high half, sign-extended.
inline __m128i widen_low(__m128i x) {
    return _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
}

inline __m128i widen_high(__m128i x) {
    return _mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16);
}

} // namespace sse2

// ---- Multiplies ---------------------------------------------------------------------------

inline void RSP::vmulf(r128& vd, const r128& vs, const r128& vt, int e) {
    const sse2::Acc p = sse2::signed_product(sse2::load(vs), sse2::load(vt(e)));
    const sse2::Acc round = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_set1_epi16(static_cast<short>(0x8000))};
    const sse2::Acc acc = sse2::add(sse2::add(p, p), round);
    sse2::store_acc(*this, acc);
    sse2::store(vd, sse2::clamp_high32(acc));
}

inline void RSP::vmacf(r128& vd, const r128& vs, const r128& vt, int e) {
    const sse2::Acc p = sse2::signed_product(sse2::load(vs), sse2::load(vt(e)));
    const sse2::Acc acc = sse2::add(sse2::add(sse2::load_acc(*this), p), p);
    sse2::store_acc(*this, acc);
    sse2::store(vd, sse2::clamp_high32(acc));
}

inline void RSP::vmudl(r128& vd, const r128& vs, const r128& vt, int e) {
    const __m128i low = _mm_mulhi_epu16(sse2::load(vs), sse2::load(vt(e)));
    sse2::store_acc(*this, {_mm_setzero_si128(), _mm_setzero_si128(), low});
    sse2::store(vd, low);
}

inline void RSP::vmudm(r128& vd, const r128& vs, const r128& vt, int e) {
    const sse2::Acc acc = sse2::mixed_product(sse2::load(vs), sse2::load(vt(e)));
    sse2::store_acc(*this, acc);
    sse2::store(vd, acc.middle);
}

inline void RSP::vmudn(r128& vd, const r128& vs, const r128& vt, int e) {
    const sse2::Acc acc = sse2::mixed_product(sse2::load(vt(e)), sse2::load(vs));
    sse2::store_acc(*this, acc);
    sse2::store(vd, acc.low);
}

inline void RSP::vmudh(r128& vd, const r128& vs, const r128& vt, int e) {
    const sse2::Acc acc = sse2::shifted16(sse2::signed_product(sse2::load(vs), sse2::load(vt(e))));
    sse2::store_acc(*this, acc);
    sse2::store(vd, sse2::clamp_high32(acc));
}

inline void RSP::vmadm(r128& vd, const r128& vs, const r128& vt, int e) {
    const sse2::Acc acc = sse2::add(sse2::load_acc(*this), sse2::mixed_product(sse2::load(vs), sse2::load(vt(e))));
    sse2::store_acc(*this, acc);
    sse2::store(vd, sse2::clamp_high32(acc));
}

inline void RSP::vmadn(r128& vd, const r128& vs, const r128& vt, int e) {
    const sse2::Acc acc = sse2::add(sse2::load_acc(*this), sse2::mixed_product(sse2::load(vt(e)), sse2::load(vs)));
    sse2::store_acc(*this, acc);
    sse2::store(vd, sse2::clamp_low(acc));
}

inline void RSP::vmadh(r128& vd, const r128& vs, const r128& vt, int e) {
    const sse2::Acc p = sse2::shifted16(sse2::signed_product(sse2::load(vs), sse2::load(vt(e))));
    const sse2::Acc acc = sse2::add(sse2::load_acc(*this), p);
    sse2::store_acc(*this, acc);
    sse2::store(vd, sse2::clamp_high32(acc));
}

// ---- Adds, logic, selects -------------------------------------------------------------------

// s + t + c (or s - t - c) in 32-bit lanes: the wrapped sum goes to the low slice, the clamped
// one to vd; VCO is cleared.
template <bool subtract>
inline void add_with_carry(RSP& rsp, RSP::r128& vd, const RSP::r128& vs, const RSP::r128& vt, int e) {
    const __m128i s = sse2::load(vs);
    const __m128i t = sse2::load(vt(e));
    const __m128i c = sse2::load(rsp.vco_c);
    const auto combine = [](__m128i a, __m128i b, __m128i carry) {
        // carry is 0 or -1 per lane: adding it subtracts 1, so the carry enters with the sign of b.
        return subtract ? _mm_add_epi32(_mm_sub_epi32(a, b), carry) : _mm_sub_epi32(_mm_add_epi32(a, b), carry);
    };
    const __m128i low = combine(sse2::widen_low(s), sse2::widen_low(t), sse2::widen_low(c));
    const __m128i high = combine(sse2::widen_high(s), sse2::widen_high(t), sse2::widen_high(c));
    const __m128i clamped = _mm_packs_epi32(low, high);
    // The wrapped 16-bit sums: the low halves of the 32-bit lanes.
    const __m128i wrapped = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(low, 16), 16),
                                            _mm_srai_epi32(_mm_slli_epi32(high, 16), 16));
    sse2::store(rsp.accl, wrapped);
    sse2::store(vd, clamped);
    rsp.vco_c = RSP::r128{};
    rsp.vco_ne = RSP::r128{};
}

inline void RSP::vadd(r128& vd, const r128& vs, const r128& vt, int e) {
    add_with_carry<false>(*this, vd, vs, vt, e);
}

inline void RSP::vsub(r128& vd, const r128& vs, const r128& vt, int e) {
    add_with_carry<true>(*this, vd, vs, vt, e);
}

inline void RSP::vaddc(r128& vd, const r128& vs, const r128& vt, int e) {
    const __m128i u = sse2::load(vs);
    const __m128i v = sse2::load(vt(e));
    const __m128i sum = _mm_add_epi16(u, v);
    const __m128i carried = _mm_or_si128(_mm_and_si128(u, v), _mm_andnot_si128(sum, _mm_or_si128(u, v)));
    sse2::store(vco_c, sse2::sign_mask(carried));
    vco_ne = r128{};
    sse2::store(accl, sum);
    sse2::store(vd, sum);
}

inline void RSP::vand(r128& vd, const r128& vs, const r128& vt, int e) {
    const __m128i result = _mm_and_si128(sse2::load(vs), sse2::load(vt(e)));
    sse2::store(accl, result);
    sse2::store(vd, result);
}

inline void RSP::vxor(r128& vd, const r128& vs, const r128& vt, int e) {
    const __m128i result = _mm_xor_si128(sse2::load(vs), sse2::load(vt(e)));
    sse2::store(accl, result);
    sse2::store(vd, result);
}

inline void RSP::vge(r128& vd, const r128& vs, const r128& vt, int e) {
    const __m128i s = sse2::load(vs);
    const __m128i t = sse2::load(vt(e));
    const __m128i carry_and_ne = _mm_and_si128(sse2::load(vco_c), sse2::load(vco_ne));
    const __m128i compare =
        _mm_or_si128(_mm_cmpgt_epi16(s, t), _mm_andnot_si128(carry_and_ne, _mm_cmpeq_epi16(s, t)));
    const __m128i result = _mm_or_si128(_mm_and_si128(compare, s), _mm_andnot_si128(compare, t));
    sse2::store(vcc_cmp, compare);
    vcc_clip = r128{};
    vco_c = r128{};
    vco_ne = r128{};
    sse2::store(accl, result);
    sse2::store(vd, result);
}

} // namespace kiln::rsp
