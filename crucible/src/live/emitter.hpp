// The machine-level interface between the live generator and a host architecture.
//
// The live generator describes generated code in terms of a small abstract machine: ten integer
// registers (four scratch registers R0-R3, clobbered by every call, and six saved registers
// S0-S5, which every callee preserves), one float scratch register FR0, and operands that are a
// register, an immediate or a memory access [base + offset] or [base + index + offset]. An Emitter turns
// those operations into one host's instructions; the x86-64 emitter is the only one so far.
//
// Calls pass up to three integer arguments, a float argument in FR0, and return an integer result
// in R0 or a float result in FR0.
#pragma once

#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "live/executable_memory.hpp"

namespace Crucible::live {

// `Frame` is no register to compute with: it is the base of memory operands that address the
// generated function's own words in its frame, [Frame + 0] the only one so far (8 bytes, kept
// across everything but calls).
enum class Reg : uint8_t { R0, R1, R2, R3, S0, S1, S2, S3, S4, S5, Frame };

struct Opnd {
    enum class Kind : uint8_t { Reg, FReg, Imm, Mem, MemIndex };
    Kind kind = Kind::Imm;
    Reg base = Reg::R0;  // the register, or a memory access's base
    Reg index = Reg::R0; // MemIndex only
    int64_t value = 0;   // the immediate, or a memory access's offset

    static Opnd reg(Reg r) { return {Kind::Reg, r, Reg::R0, 0}; }
    static Opnd freg() { return {Kind::FReg, Reg::R0, Reg::R0, 0}; } // FR0
    static Opnd imm(int64_t v) { return {Kind::Imm, Reg::R0, Reg::R0, v}; }
    static Opnd mem(Reg base, int32_t offset) { return {Kind::Mem, base, Reg::R0, offset}; }
    static Opnd mem_index(Reg base, Reg index, int32_t offset = 0) { return {Kind::MemIndex, base, index, offset}; }

    bool is_imm() const { return kind == Kind::Imm; }
    bool is_mem() const { return kind == Kind::Mem || kind == Kind::MemIndex; }
};

// Moves, by the width they access and how they extend. A memory destination receives the width;
// a register destination the extended value (Mov32 and MovU32 zero-extend).
enum class MoveOp : uint8_t { Mov, Mov32, MovS32, MovU32, MovS16, MovU16, MovS8, MovU8 };

// Two-source integer operations. Shift counts are taken modulo the operation's width; Mul gives
// the low half of the product.
enum class IntOp : uint8_t { Add, Sub, And, Or, Xor, Shl, Lshr, Ashr, Mul };

// Integer conditions; the first four compare unsigned.
enum class Cond : uint8_t {
    Equal, NotEqual,
    Below, BelowEqual, Above, AboveEqual,
    Less, LessEqual, Greater, GreaterEqual,
};

enum class FloatOp : uint8_t { Add, Sub, Mul, Div };
enum class FloatUnary : uint8_t { Mov, Neg, Abs, Sqrt };
// Ordered comparisons: false when either operand is NaN.
// The Unordered conditions are also true when an operand is NaN.
enum class FloatCond : uint8_t { Equal, Less, LessEqual, UnorderedEqual, UnorderedLess, UnorderedLessEqual };

using LabelId = uint32_t;

// A float word to keep in a register. Code that accesses only the low 32 bits of the word (single
// precision values and words) marks it `low_only`: its upper half then stays in the context.
struct CachedFloatWord {
    int32_t offset = 0;
    bool low_only = false;
};

// The 8-byte words of a register context, as many as any host needs.
inline constexpr size_t context_slots = 128;

// What a complete function may change besides its own frame, when it calls no other code than
// complete functions of its block that have summaries themselves: the context words (by 8-byte
// slot) that it or its callees read or write, the host registers (in the emitter's own numbering)
// that they may overwrite, and the entries of its callees, direct or not, which must still hold
// their own code for the summary to hold.
struct CallSummary {
    std::bitset<context_slots> words;
    uint64_t registers = 0;
    std::vector<LabelId> callee_entries;
};

class Emitter {
public:
    virtual ~Emitter() = default;

