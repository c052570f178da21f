// A direct encoder for the x86-64 instruction forms that make up most of the generated code:
// moves between general registers, memory and immediates, movsxd, lea, the scalar float moves,
// the common integer and float operations, and jumps and calls. It writes
// the bytes that asmjit's assembler writes for the same operands (the emitter's tests compare the
// two over every register and displacement class), at a fraction of the generic encoder's cost.
#pragma once

#include <asmjit/x86.h>

#include <climits>
#include <cstddef>
#include <cstdint>

namespace Crucible::live {

namespace x64_encoding {

using namespace asmjit;

// The most bytes that one encoded form takes.
inline constexpr size_t max_length = 12;

// The operands' kinds are told by their whole signatures (the kind, register type and size of a
// register; the kind, base, index, address type, segment and home flag of a memory operand), a
// compare each instead of a test of every field.
using Signature = OperandSignature;
inline constexpr uint32_t gpq_signature = x86::Gpq::kSignature;
inline constexpr uint32_t gpd_signature = x86::Gpd::kSignature;
inline constexpr uint32_t xmm_signature = x86::Xmm::kSignature;

[[gnu::always_inline]] inline bool is_gp(const Operand_& o, uint32_t& size) {
    uint32_t signature = o.signature().bits();
    if (signature == gpq_signature) {
        size = 8;
    } else if (signature == gpd_signature) {
        size = 4;
    } else {
        return false;
    }
    return o.as<BaseReg>().id() < 16;
}

[[gnu::always_inline]] inline bool is_xmm(const Operand_& o) {
    return o.signature().bits() == xmm_signature && o.as<BaseReg>().id() < 16;
}

// [base + index << shift + disp32] with 64-bit general registers, no segment and no label.
inline constexpr uint32_t mem_form_mask = Signature::kOpTypeMask | Signature::kMemBaseTypeMask |
                                          Signature::kMemIndexTypeMask | Signature::kMemRegHomeFlag |
                                          x86::Mem::kSignatureMemAddrTypeMask | x86::Mem::kSignatureMemSegmentMask;
inline constexpr uint32_t mem_base_signature =
    (Signature::fromOpType(OperandType::kMem) | Signature::fromMemBaseType(RegType::kX86_Gpq)).bits();
inline constexpr uint32_t mem_base_index_signature =
    mem_base_signature | Signature::fromMemIndexType(RegType::kX86_Gpq).bits();

[[gnu::always_inline]] inline bool is_plain_mem(const Operand_& o) {
    uint32_t form = o.signature().bits() & mem_form_mask;
    const x86::Mem& m = o.as<x86::Mem>();
    if (form == mem_base_signature) {
        return m.baseId() < 16;
    }
    return form == mem_base_index_signature && m.baseId() < 16 && m.indexId() < 16 && m.indexId() != 4;
}

// The low `bytes` bytes of `value`, least significant first (an immediate or a displacement).
[[gnu::always_inline]] inline uint8_t* put_le(uint8_t* p, uint64_t value, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; i++) {
        *p++ = static_cast<uint8_t>(value >> (8 * i));
    }
    return p;
}

[[gnu::always_inline]] inline uint8_t* put_rex(uint8_t* p, bool w, uint32_t reg, uint32_t index, uint32_t base) {
    uint8_t rex = static_cast<uint8_t>((w ? 8 : 0) | (reg >> 3 & 1) << 2 | (index >> 3 & 1) << 1 | (base >> 3 & 1));
    if (rex != 0) {
        *p++ = static_cast<uint8_t>(0x40 | rex);
    }
    return p;
}

[[gnu::always_inline]] inline uint8_t* put_rex_mem(uint8_t* p, bool w, uint32_t reg, const x86::Mem& m) {
    return put_rex(p, w, reg, m.hasIndex() ? m.indexId() : 0, m.baseId());
}

// ModRM, SIB and displacement of a memory operand.
inline uint8_t* put_mem(uint8_t* p, uint32_t reg, const x86::Mem& m) {
    uint32_t base = m.baseId() & 7;
    int32_t disp = m.offsetLo32();
    uint32_t mod = disp == 0 && base != 5 ? 0 : disp >= -128 && disp <= 127 ? 1 : 2;
    if (m.hasIndex()) {
        *p++ = static_cast<uint8_t>(mod << 6 | (reg & 7) << 3 | 4);
        *p++ = static_cast<uint8_t>(m.shift() << 6 | (m.indexId() & 7) << 3 | base);
    } else if (base == 4) {
        *p++ = static_cast<uint8_t>(mod << 6 | (reg & 7) << 3 | 4);
        *p++ = 0x24;
    } else {
        *p++ = static_cast<uint8_t>(mod << 6 | (reg & 7) << 3 | base);
    }
    if (mod == 1) {
        *p++ = static_cast<uint8_t>(disp);
    } else if (mod == 2) {
        p = put_le(p, static_cast<uint32_t>(disp), 4);
    }
    return p;
}

[[gnu::always_inline]] inline uint8_t* put_modrm_regs(uint8_t* p, uint32_t reg, uint32_t rm) {
    *p++ = static_cast<uint8_t>(0xC0 | (reg & 7) << 3 | (rm & 7));
    return p;
}

// A register and a memory operand whose size, when it has one, matches.
[[gnu::always_inline]] inline bool fits(const Operand_& mem, uint32_t size) {
    uint32_t mem_size = mem.as<x86::Mem>().size();
    return mem_size == 0 || mem_size == size;
}

// A byte or 16-bit general register.
[[gnu::always_inline]] inline bool is_narrow_reg(const Operand_& o) {
    return o.isReg() && (o.as<BaseReg>().type() == RegType::kX86_GpbLo || o.as<BaseReg>().type() == RegType::kX86_Gpw) &&
           o.as<BaseReg>().id() < 16;
}

// mov to memory of a byte or 16-bit register, or of an immediate that fits the memory's size
// (of 1, 2, 4 or 8 bytes; 8 takes a sign-extended 32-bit immediate).
[[gnu::noinline]] inline size_t encode_narrow_store(const Operand_& o0, const Operand_& o1, uint8_t* out) {
    uint8_t* p = out;
    const x86::Mem& m = o0.as<x86::Mem>();
    uint32_t size = m.size();
    if (o1.isReg()) {
        const BaseReg& reg = o1.as<BaseReg>();
        bool byte = reg.type() == RegType::kX86_GpbLo;
        if (size != 0 && size != (byte ? 1u : 2u)) {
            return 0;
        }
        uint32_t src = reg.id();
        if (!byte) {
            *p++ = 0x66;
        }
        uint8_t rex = static_cast<uint8_t>((src >> 3 & 1) << 2 | ((m.hasIndex() ? m.indexId() : 0) >> 3 & 1) << 1 |
                                           (m.baseId() >> 3 & 1));
        if (rex != 0 || (byte && src >= 4)) {
            *p++ = static_cast<uint8_t>(0x40 | rex);
        }
        *p++ = byte ? 0x88 : 0x89;
        p = put_mem(p, src, m);
        return static_cast<size_t>(p - out);
    }
    int64_t value = o1.as<Imm>().value();
    int64_t low = 0, high = 0;
    switch (size) {
    case 1: low = INT8_MIN, high = UINT8_MAX; break;
    case 2: low = INT16_MIN, high = UINT16_MAX; break;
    case 4: low = INT32_MIN, high = UINT32_MAX; break;
    case 8: low = INT32_MIN, high = INT32_MAX; break;
    default: return 0;
    }
    if (value < low || value > high) {
        return 0;
    }
    if (size == 2) {
        *p++ = 0x66;
    }
    p = put_rex_mem(p, size == 8, 0, m);
    *p++ = size == 1 ? 0xC6 : 0xC7;
    p = put_mem(p, 0, m);
    p = put_le(p, static_cast<uint64_t>(value), size == 8 ? 4 : size);
    return static_cast<size_t>(p - out);
}

// Each form writes one instruction to `out` (max_length bytes at least) and returns its length;
// 0 when the operands have another form, which asmjit's assembler then takes.

// mov of an immediate into a 32- or 64-bit register: a 32-bit register takes any value that fits
// 32 bits, signed or not (b8+r); a 64-bit one a sign-extended 32-bit immediate (c7 /0) where the
// value fits, else the whole 64 bits (REX.W b8+r).
[[gnu::noinline]] inline size_t encode_mov_immediate(uint32_t size, uint32_t dst, int64_t value, uint8_t* out) {
    uint8_t* p = out;
    uint32_t length = 4;
    if (size == 4) {
        if (value < INT32_MIN || value > UINT32_MAX) {
            return 0;
        }
        p = put_rex(p, false, 0, 0, dst);
        *p++ = static_cast<uint8_t>(0xB8 | (dst & 7));
    } else if (value >= INT32_MIN && value <= INT32_MAX) {
        p = put_rex(p, true, 0, 0, dst);
        *p++ = 0xC7;
        p = put_modrm_regs(p, 0, dst);
    } else {
        p = put_rex(p, true, 0, 0, dst);
        *p++ = static_cast<uint8_t>(0xB8 | (dst & 7));
        length = 8;
    }
    p = put_le(p, static_cast<uint64_t>(value), length);
    return static_cast<size_t>(p - out);
}

inline size_t encode_mov(const Operand_& o0, const Operand_& o1, uint8_t* out) {
    uint8_t* p = out;
    uint32_t size0 = 0, size1 = 0;
    if (is_gp(o0, size0)) {
        uint32_t dst = o0.as<BaseReg>().id();
        if (is_gp(o1, size1)) {
            if (size0 != size1) {
                return 0;
            }
            uint32_t src = o1.as<BaseReg>().id();
            p = put_rex(p, size0 == 8, src, 0, dst);
            *p++ = 0x89;
            p = put_modrm_regs(p, src, dst);
            return static_cast<size_t>(p - out);
        }
        if (is_plain_mem(o1) && fits(o1, size0)) {
            const x86::Mem& m = o1.as<x86::Mem>();
            p = put_rex_mem(p, size0 == 8, dst, m);
            *p++ = 0x8B;
            p = put_mem(p, dst, m);
            return static_cast<size_t>(p - out);
        }
        if (o1.isImm()) {
            return encode_mov_immediate(size0, dst, o1.as<Imm>().value(), out);
        }
        return 0;
    }
    if (is_plain_mem(o0) && is_gp(o1, size1) && fits(o0, size1)) {
        const x86::Mem& m = o0.as<x86::Mem>();
        uint32_t src = o1.as<BaseReg>().id();
        p = put_rex_mem(p, size1 == 8, src, m);
        *p++ = 0x89;
        p = put_mem(p, src, m);
        return static_cast<size_t>(p - out);
    }
    if (is_plain_mem(o0) && (o1.isImm() || is_narrow_reg(o1))) {
        return encode_narrow_store(o0, o1, out);
    }
    return 0;
}

inline size_t encode_movsxd(const Operand_& o0, const Operand_& o1, uint8_t* out) {
    uint8_t* p = out;
    uint32_t size0 = 0, size1 = 0;
    if (!is_gp(o0, size0) || size0 != 8) {
        return 0;
    }
    uint32_t dst = o0.as<BaseReg>().id();
    if (is_gp(o1, size1) && size1 == 4) {
        uint32_t src = o1.as<BaseReg>().id();
        p = put_rex(p, true, dst, 0, src);
        *p++ = 0x63;
        p = put_modrm_regs(p, dst, src);
        return static_cast<size_t>(p - out);
    }
    if (is_plain_mem(o1) && fits(o1, 4)) {
        const x86::Mem& m = o1.as<x86::Mem>();
        p = put_rex_mem(p, true, dst, m);
        *p++ = 0x63;
        p = put_mem(p, dst, m);
        return static_cast<size_t>(p - out);
    }
    return 0;
}

inline size_t encode_lea(const Operand_& o0, const Operand_& o1, uint8_t* out) {
    uint8_t* p = out;
    uint32_t size0 = 0;
    if (!is_gp(o0, size0) || !is_plain_mem(o1)) {
        return 0;
    }
    const x86::Mem& m = o1.as<x86::Mem>();
    uint32_t dst = o0.as<BaseReg>().id();
    p = put_rex_mem(p, size0 == 8, dst, m);
    *p++ = 0x8D;
    p = put_mem(p, dst, m);
    return static_cast<size_t>(p - out);
}

// movss (`dbl` false) and movsd between an xmm register and memory.
inline size_t encode_scalar_move(bool dbl, const Operand_& o0, const Operand_& o1, uint8_t* out) {
    uint8_t* p = out;
    uint8_t prefix = dbl ? 0xF2 : 0xF3;
    uint32_t size = dbl ? 8 : 4;
    if (is_xmm(o0) && is_plain_mem(o1) && fits(o1, size)) {
        const x86::Mem& m = o1.as<x86::Mem>();
        uint32_t reg = o0.as<BaseReg>().id();
        *p++ = prefix;
        p = put_rex_mem(p, false, reg, m);
        *p++ = 0x0F;
        *p++ = 0x10;
        p = put_mem(p, reg, m);
        return static_cast<size_t>(p - out);
    }
    if (is_plain_mem(o0) && is_xmm(o1) && fits(o0, size)) {
        const x86::Mem& m = o0.as<x86::Mem>();
        uint32_t reg = o1.as<BaseReg>().id();
        *p++ = prefix;
        p = put_rex_mem(p, false, reg, m);
        *p++ = 0x0F;
        *p++ = 0x11;
        p = put_mem(p, reg, m);
        return static_cast<size_t>(p - out);
    }
    return 0;
}

inline size_t encode_movaps(const Operand_& o0, const Operand_& o1, uint8_t* out) {
    uint8_t* p = out;
    if (!is_xmm(o0) || !is_xmm(o1)) {
        return 0;
    }
    uint32_t dst = o0.as<BaseReg>().id(), src = o1.as<BaseReg>().id();
    p = put_rex(p, false, dst, 0, src);
    *p++ = 0x0F;
    *p++ = 0x28;
    p = put_modrm_regs(p, dst, src);
    return static_cast<size_t>(p - out);
}

// The two-operand integer operations add, or, and, sub, xor and cmp, by their number in the
// 0x80-0x83 group (also their opcode's bits 3-5), and imul: a general register with another of
// its size, memory or (but imul) an immediate that fits 32 bits.
inline size_t encode_arithmetic(InstId id, const Operand_& o0, const Operand_& o1, uint8_t* out) {
    uint32_t group = 0;
    switch (id) {
    case x86::Inst::kIdAdd: group = 0; break;
    case x86::Inst::kIdOr: group = 1; break;
    case x86::Inst::kIdAnd: group = 4; break;
    case x86::Inst::kIdSub: group = 5; break;
    case x86::Inst::kIdXor: group = 6; break;
    case x86::Inst::kIdCmp: group = 7; break;
    case x86::Inst::kIdImul: group = 8; break;
    default: return 0;
    }
    uint8_t* p = out;
    uint32_t size0 = 0, size1 = 0;
    if (!is_gp(o0, size0)) {
        return 0;
    }
    bool w = size0 == 8;
    uint32_t dst = o0.as<BaseReg>().id();
    if (is_gp(o1, size1)) {
        if (size0 != size1) {
            return 0;
        }
        uint32_t src = o1.as<BaseReg>().id();
        if (group == 8) {
            p = put_rex(p, w, dst, 0, src);
            *p++ = 0x0F;
            *p++ = 0xAF;
            p = put_modrm_regs(p, dst, src);
        } else {
            p = put_rex(p, w, src, 0, dst);
            *p++ = static_cast<uint8_t>(group << 3 | 0x01);
            p = put_modrm_regs(p, src, dst);
        }
        return static_cast<size_t>(p - out);
    }
    if (is_plain_mem(o1) && fits(o1, size0)) {
        const x86::Mem& m = o1.as<x86::Mem>();
        p = put_rex_mem(p, w, dst, m);
        if (group == 8) {
            *p++ = 0x0F;
            *p++ = 0xAF;
        } else {
            *p++ = static_cast<uint8_t>(group << 3 | 0x03);
        }
        p = put_mem(p, dst, m);
        return static_cast<size_t>(p - out);
    }
    if (o1.isImm() && group != 8) {
        int64_t value = o1.as<Imm>().value();
        if (value < INT32_MIN || value > INT32_MAX) {
            return 0;
        }
        p = put_rex(p, w, 0, 0, dst);
        if (value >= -128 && value <= 127) {
            *p++ = 0x83;
            p = put_modrm_regs(p, group, dst);
            *p++ = static_cast<uint8_t>(value);
        } else {
            if (dst == 0) {
                *p++ = static_cast<uint8_t>(group << 3 | 0x05);
            } else {
                *p++ = 0x81;
                p = put_modrm_regs(p, group, dst);
            }
            p = put_le(p, static_cast<uint64_t>(value), 4);
        }
        return static_cast<size_t>(p - out);
    }
    return 0;
}

// push and pop of a 64-bit general register.
[[gnu::noinline]] inline size_t encode_push_pop(bool push, const Operand_& o0, const Operand_& o1, uint8_t* out) {
    uint8_t* p = out;
    uint32_t size = 0;
    if (!is_gp(o0, size) || size != 8 || !o1.isNone()) {
        return 0;
    }
    uint32_t reg = o0.as<BaseReg>().id();
    p = put_rex(p, false, 0, 0, reg);
    *p++ = static_cast<uint8_t>((push ? 0x50 : 0x58) | (reg & 7));
    return static_cast<size_t>(p - out);
}

// A low byte register (al ... r15b): spl, bpl, sil and dil need a REX prefix of their own.
inline bool is_byte_reg(const Operand_& o) {
    return o.isReg() && o.as<BaseReg>().type() == RegType::kX86_GpbLo && o.as<BaseReg>().id() < 16;
}

inline bool is_word_reg(const Operand_& o) {
    return o.isReg() && o.as<BaseReg>().type() == RegType::kX86_Gpw && o.as<BaseReg>().id() < 16;
}

inline uint8_t* put_rex_byte(uint8_t* p, bool w, uint32_t reg, uint32_t index, uint32_t base, bool byte_reg) {
    uint8_t rex = static_cast<uint8_t>((w ? 8 : 0) | (reg >> 3 & 1) << 2 | (index >> 3 & 1) << 1 | (base >> 3 & 1));
    if (rex != 0 || byte_reg) {
        *p++ = static_cast<uint8_t>(0x40 | rex);
    }
    return p;
}

// movzx and movsx of a byte or 16-bit register or memory operand (of that size) into a 32- or
// 64-bit register.
[[gnu::noinline]] inline size_t encode_extend(bool sign, const Operand_& o0, const Operand_& o1, uint8_t* out) {
    uint8_t* p = out;
    uint32_t size0 = 0;
    if (!is_gp(o0, size0)) {
        return 0;
    }
    uint32_t dst = o0.as<BaseReg>().id();
    bool w = size0 == 8;
    uint8_t opcode = sign ? 0xBE : 0xB6;
    if (is_byte_reg(o1) || is_word_reg(o1)) {
        uint32_t src = o1.as<BaseReg>().id();
        bool byte = is_byte_reg(o1);
        p = put_rex_byte(p, w, dst, 0, src, byte && src >= 4);
        *p++ = 0x0F;
        *p++ = static_cast<uint8_t>(byte ? opcode : opcode + 1);
        p = put_modrm_regs(p, dst, src);
        return static_cast<size_t>(p - out);
    }
    if (is_plain_mem(o1)) {
        const x86::Mem& m = o1.as<x86::Mem>();
        if (m.size() != 1 && m.size() != 2) {
            return 0;
        }
        p = put_rex_mem(p, w, dst, m);
        *p++ = 0x0F;
        *p++ = static_cast<uint8_t>(m.size() == 1 ? opcode : opcode + 1);
        p = put_mem(p, dst, m);
        return static_cast<size_t>(p - out);
    }
    return 0;
}

// setcc of a byte register.
[[gnu::noinline]] inline size_t encode_setcc(InstId id, const Operand_& o0, const Operand_& o1, uint8_t* out) {
    if (!is_byte_reg(o0) || !o1.isNone()) {
        return 0;
    }
    for (uint32_t cc = 0; cc < 16; cc++) {
        if (x86::Inst::setccFromCond(static_cast<x86::CondCode>(cc)) == id) {
            uint8_t* p = out;
            uint32_t reg = o0.as<BaseReg>().id();
            p = put_rex_byte(p, false, 0, 0, reg, reg >= 4);
            *p++ = 0x0F;
            *p++ = static_cast<uint8_t>(0x90 | cc);
            p = put_modrm_regs(p, 0, reg);
            return static_cast<size_t>(p - out);
        }
    }
    return 0;
}

// shl, shr and sar of a 32- or 64-bit register by an immediate.
[[gnu::noinline]] inline size_t encode_shift(uint32_t group, const Operand_& o0, const Operand_& o1, uint8_t* out) {
    uint32_t size = 0;
    if (!is_gp(o0, size) || !o1.isImm()) {
        return 0;
    }
    int64_t value = o1.as<Imm>().value();
    if (value < 0 || value > 255) {
        return 0;
    }
    uint8_t* p = out;
    uint32_t reg = o0.as<BaseReg>().id();
    p = put_rex(p, size == 8, 0, 0, reg);
    if (value == 1) {
        *p++ = 0xD1;
        p = put_modrm_regs(p, group, reg);
    } else {
        *p++ = 0xC1;
        p = put_modrm_regs(p, group, reg);
        *p++ = static_cast<uint8_t>(value);
    }
    return static_cast<size_t>(p - out);
}

// movd between an xmm register and a 32-bit general register.
[[gnu::noinline]] inline size_t encode_movd(const Operand_& o0, const Operand_& o1, uint8_t* out) {
    uint32_t size = 0;
    uint8_t* p = out;
    if (is_xmm(o0) && is_gp(o1, size) && size == 4) {
        uint32_t xmm = o0.as<BaseReg>().id(), gp = o1.as<BaseReg>().id();
        *p++ = 0x66;
        p = put_rex(p, false, xmm, 0, gp);
        *p++ = 0x0F;
        *p++ = 0x6E;
        p = put_modrm_regs(p, xmm, gp);
        return static_cast<size_t>(p - out);
    }
    if (is_gp(o0, size) && size == 4 && is_xmm(o1)) {
        uint32_t gp = o0.as<BaseReg>().id(), xmm = o1.as<BaseReg>().id();
        *p++ = 0x66;
        p = put_rex(p, false, xmm, 0, gp);
        *p++ = 0x0F;
        *p++ = 0x7E;
        p = put_modrm_regs(p, xmm, gp);
        return static_cast<size_t>(p - out);
    }
    return 0;
}

// The scalar float operations add, mul, sub and div (`opcode` 0x58, 0x59, 0x5C, 0x5E) of an xmm
// register with another or with memory of the scalar's size.
[[gnu::noinline]] inline size_t encode_scalar_arithmetic(bool dbl, uint8_t opcode, const Operand_& o0, const Operand_& o1,
                                       uint8_t* out) {
    if (!is_xmm(o0)) {
        return 0;
    }
    uint8_t* p = out;
    uint32_t dst = o0.as<BaseReg>().id();
    if (is_xmm(o1)) {
        uint32_t src = o1.as<BaseReg>().id();
        *p++ = dbl ? 0xF2 : 0xF3;
        p = put_rex(p, false, dst, 0, src);
        *p++ = 0x0F;
        *p++ = opcode;
        p = put_modrm_regs(p, dst, src);
        return static_cast<size_t>(p - out);
    }
    if (is_plain_mem(o1) && fits(o1, dbl ? 8 : 4)) {
        const x86::Mem& m = o1.as<x86::Mem>();
        *p++ = dbl ? 0xF2 : 0xF3;
        p = put_rex_mem(p, false, dst, m);
        *p++ = 0x0F;
        *p++ = opcode;
        p = put_mem(p, dst, m);
        return static_cast<size_t>(p - out);
    }
    return 0;
}

// test of a 32- or 64-bit register with another of its size.
[[gnu::noinline]] inline size_t encode_test(const Operand_& o0, const Operand_& o1, uint8_t* out) {
    uint32_t size0 = 0, size1 = 0;
    if (!is_gp(o0, size0) || !is_gp(o1, size1) || size0 != size1) {
        return 0;
    }
    uint8_t* p = out;
    uint32_t a = o0.as<BaseReg>().id(), b = o1.as<BaseReg>().id();
    p = put_rex(p, size0 == 8, b, 0, a);
    *p++ = 0x85;
    p = put_modrm_regs(p, b, a);
    return static_cast<size_t>(p - out);
}

// call (`group` 2) and jmp (4) through a 64-bit register.
[[gnu::noinline]] inline size_t encode_indirect(uint32_t group, const Operand_& o0, const Operand_& o1, uint8_t* out) {
    uint32_t size = 0;
    if (!is_gp(o0, size) || size != 8 || !o1.isNone()) {
        return 0;
    }
    uint8_t* p = out;
    uint32_t reg = o0.as<BaseReg>().id();
    p = put_rex(p, false, 0, 0, reg);
    *p++ = 0xFF;
    p = put_modrm_regs(p, group, reg);
    return static_cast<size_t>(p - out);
}

// The vector forms "[prefix] [REX] 0f opcode ModRM" with the register `reg` (an xmm register, or
// a general one of REX.W `w`) in ModRM.reg and a register or memory operand in ModRM.rm.
[[gnu::always_inline]] inline size_t put_vector_form(uint8_t prefix, bool w, uint8_t opcode, uint32_t reg, const Operand_& rm,
                                                    uint8_t* out) {
    uint8_t* p = out;
    if (prefix != 0) {
        *p++ = prefix;
    }
    if (rm.isReg()) {
        uint32_t other = rm.as<BaseReg>().id();
        p = put_rex(p, w, reg, 0, other);
        *p++ = 0x0F;
        *p++ = opcode;
        p = put_modrm_regs(p, reg, other);
    } else {
        const x86::Mem& m = rm.as<x86::Mem>();
        p = put_rex_mem(p, w, reg, m);
        *p++ = 0x0F;
        *p++ = opcode;
        p = put_mem(p, reg, m);
    }
    return static_cast<size_t>(p - out);
}

// movq between an xmm register and a 64-bit general register, and into an xmm register from
// memory of 8 bytes.
[[gnu::noinline]] inline size_t encode_movq(const Operand_& o0, const Operand_& o1, uint8_t* out) {
    uint32_t size = 0;
    if (is_xmm(o0) && is_gp(o1, size) && size == 8) {
        return put_vector_form(0x66, true, 0x6E, o0.as<BaseReg>().id(), o1, out);
    }
    if (is_gp(o0, size) && size == 8 && is_xmm(o1)) {
        return put_vector_form(0x66, true, 0x7E, o1.as<BaseReg>().id(), o0, out);
    }
    if (is_xmm(o0) && is_plain_mem(o1) && fits(o1, 8)) {
        return put_vector_form(0xF3, false, 0x7E, o0.as<BaseReg>().id(), o1, out);
    }
    return 0;
}

// The operations of two xmm registers xorps, movhlps and punpcklqdq (by their prefix and opcode).
[[gnu::noinline]] inline size_t encode_vector_registers(uint8_t prefix, uint8_t opcode, const Operand_& o0,
                                                        const Operand_& o1, uint8_t* out) {
    if (!is_xmm(o0) || !is_xmm(o1)) {
        return 0;
    }
    return put_vector_form(prefix, false, opcode, o0.as<BaseReg>().id(), o1, out);
}

// cvtsi2ss (`dbl` false) and cvtsi2sd of a 32- or 64-bit general register into an xmm register.
[[gnu::noinline]] inline size_t encode_int_to_scalar(bool dbl, const Operand_& o0, const Operand_& o1, uint8_t* out) {
    uint32_t size = 0;
    if (!is_xmm(o0) || !is_gp(o1, size)) {
        return 0;
    }
    return put_vector_form(dbl ? 0xF2 : 0xF3, size == 8, 0x2A, o0.as<BaseReg>().id(), o1, out);
}

// movdqa between an xmm register and memory of 16 bytes.
[[gnu::noinline]] inline size_t encode_movdqa(const Operand_& o0, const Operand_& o1, uint8_t* out) {
    if (is_xmm(o0) && is_plain_mem(o1) && fits(o1, 16)) {
        return put_vector_form(0x66, false, 0x6F, o0.as<BaseReg>().id(), o1, out);
    }
    if (is_plain_mem(o0) && is_xmm(o1) && fits(o0, 16)) {
        return put_vector_form(0x66, false, 0x7F, o1.as<BaseReg>().id(), o0, out);
    }
    return 0;
}

// Any instruction: the form of its id, if it has one here.
inline size_t encode(InstId id, const Operand_& o0, const Operand_& o1, uint8_t* out) {
    switch (id) {
    case x86::Inst::kIdMov: return encode_mov(o0, o1, out);
    case x86::Inst::kIdMovsxd: return encode_movsxd(o0, o1, out);
    case x86::Inst::kIdLea: return encode_lea(o0, o1, out);
    case x86::Inst::kIdMovss: return encode_scalar_move(false, o0, o1, out);
    case x86::Inst::kIdMovsd: return encode_scalar_move(true, o0, o1, out);
    case x86::Inst::kIdMovaps: return encode_movaps(o0, o1, out);
    case x86::Inst::kIdPush: return encode_push_pop(true, o0, o1, out);
    case x86::Inst::kIdPop: return encode_push_pop(false, o0, o1, out);
    case x86::Inst::kIdMovzx: return encode_extend(false, o0, o1, out);
    case x86::Inst::kIdMovsx: return encode_extend(true, o0, o1, out);
    case x86::Inst::kIdShl: return encode_shift(4, o0, o1, out);
    case x86::Inst::kIdShr: return encode_shift(5, o0, o1, out);
    case x86::Inst::kIdSar: return encode_shift(7, o0, o1, out);
    case x86::Inst::kIdMovd: return encode_movd(o0, o1, out);
    case x86::Inst::kIdAddss: return encode_scalar_arithmetic(false, 0x58, o0, o1, out);
    case x86::Inst::kIdAddsd: return encode_scalar_arithmetic(true, 0x58, o0, o1, out);
    case x86::Inst::kIdMulss: return encode_scalar_arithmetic(false, 0x59, o0, o1, out);
    case x86::Inst::kIdMulsd: return encode_scalar_arithmetic(true, 0x59, o0, o1, out);
    case x86::Inst::kIdSubss: return encode_scalar_arithmetic(false, 0x5C, o0, o1, out);
    case x86::Inst::kIdSubsd: return encode_scalar_arithmetic(true, 0x5C, o0, o1, out);
    case x86::Inst::kIdDivss: return encode_scalar_arithmetic(false, 0x5E, o0, o1, out);
    case x86::Inst::kIdDivsd: return encode_scalar_arithmetic(true, 0x5E, o0, o1, out);
    case x86::Inst::kIdTest: return encode_test(o0, o1, out);
    case x86::Inst::kIdCall: return encode_indirect(2, o0, o1, out);
    case x86::Inst::kIdJmp: return encode_indirect(4, o0, o1, out);
    case x86::Inst::kIdMovq: return encode_movq(o0, o1, out);
    case x86::Inst::kIdXorps: return encode_vector_registers(0, 0x57, o0, o1, out);
    case x86::Inst::kIdMovhlps: return encode_vector_registers(0, 0x12, o0, o1, out);
    case x86::Inst::kIdPunpcklqdq: return encode_vector_registers(0x66, 0x6C, o0, o1, out);
    case x86::Inst::kIdCvtsi2ss: return encode_int_to_scalar(false, o0, o1, out);
    case x86::Inst::kIdCvtsi2sd: return encode_int_to_scalar(true, o0, o1, out);
    case x86::Inst::kIdMovdqa: return encode_movdqa(o0, o1, out);
    default:
        if (x86::Inst::kIdSeta <= id && id <= x86::Inst::kIdSetz) {
            return encode_setcc(id, o0, o1, out);
        }
        return encode_arithmetic(id, o0, o1, out);
    }
}

// A jump, conditional jump or call to a label of `section`, written at `offset` in it (`out`) as
// asmjit's assembler writes it: to a label bound in the section, the 8-bit form where the distance
// fits (a call has none), else the 32-bit one; to a label not bound yet, the 32-bit form, its
// distance left zero and a link that binding the label fills in. 0: another instruction or operand,
// or a label bound elsewhere; nothing written then and nothing linked.
[[gnu::noinline]] inline size_t encode_label_jump(CodeHolder& code, Section& section, size_t offset, InstId id,
                                                  const Operand_& o0, uint8_t* out) {
    if (!o0.isLabel()) {
        return 0;
    }
    uint8_t* p = out;
    uint8_t short_opcode = 0; // none
    if (id == x86::Inst::kIdJmp) {
        short_opcode = 0xEB;
        *p++ = 0xE9;
    } else if (id == x86::Inst::kIdCall) {
        *p++ = 0xE8;
    } else {
        uint32_t cc = 0;
        while (cc < 16 && x86::Inst::jccFromCond(static_cast<x86::CondCode>(cc)) != id) {
            cc++;
        }
        if (cc == 16) {
            return 0;
        }
        short_opcode = static_cast<uint8_t>(0x70 | cc);
        *p++ = 0x0F;
        *p++ = static_cast<uint8_t>(0x80 | cc);
    }
    LabelEntry* label = code.labelEntry(o0.as<Label>());
    if (label == nullptr) {
        return 0;
    }
    size_t opcode_length = static_cast<size_t>(p - out);
    size_t length = opcode_length + 4;
    if (label->isBound()) {
        if (!label->isBoundTo(&section)) {
            return 0;
        }
        int64_t target = static_cast<int64_t>(label->offset());
        int64_t near = target - static_cast<int64_t>(offset + 2);
        if (short_opcode != 0 && near >= INT8_MIN && near <= INT8_MAX) {
            out[0] = short_opcode;
            out[1] = static_cast<uint8_t>(near);
            return 2;
        }
        int64_t far = target - static_cast<int64_t>(offset + length);
        if (far < INT32_MIN || far > INT32_MAX) {
            return 0;
        }
        p = put_le(p, static_cast<uint32_t>(far), 4);
        return length;
    }
    OffsetFormat format;
    format.resetToSimpleValue(OffsetType::kSignedOffset, 4);
    if (code.newLabelLink(label, section.id(), offset + opcode_length, -4, format) == nullptr) {
        return 0;
    }
    for (int i = 0; i < 4; i++) {
        *p++ = 0;
    }
    return length;
}

// cmp of 4 or 8 bytes at a label bound in `section` with an immediate that fits 32 bits, written
// at `offset` in it (`out`): rip-relative, as asmjit's assembler writes it. 0 for other operands
// and for a label not bound there yet (which asmjit's assembler links).
[[gnu::noinline]] inline size_t encode_label_compare(CodeHolder& code, Section& section, size_t offset, InstId id,
                                                     const Operand_& o0, const Operand_& o1, uint8_t* out) {
    if (id != x86::Inst::kIdCmp || !o0.isMem() || !o1.isImm()) {
        return 0;
    }
    const x86::Mem& m = o0.as<x86::Mem>();
    if (!m.hasBaseLabel() || m.hasIndex() || m.hasSegment() || (m.size() != 4 && m.size() != 8) ||
        m.addrType() != x86::Mem::AddrType::kDefault) {
        return 0;
    }
    int64_t value = o1.as<Imm>().value();
    if (value < INT32_MIN || value > INT32_MAX) {
        return 0;
    }
    LabelEntry* label = code.labelEntry(m.baseId());
    if (label == nullptr || !label->isBoundTo(&section)) {
        return 0;
    }
    bool short_immediate = value >= -128 && value <= 127;
    uint8_t* p = out;
    if (m.size() == 8) {
        *p++ = 0x48;
    }
    *p++ = short_immediate ? 0x83 : 0x81;
    *p++ = 0x3D; // [rip + disp32], /7
    size_t length = static_cast<size_t>(p - out) + 4 + (short_immediate ? 1 : 4);
    int64_t distance = static_cast<int64_t>(label->offset()) + m.offsetLo32() - static_cast<int64_t>(offset + length);
    if (distance < INT32_MIN || distance > INT32_MAX) {
        return 0;
    }
    p = put_le(p, static_cast<uint64_t>(distance), 4);
    p = put_le(p, static_cast<uint64_t>(value), short_immediate ? 1 : 4);
    return length;
}

} // namespace x64_encoding

} // namespace Crucible::live