    virtual LabelId new_label() = 0;
    virtual void bind(LabelId label) = 0;
    virtual bool is_bound(LabelId label) const = 0;

    // What is known of the values at a label, declared before the first jump to it. The context
    // words in `stale` and `whole` (bit n for the word at offset 8n, of the first 64) hold a
    // sign-extended 32-bit value on every way into the label; a host register may carry just the
    // low half of a word of `stale` into it, while those of `whole` arrive whole. Without a
    // declaration nothing is known.
    virtual void set_label_words(LabelId label, uint64_t stale, uint64_t whole = 0) = 0;
    // The label is reached only by the next jump to it, never by falling through: whatever the
    // registers hold at that jump, they hold at the label.
    virtual void carry_words(LabelId label) = 0;
    // What is known of the words now stays so at the label: no way to it writes a cached word but
    // `written` (a short diamond of the generator's own, such as an aligned and an unaligned way),
    // which every way leaves holding a sign-extended word when `written_word` (a way may leave it
    // stale).
    virtual void keep_known_words(LabelId label, const Opnd& written = Opnd::imm(0), bool written_word = false) = 0;

    // A function of the game-function signature: the guest memory base arrives in S0, the
    // context in S1; the other saved registers are preserved for the caller.
    virtual void enter() = 0;
    virtual void leave() = 0;
    // Whether the code emitted next can run: false right after a return or an unconditional
    // jump, until a label is bound.
    virtual bool reachable() const = 0;

    virtual void mov(MoveOp op, const Opnd& dst, const Opnd& src) = 0;
    // dst (a register or a 64-bit word) = src read and extended as the move `op` does.
    virtual void extend(MoveOp op, const Opnd& dst, const Opnd& src) = 0;
    // dst = a op b, on the low 32 bits (the register result zero-extended) or on 64 bits.
    virtual void op2(IntOp op, bool word, const Opnd& dst, const Opnd& a, const Opnd& b) = 0;
    // dst (a register or a 64-bit word) = the 32-bit result of a op b, sign-extended.
    virtual void op2_sext32(IntOp op, const Opnd& dst, const Opnd& a, const Opnd& b) = 0;
    // Swaps the two 32-bit halves of a register.
    virtual void swap_halves(Reg reg) = 0;
    // Writes bits 8-15 of `src` to the byte at the memory operand `dst`.
    virtual void store_second_byte(const Opnd& dst, Reg src) = 0;
    // dst (a register or a 64-bit word) = the low 32 bits of the 64-bit value at the memory
    // operand `src` rotated left by `bits`, sign-extended (a cached word may be left stale).
    virtual void load_rotated_word(const Opnd& dst, const Opnd& src, int bits) = 0;
    // dst = 1 when `a cond b` holds on 64 bits, else 0.
    virtual void set_if(Cond cond, const Opnd& dst, const Opnd& a, const Opnd& b) = 0;
    // R0 * R1 (64 bits each) into R0 (low half) and R1 (high half); clobbers R2.
    virtual void multiply_wide(bool is_signed) = 0;
    // R0 / R1 into R0 (quotient) and R1 (remainder), on 32 or 64 bits; clobbers R2. The divisor
    // must not be 0, and the signed quotient must not overflow.
    virtual void divide(bool is_signed, bool word) = 0;

    virtual void jump(LabelId target) = 0;
    virtual void jump_if(Cond cond, const Opnd& a, const Opnd& b, LabelId target) = 0;
    // Jumps when a & mask (a 32-bit immediate, sign-extended) is zero (`cond` Equal) or not
    // (NotEqual).
    virtual void jump_if_masked(Cond cond, const Opnd& a, int64_t mask, LabelId target) = 0;
    virtual void jump_to(Reg target) = 0;

    // Calls; arguments are taken in order, after the callee is chosen.
    virtual void call(const void* function, std::initializer_list<Opnd> args) = 0;
    virtual void call(LabelId function, std::initializer_list<Opnd> args) = 0;
    virtual void call(Reg function, std::initializer_list<Opnd> args) = 0;
    // Calls `function`, a complete function of this code block that `callee` describes, as
    // call(LabelId) does; the cached words that the callee leaves alone stay in their registers.
    // When the entry of the function or of one of its callees no longer holds its own code (it
    // was replaced after the build), every cached word goes through the context as for any call.
    // The arguments are registers or immediates.
    virtual void call_summarized(LabelId function, const CallSummary& callee, std::initializer_list<Opnd> args) = 0;
    // The function begun by the last enter(), once complete: its summary, when it has one.
    virtual std::optional<CallSummary> call_summary() const = 0;
    // A call through an 8-byte slot in the code block that holds `target` until it is rewritten;
    // the returned label marks the slot.
    virtual LabelId call_through_slot(uint64_t target, std::initializer_list<Opnd> args) = 0;
    // Calls the game function at the guest address in the low word of `address`, passing it the
    // guest memory base (S0 + `memory_base_offset`) and the context (S1). `lookup` (a function of
    // the guest address, as int32, returning the game function) finds the callee; `cache` (16
    // bytes, 16-aligned, read and written as one unit) remembers the last guest address with its
    // callee and the function map `generation` it was found under, and while both still match,
    // the call skips the lookup. Returns false when this host cannot keep such a cache: the caller
    // then emits a lookup at every call.
    virtual bool call_through_cache(const Opnd& address, const void* lookup, void* cache,
                                    const std::atomic<uint32_t>* generation, int64_t memory_base_offset) = 0;
    // Jumps to `function` with the caller's arguments and one more, without a frame of its own.
    virtual void tail_call_with_extra_argument(const void* function, int64_t extra) = 0;

    // Operands are FR0 or memory; `dbl` selects double precision.
    virtual void fop2(FloatOp op, bool dbl, const Opnd& dst, const Opnd& a, const Opnd& b) = 0;
    virtual void fop1(FloatUnary op, bool dbl, const Opnd& dst, const Opnd& src) = 0;
    virtual void fconvert(bool to_double, const Opnd& dst, const Opnd& src) = 0;
    virtual void int_to_float(bool to_double, bool from_64, const Opnd& dst, const Opnd& src) = 0;
    // Truncating; out-of-range values saturate and NaN gives 0.
    virtual void float_to_int(bool to_64, bool from_double, const Opnd& dst, const Opnd& src) = 0;
    // dst (an integer operand) = 1 when `a cond b`, else 0.
    virtual void fset_if(FloatCond cond, bool dbl, const Opnd& dst, const Opnd& a, const Opnd& b) = 0;

    // Lays the code out in executable memory. False when the code is broken (an unbound label
    // that a jump uses) or no memory is left; `block` then stays empty.
    virtual bool generate(CodeBlock& block) = 0;
    // The executable address of a bound label, after generate.
    virtual uintptr_t label_address(LabelId label) const = 0;
    // Whether any operation failed to encode.
    virtual bool failed() const = 0;

    virtual const FrameDescription& frame_description() const = 0;

    // Guest values kept in host registers. From here on, the 64-bit context words at these
    // offsets from S1 live in registers: operands that name them use the registers, and the
    // context receives their values before every call and return (and before a word is accessed
    // through S5, which may alias a float word), and they are reloaded after every call. At most
    // register_cache_size() integer and float words each, and one more integer word for each of
    // the `spare` registers (of R2, R3 and S2-S5), which the code from here on must not name;
    // empty lists end the caching. A function that `makes_calls` gets the registers that callees
    // are least likely to overwrite first; one that does not, the others.
    virtual size_t register_cache_size(bool float_words) const = 0;
    virtual void cache_context_words(std::span<const int32_t> integer_words,
                                     std::span<const CachedFloatWord> float_words, std::span<const Reg> spare,
                                     bool makes_calls = false) = 0;
};

// The emitter for the machine this program runs on.
std::unique_ptr<Emitter> make_host_emitter();

} // namespace Crucible::live
