// The x86-64 (System V) emitter.
//
// Register plan: R0 rax, R1 rcx (so that shifts by R1 need no move), R2 rdx, R3 r10; S0-S5 are the
// six callee-saved registers rbx, rbp, r12, r13, r14, r15; FR0 is xmm0. r11, xmm1 and xmm2 are
// the emitter's own temporaries; 64-bit immediates that an instruction cannot take are read from
// words embedded after the code. Arguments go in rdi, rsi and rdx. Cached context words live in
// r9, rsi, rdi and r8, then in whichever of R2, R3 and S2-S5 the function leaves spare (integer
// words), and in xmm3-xmm15 (float words; a word used only as a single or a word keeps just its
// low 32 bits there, so that writing it never waits for the register's old contents).
//
// A cached integer word that a word operation wrote may be left "stale": its register holds the
// value's low 32 bits and the upper half is out of date, the value being those 32 bits
// sign-extended. Word operations and bitwise operations read only the low half, so a chain of them
// sign-extends once, when something reads all 64 bits, at the latest before a call or a return. A
// stale word crosses a jump or a label only when every way into the label brings a sign-extended
// word there (the generator declares which words those are), or when the label has that one jump
// as its only way in.
//
// Every generated function has the same frame: the six saved registers pushed and 24 more bytes
// (two words of its own and 8 bytes that align the stack for calls). Exceptions can only pass a generated frame at a call, where
// that frame is complete, so one frame description serves every address of a code block.
#include "live/emitter.hpp"
#include "live/x64_encoding.hpp"

#include "kiln/context.hpp"

#include <asmjit/x86.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace Crucible::live {
namespace {

using namespace asmjit;

static_assert(sizeof(kiln_context) <= 8 * context_slots);
// The slot of f0, the first of the float registers that the odd-float pointer reaches.
constexpr size_t offsetof_f0_slot = offsetof(kiln_context, f0) / 8;

constexpr int kSavedRegisters = 6;
// The frame below the saved registers: the call lookup's key at [rsp], the generator's own word
// ([Frame + 0]) at [rsp + 8], and 8 bytes that align the stack for calls.
constexpr int kFramePadding = 24;
constexpr int32_t kFrameWordsOffset = 8;
// The first four bytes of every generated function: push rbx; push rbp; push r12. A function
// patch overwrites them with a jump.
constexpr uint32_t kEntryBytes = 0x54415553;

// The emitter's numbering of host registers in summaries: general registers by their number,
// vector registers from 16 on.
uint64_t register_bit(const x86::Reg& reg) {
    return uint64_t{1} << (reg.id() + (reg.isXmm() ? 16 : 0));
}

// The registers that any generated function may overwrite: R0-R3, the emitter's own
// temporaries r11, xmm1 and xmm2, and FR0.
uint64_t scratch_registers() {
    uint64_t bits = 0;
    for (const x86::Reg& reg : {x86::Reg(x86::rax), x86::Reg(x86::rcx), x86::Reg(x86::rdx), x86::Reg(x86::r10),
                                x86::Reg(x86::r11), x86::Reg(x86::xmm0), x86::Reg(x86::xmm1), x86::Reg(x86::xmm2)}) {
        bits |= register_bit(reg);
    }
    return bits;
}

class FailureFlag : public ErrorHandler {
public:
    bool failed = false;
    void handleError(Error, const char*, BaseEmitter*) override { failed = true; }
};

bool fits_int32(int64_t value) {
    return value >= INT32_MIN && value <= INT32_MAX;
}

uint32_t access_size(MoveOp op) {
    switch (op) {
    case MoveOp::Mov:
        return 8;
    case MoveOp::Mov32:
    case MoveOp::MovS32:
    case MoveOp::MovU32:
        return 4;
    case MoveOp::MovS16:
    case MoveOp::MovU16:
        return 2;
    case MoveOp::MovS8:
    case MoveOp::MovU8:
        return 1;
    }
    return 8;
}

// The immediate as the move sees it.
int64_t extend_immediate(MoveOp op, int64_t value) {
    switch (op) {
    case MoveOp::Mov:
        return value;
    case MoveOp::Mov32:
    case MoveOp::MovU32:
        return static_cast<uint32_t>(value);
    case MoveOp::MovS32:
        return static_cast<int32_t>(value);
    case MoveOp::MovS16:
        return static_cast<int16_t>(value);
    case MoveOp::MovU16:
        return static_cast<uint16_t>(value);
    case MoveOp::MovS8:
        return static_cast<int8_t>(value);
    case MoveOp::MovU8:
        return static_cast<uint8_t>(value);
    }
    return value;
}

x86::CondCode condition_code(Cond cond) {
    switch (cond) {
    case Cond::Equal:
        return x86::CondCode::kEqual;
    case Cond::NotEqual:
        return x86::CondCode::kNotEqual;
    case Cond::Below:
        return x86::CondCode::kUnsignedLT;
    case Cond::BelowEqual:
        return x86::CondCode::kUnsignedLE;
    case Cond::Above:
        return x86::CondCode::kUnsignedGT;
    case Cond::AboveEqual:
        return x86::CondCode::kUnsignedGE;
    case Cond::Less:
        return x86::CondCode::kSignedLT;
    case Cond::LessEqual:
        return x86::CondCode::kSignedLE;
    case Cond::Greater:
        return x86::CondCode::kSignedGT;
    case Cond::GreaterEqual:
        return x86::CondCode::kSignedGE;
    }
    return x86::CondCode::kEqual;
}

// An assembler that joins a conditional jump over an unconditional one into one conditional jump:
// "jcc skip; jmp target; skip:" becomes "j!cc target; skip:", the shape of a branch whose taken
// side is only a jump. The conditional jump is held back until what comes next shows whether the
// shape is complete; anything else emits it first.
class JumpJoiningAssembler : public x86::Assembler {
public:
    void jump_if(x86::CondCode cc, const Label& skip) {
        flush();
        held_ = Held{cc, skip, std::nullopt};
    }

    void jump(const Label& target) {
        if (held_ && !held_->then) {
            held_->then = target;
            return;
        }
        jmp(target);
    }

    // The target of a conditional jump held back with nothing after it yet.
    std::optional<Label> lone_jump() const {
        if (held_ && !held_->then) {
            return held_->skip;
        }
        return std::nullopt;
    }

    // Emits `instructions` in front of a lone held-back jump; they must leave the flags alone.
    template <typename Instructions>
    void before_lone_jump(Instructions instructions) {
        Held held = *held_;
        held_.reset();
        instructions();
        held_ = held;
    }

    // Emits what is held back.
    void flush() {
        if (!held_) {
            return;
        }
        Held held = *held_;
        held_.reset();
        j(held.cc, held.skip);
        if (held.then) {
            jmp(*held.then);
        }
    }

    Error bind(const Label& label) override {
        if (held_ && held_->then && held_->skip == label) {
            Held held = *held_;
            held_.reset();
            j(x86::negateCond(held.cc), *held.then);
        } else {
            flush();
        }
        return x86::Assembler::bind(label);
    }
    Error _emit(InstId id, const Operand_& o0, const Operand_& o1, const Operand_& o2, const Operand_* ext) override {
        flush();
        // The common forms are written directly (x64_encoding.hpp); the assembler takes the others.
        if (o2.isNone() && (ext == nullptr || ext[0].isNone()) && may_write_directly()) {
            // Jumps and calls to labels as well, which link the labels not bound yet.
            size_t length = !o0.isLabel() ? x64_encoding::encode(id, o0, o1, _bufferPtr)
                            : o1.isNone() ? x64_encoding::encode_label_jump(*_code, *_section, offset(), id, o0, _bufferPtr)
                                          : 0;
            // And compares with the words at labels (the entries of functions that a call checks).
            if (length == 0 && id == x86::Inst::kIdCmp) {
                length = x64_encoding::encode_label_compare(*_code, *_section, offset(), id, o0, o1, _bufferPtr);
            }
            if (length != 0) {
                wrote_directly(length);
                return kErrorOk;
            }
        }
        return x86::Assembler::_emit(id, o0, o1, o2, ext);
    }

    // The moves that make up most of the code go straight to the encoder of their form, without
    // the assembler's generic path; any other operands take that path.
    template <typename A, typename B>
    Error mov(const A& a, const B& b) {
        return direct<x86::Inst::kIdMov>(a, b);
    }
    template <typename A, typename B>
    Error movsxd(const A& a, const B& b) {
        return direct<x86::Inst::kIdMovsxd>(a, b);
    }
    template <typename A, typename B>
    Error lea(const A& a, const B& b) {
        return direct<x86::Inst::kIdLea>(a, b);
    }
    template <typename A, typename B>
    Error movss(const A& a, const B& b) {
        return direct<x86::Inst::kIdMovss>(a, b);
    }
    template <typename A, typename B>
    Error movsd(const A& a, const B& b) {
        return direct<x86::Inst::kIdMovsd>(a, b);
    }
    template <typename A, typename B>
    Error movaps(const A& a, const B& b) {
        return direct<x86::Inst::kIdMovaps>(a, b);
    }
    // Writes an instruction that x64_encoding encoded beforehand; false when it must take the
    // assembler's way instead (no bytes, no room, or an option pending). The whole array is copied,
    // a copy of fixed size; the bytes after the instruction's are left past the end of the code.
    bool put_encoded(const uint8_t (&bytes)[x64_encoding::max_length], size_t length) {
        flush();
        if (length == 0 || !may_write_directly()) {
            return false;
        }
        std::memcpy(_bufferPtr, bytes, sizeof bytes);
        wrote_directly(length);
        return true;
    }

    // Writes bytes that the assembler wrote before, such as a whole prologue.
    void put_bytes(const uint8_t* bytes, size_t length) {
        flush();
        if (may_write_directly() && remainingSpace() >= length) {
            std::memcpy(_bufferPtr, bytes, length);
            wrote_directly(length);
        } else {
            embed(bytes, length);
        }
    }

    Error align(AlignMode mode, uint32_t alignment) override {
        flush();
        return x86::Assembler::align(mode, alignment);
    }
    Error embed(const void* data, size_t size) override {
        flush();
        return x86::Assembler::embed(data, size);
    }
    Error embedDataArray(TypeId type, const void* data, size_t count, size_t repeat) override {
        flush();
        return x86::Assembler::embedDataArray(type, data, count, repeat);
    }
    Error embedLabel(const Label& label, size_t size) override {
        flush();
        return x86::Assembler::embedLabel(label, size);
    }

private:
    // Whether an instruction may be written to the buffer without the assembler: there is room
    // for the longest form, and no option asks for more than the bare instruction.
    bool may_write_directly() const {
        return remainingSpace() >= x64_encoding::max_length &&
               (_instOptions | _forcedInstOptions) == InstOptions::kNone && !_extraReg.isReg() &&
               _inlineComment == nullptr;
    }

    void wrote_directly(size_t length) {
        _bufferPtr += length;
        CodeBuffer& buffer = _section->_buffer;
        buffer._size = std::max(buffer._size, offset());
    }

    // Out of line: inlined into a caller, it would weigh on the caller's common way.
    template <InstId id, typename A, typename B>
    [[gnu::noinline]] Error direct(const A& a, const B& b) {
        if constexpr (std::is_base_of_v<Operand_, A> && std::is_base_of_v<Operand_, B>) {
            flush();
            if (may_write_directly()) {
                size_t length = 0;
                if constexpr (id == x86::Inst::kIdMov) {
                    length = x64_encoding::encode_mov(a, b, _bufferPtr);
                } else if constexpr (id == x86::Inst::kIdMovsxd) {
                    length = x64_encoding::encode_movsxd(a, b, _bufferPtr);
                } else if constexpr (id == x86::Inst::kIdLea) {
                    length = x64_encoding::encode_lea(a, b, _bufferPtr);
                } else if constexpr (id == x86::Inst::kIdMovss || id == x86::Inst::kIdMovsd) {
                    length = x64_encoding::encode_scalar_move(id == x86::Inst::kIdMovsd, a, b, _bufferPtr);
                } else {
                    length = x64_encoding::encode_movaps(a, b, _bufferPtr);
                }
                if (length != 0) {
                    wrote_directly(length);
                    return kErrorOk;
                }
            }
        }
        return emit(id, a, b);
    }

    struct Held {
        x86::CondCode cc;
        Label skip;
        std::optional<Label> then; // the unconditional jump that followed
    };
    std::optional<Held> held_;
};

// The bytes of a fixed sequence of instructions as the assembler writes them.
template <typename Instructions>
std::vector<uint8_t> assembled(Instructions instructions) {
    CodeHolder code;
    code.init(Environment::host());
    x86::Assembler a(&code);
    instructions(a);
    const CodeBuffer& buffer = code.textSection()->buffer();
    return std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size());
}

FrameDescription x64_frame() {
    FrameDescription frame;
    frame.code_alignment = 1;
    frame.data_alignment = -8;
    frame.return_address_register = 16; // rip
    // At entry: CFA = rsp + 8, the return address at CFA - 8.
    frame.initial_instructions = {0x0C, 7, 8, 0x80 | 16, 1};
    // After the prologue: CFA = rsp + 80; rbx, rbp, r12-r15 at CFA - 16 ... CFA - 56.
    frame.frame_instructions = {0x0E, 8 * (kSavedRegisters + 1) + kFramePadding,
                                0x80 | 3, 2, 0x80 | 6, 3, 0x80 | 12, 4, 0x80 | 13, 5, 0x80 | 14, 6, 0x80 | 15, 7};
    return frame;
}

class X64Emitter final : public Emitter {
public:
    X64Emitter() : frame_(x64_frame()) {
        code_.init(Environment::host());
        code_.setErrorHandler(&failure_);
        code_.attach(&a_);
    }

    LabelId new_label() override { return a_.newLabel().id(); }
    void bind(LabelId label) override {
        LabelWords known = label_words(label);
        uint64_t words = known.words;
        if (reachable_ && known.carried && (stale_words() & words) != words) {
            // A label said to be reached by one jump alone is reached by falling through as well,
            // where what the jump carried stale may not even be a word: the jump's way extends
            // what it carried, and the two ways meet after that.
            extend_stale_except(words);
            uint32_t falling = stale_;
            Label meet = a_.newLabel();
            a_.jmp(meet);
            a_.bind(Label(label));
            stale_ = slots_of(words);
            extend_stale();
            a_.bind(meet);
            stale_ = falling;
            words_ = 0;
            return;
        }
        if (reachable_) {
            extend_stale_except(words);
        }
        a_.bind(Label(label));
        // Every way in brings sign-extended words: taken as stale, they need no extension until
        // something reads all 64 bits.
        stale_ = slots_of(words);
        words_ = slots_of(known.whole) & ~stale_;
        reachable_ = true;
    }
    void set_label_words(LabelId label, uint64_t stale, uint64_t whole) override {
        label_words_[label] = {stale, whole & ~stale, false};
    }
    void carry_words(LabelId label) override { label_words_[label] = {0, 0, true}; }
    void keep_known_words(LabelId label, const Opnd& written, bool written_word) override {
        uint64_t stale = stale_words();
        uint64_t whole = context_words(words_);
        if (int slot = cache_slot(written); slot >= 0) {
            uint64_t bit = uint64_t{1} << (cache_[slot].first / 8);
            stale = written_word ? stale | bit : stale & ~bit;
            whole &= ~bit;
        }
        label_words_[label] = {stale, whole, false};
    }
    bool is_bound(LabelId label) const override { return code_.isLabelBound(label); }

    void enter() override {
        touched_.reset();
        reachable_ = true;
        label_words_.clear(static_cast<LabelId>(code_.labelCount())); // a function's labels are its own
        assigned_registers_ = 0;
        makes_calls_ = false;
        callee_registers_ = 0;
        callee_entries_.clear();
        // Every function's prologue is the same: assembled once, then copied.
        static const std::vector<uint8_t> prologue = assembled([](x86::Assembler& a) {
            for (const x86::Gp& reg : saved_) {
                a.push(reg);
            }
            a.sub(x86::rsp, kFramePadding);
            a.mov(gp(Reg::S0), x86::rdi);
            a.mov(gp(Reg::S1), x86::rsi);
        });
        a_.put_bytes(prologue.data(), prologue.size());
    }

    void leave() override {
        flush_cache();
        static const std::vector<uint8_t> epilogue = assembled([](x86::Assembler& a) {
            a.add(x86::rsp, kFramePadding);
            for (int i = kSavedRegisters - 1; i >= 0; i--) {
                a.pop(saved_[i]);
            }
            a.ret();
        });
        a_.put_bytes(epilogue.data(), epilogue.size());
        reachable_ = false;
    }

    bool reachable() const override { return reachable_; }

    void mov(MoveOp op, const Opnd& dst, const Opnd& src) override {
        if (dst.kind == Opnd::Kind::Reg) {
            load(gp(dst.base), src, op);
            return;
        }
        uint32_t size = access_size(op);
        std::optional<x86::Gp> dst_reg = cached(dst);
        if (dst_reg && size == 8) {
            load(*dst_reg, src, op);
            set_stale(dst, false);
            return;
        }
        if (src.is_imm() && (size < 8 || fits_int32(src.value)) && !dst_reg && !vector_entry(dst) &&
            dst.base != Reg::S5) {
            a_.mov(mem(dst, size), Imm(extend_immediate(op, src.value) & size_mask(size)));
            return;
        }
        x86::Gp value = x86::r11;
        std::optional<x86::Gp> src_reg = read_cached(src, size <= 4);
        if (src.kind == Opnd::Kind::Reg) {
            value = gp(src.base);
        } else if (src_reg) {
            value = *src_reg;
        } else {
            load(value, src, src.is_imm() ? op : (size <= 4 ? MoveOp::MovU32 : MoveOp::Mov));
        }
        store(dst, value, size);
    }

    void extend(MoveOp op, const Opnd& dst, const Opnd& src) override {
        x86::Gp work = x86::r11;
        if (dst.kind == Opnd::Kind::Reg) {
            work = gp(dst.base);
        } else if (std::optional<x86::Gp> reg = cached(dst)) {
            work = *reg;
        }
        load(work, src, op);
        store(dst, work, 8);
        if (op != MoveOp::Mov && op != MoveOp::Mov32 && op != MoveOp::MovU32) {
            mark_word(dst);
        }
    }

    void op2(IntOp op, bool word, const Opnd& dst, const Opnd& a_in, const Opnd& b_in) override {
        auto [a, b] = in_destination_order(op, dst, a_in, b_in);
        // Bitwise operations on sign-extended words give a sign-extended word: the low halves
        // are enough. (Any other register may hold a value of 64 bits.)
        bool of_words = !word && bitwise(op) && known_word(a) && known_word(b);
        if (of_words && cached(dst) && (is_stale(a) || is_stale(b))) {
            word_into_cache(op, dst, a, b);
            return;
        }
        bool shift = op == IntOp::Shl || op == IntOp::Lshr || op == IntOp::Ashr;
        bool count_in_rcx = b.kind == Opnd::Kind::Reg && b.base == Reg::R1;
        // Work in the destination register unless b still has to be read from it.
        x86::Gp work = x86::r11;
        if (dst.kind == Opnd::Kind::Reg && !reads(b, dst.base) && !(shift && !b.is_imm() && !count_in_rcx && dst.base == Reg::R1)) {
            work = gp(dst.base);
        } else if (std::optional<x86::Gp> reg = cached(dst); reg && !word && cached(b) != reg) {
            // A 64-bit result for a cached word: computed in its register.
            work = *reg;
        }
        compute(op, word, work, a, b, false);
        store(dst, work, word ? 4 : 8);
        if (of_words) {
            mark_word(dst);
        }
    }

    void op2_sext32(IntOp op, const Opnd& dst, const Opnd& a_in, const Opnd& b_in) override {
        if (cached(dst)) {
            auto [a, b] = in_destination_order(op, dst, a_in, b_in);
            word_into_cache(op, dst, a, b);
            return;
        }
        const Opnd r0 = Opnd::reg(Reg::R0);
        op2(op, true, r0, a_in, b_in);
        extend(MoveOp::MovS32, dst, r0);
    }

    // work = a op b, on the low 32 bits when `word` (reading only the operands' low halves then).
    // `a_in_work`: a is already in the work register.
    void compute(IntOp op, bool word, const x86::Gp& work, const Opnd& a, const Opnd& b, bool a_in_work) {
        bool shift = op == IntOp::Shl || op == IntOp::Lshr || op == IntOp::Ashr;
        bool count_in_rcx = b.kind == Opnd::Kind::Reg && b.base == Reg::R1;
        x86::Gp w = word ? x86::Gp(work.r32()) : x86::Gp(work.r64());
        if (!a_in_work && op == IntOp::Add && add_as_address(w, a, b)) {
            return;
        }
        if (!a_in_work && op == IntOp::And && b.is_imm() && (b.value == 0xFF || b.value == 0xFFFF)) {
            // The low byte or halfword, zero-extended: one move.
            load(work, a, b.value == 0xFF ? MoveOp::MovU8 : MoveOp::MovU16);
            return;
        }
        if (!a_in_work) {
            load(work, a, word ? MoveOp::Mov32 : MoveOp::Mov);
        }
        // Adding, or-ing, shifting... by 0 (as `move` does) leaves the value as it is.
        bool leaves_a = b.is_imm() && (word ? static_cast<int32_t>(b.value) : b.value) == 0 && op != IntOp::And;
        if (shift && !leaves_a) {
            emit_shift(op, word, w, b, count_in_rcx);
        } else if (!leaves_a) {
            Operand_ source = arithmetic_source(b, word);
            switch (op) {
            case IntOp::Add: a_.emit(x86::Inst::kIdAdd, w, source); break;
            case IntOp::Sub: a_.emit(x86::Inst::kIdSub, w, source); break;
            case IntOp::And: a_.emit(x86::Inst::kIdAnd, w, source); break;
            case IntOp::Or: a_.emit(x86::Inst::kIdOr, w, source); break;
            case IntOp::Xor: a_.emit(x86::Inst::kIdXor, w, source); break;
            case IntOp::Mul: a_.emit(x86::Inst::kIdImul, w, source); break;
            default: break;
            }
        }
    }

    void swap_halves(Reg reg) override { a_.rol(gp(reg), 32); }

    void store_second_byte(const Opnd& dst, Reg src) override {
        const x86::Gp& reg = gp(src);
        // ah, ch and dh exist only in instructions without a REX prefix: registers 0-7 alone.
        bool legacy = dst.kind == Opnd::Kind::Mem || dst.kind == Opnd::Kind::MemIndex;
        legacy = legacy && gp(dst.base).id() < 8 && (dst.kind == Opnd::Kind::Mem || gp(dst.index).id() < 8);
        if (legacy && reg.id() < 4 && !cached(dst) && !vector_entry(dst) && dst.base != Reg::S5) {
            a_.mov(mem(dst, 1), x86::gpb_hi(reg.id()));
            return;
        }
        a_.mov(x86::r11d, reg.r32());
        a_.shr(x86::r11d, 8);
        store(dst, x86::r11, 1);
    }

    void load_rotated_word(const Opnd& dst, const Opnd& src, int bits) override {
        std::optional<x86::Gp> reg = cached(dst);
        x86::Gp work = dst.kind == Opnd::Kind::Reg ? gp(dst.base) : reg ? *reg : x86::Gp(x86::r11);
        load(work, src, MoveOp::Mov);
        if ((bits & 63) != 0) {
            a_.rol(work, bits & 63);
        }
        if (reg) {
            // Only the low half is the word's.
            set_stale(dst, true);
            return;
        }
        a_.movsxd(work, work.r32());
        store(dst, work, 8);
    }

    void set_if(Cond cond, const Opnd& dst, const Opnd& a, const Opnd& b) override {
        compare(a, b);
        x86::Gp target = x86::r11;
        if (dst.kind == Opnd::Kind::Reg) {
            target = gp(dst.base);
        } else if (std::optional<x86::Gp> reg = cached(dst)) {
            target = *reg;
        }
        a_.set(condition_code(cond), x86::r11b);
        a_.movzx(target.r32(), x86::r11b);
        store(dst, target, 8);
        mark_word(dst);
    }

    void multiply_wide(bool is_signed) override {
        if (is_signed) {
            a_.imul(x86::rcx);
        } else {
            a_.mul(x86::rcx);
        }
        a_.mov(x86::rcx, x86::rdx);
    }

    void divide(bool is_signed, bool word) override {
        if (word) {
            if (is_signed) {
                a_.cdq();
                a_.idiv(x86::ecx);
            } else {
                a_.xor_(x86::edx, x86::edx);
                a_.div(x86::ecx);
            }
        } else if (is_signed) {
            a_.cqo();
            a_.idiv(x86::rcx);
        } else {
            a_.xor_(x86::edx, x86::edx);
            a_.div(x86::rcx);
        }
        a_.mov(x86::rcx, x86::rdx);
    }

    void jump(LabelId target) override {
        if (std::optional<Label> branch = a_.lone_jump()) {
            // "if (!cond) goto not_taken; goto target;": words that the target does not take
            // stale are extended in front of the branch (moves leave the flags alone), so that
            // the two jumps still become one and both ways share the extension. That holds only
            // when every such word was stale at the branch already: code between the branch and
            // this jump (a likely branch's slot, such as `sll r, r, 0`) may have left a word
            // stale without emitting anything, and on the way not taken that register holds its
            // whole value, which an extension in front of the branch would destroy. Such a word
            // is extended after the branch, on this way alone.
            if (LabelWords* carried = carried_label(branch->id())) {
                uint64_t extended = stale_words() & ~label_words(target).words;
                if ((extended & ~carried->words) == 0) {
                    a_.before_lone_jump([&] { extend_stale_except(label_words(target).words); });
                    carried->words &= stale_words();
                }
            }
        }
        leave_stale_for(target);
        a_.jump(Label(target));
        reachable_ = false;
    }

    void jump_if(Cond cond, const Opnd& a, const Opnd& b, LabelId target) override {
        LabelWords* carried = carried_label(target);
        if (carried == nullptr) {
            extend_stale_except(label_words(target).words);
        }
        compare(a, b);
        if (carried != nullptr) {
            carried->words = stale_words();
        }
        a_.jump_if(condition_code(cond), Label(target));
    }

    void jump_if_masked(Cond cond, const Opnd& a, int64_t mask, LabelId target) override {
        LabelWords* carried = carried_label(target);
        if (carried == nullptr) {
            extend_stale_except(label_words(target).words);
        }
        x86::Gp tested = x86::r11;
        if (a.kind == Opnd::Kind::Reg) {
            tested = gp(a.base);
        } else if (std::optional<x86::Gp> reg = read_cached(a, mask >= 0 && mask <= INT32_MAX)) {
            tested = *reg;
        } else {
            load(tested, a, MoveOp::Mov);
        }
        if (mask >= 0 && mask <= 0xFF) {
            a_.test(tested.r8(), Imm(mask));
        } else if (mask >= 0 && mask <= INT32_MAX) {
            a_.test(tested.r32(), Imm(mask));
        } else {
            a_.test(tested, Imm(mask)); // a mask beyond 32 bits fails to encode
        }
        if (carried != nullptr) {
            carried->words = stale_words();
        }
        a_.jump_if(condition_code(cond), Label(target));
    }

    void jump_to(Reg target) override {
        extend_stale();
        a_.jmp(gp(target));
        reachable_ = false;
    }

    void call(const void* function, std::initializer_list<Opnd> args) override {
        makes_calls_ = true;
        pass_arguments(args);
        a_.mov(x86::r11, Imm(reinterpret_cast<uintptr_t>(function)));
        a_.call(x86::r11);
        reload_cache();
    }

    void call(LabelId function, std::initializer_list<Opnd> args) override {
        makes_calls_ = true;
        pass_arguments(args);
        a_.call(Label(function));
        reload_cache();
    }

    void call(Reg function, std::initializer_list<Opnd> args) override {
        makes_calls_ = true;
        pass_arguments(args);
        a_.call(gp(function));
        reload_cache();
    }

    void call_summarized(LabelId function, const CallSummary& callee, std::initializer_list<Opnd> args) override {
        for (const Opnd& arg : args) {
            if (arg.kind != Opnd::Kind::Reg && arg.kind != Opnd::Kind::Imm) {
                call(function, args);
                return;
            }
        }
        // Both ways through the call below must leave the same words stale: none.
        extend_stale();
        std::vector<LabelId> entries = {function};
        entries.insert(entries.end(), callee.callee_entries.begin(), callee.callee_entries.end());
        // The words that the callee reads or writes, or whose register it or the arguments change.
        uint64_t changed = callee.registers;
        for (size_t i = 0; i < args.size(); i++) {
            changed |= register_bit(argument_registers_[i]);
        }
        // This function's own summary takes in the callee's.
        touched_ |= callee.words;
        callee_registers_ |= changed;
        for (LabelId entry : entries) {
            if (std::find(callee_entries_.begin(), callee_entries_.end(), entry) == callee_entries_.end()) {
                callee_entries_.push_back(entry);
            }
        }
        checked_entries_.insert(checked_entries_.end(), entries.begin(), entries.end());
        std::vector<std::pair<int32_t, x86::Gp>> passed;
        std::vector<VectorCacheEntry> passed_vectors;
        for (const auto& [offset, reg] : cache_) {
            if (callee.words.test(static_cast<size_t>(offset) / 8) || (changed & register_bit(reg)) != 0) {
                passed.push_back({offset, reg});
            }
        }
        for (const VectorCacheEntry& entry : vector_cache_) {
            if (callee.words.test(static_cast<size_t>(entry.offset) / 8) || (changed & register_bit(entry.reg)) != 0) {
                passed_vectors.push_back(entry);
            }
        }
        Label replaced = a_.newLabel();
        Label done = a_.newLabel();
        for (LabelId entry : entries) {
            a_.cmp(x86::dword_ptr(Label(entry)), Imm(kEntryBytes));
            a_.jne(replaced);
        }
        store_words(passed, passed_vectors);
        load_arguments(args);
        a_.call(Label(function));
        load_words(passed, passed_vectors);
        a_.jmp(done);
        a_.bind(replaced);
        pass_arguments(args);
        a_.call(Label(function));
        reload_cache();
        a_.bind(done);
        words_ = 0;
    }

    // A function that reaches more functions than this through its calls has no summary: its
    // callers would check too many entries.
    static constexpr size_t kMostCalleeEntries = 4;

    std::optional<CallSummary> call_summary() const override {
        if (makes_calls_ || callee_entries_.size() > kMostCalleeEntries) {
            return std::nullopt;
        }
        // The saved registers come back as they were.
        uint64_t saved = 0;
        for (const x86::Gp& reg : saved_) {
            saved |= register_bit(reg);
        }
        uint64_t registers = (scratch_registers() | assigned_registers_ | callee_registers_) & ~saved;
        return CallSummary{touched_, registers, callee_entries_};
    }

    LabelId call_through_slot(uint64_t target, std::initializer_list<Opnd> args) override {
        makes_calls_ = true;
        pass_arguments(args);
        Label slot = a_.newLabel();
        a_.call(x86::qword_ptr(slot));
        reload_cache();
        embedded_words_.push_back({slot, target});
        return slot.id();
    }

    // The key word compares (generation << 32 | guest address) with the cache's second word;
    // the first holds the callee. Intel and AMD make aligned 16-byte SSE accesses atomic on every
    // processor with AVX, so a thread never sees one call's callee with another's key.
    bool call_through_cache(const Opnd& address, const void* lookup, void* cache,
                            const std::atomic<uint32_t>* generation, int64_t memory_base_offset) override {
        if (!__builtin_cpu_supports("avx")) {
            return false;
        }
        makes_calls_ = true;
        flush_cache();
        Label miss = a_.newLabel();
        Label found = a_.newLabel();
        load(x86::rcx, address, MoveOp::Mov32);
        a_.mov(x86::r11, Imm(reinterpret_cast<uintptr_t>(generation)));
        a_.mov(x86::r11d, x86::dword_ptr(x86::r11));
        a_.shl(x86::r11, 32);
        a_.or_(x86::r11, x86::rcx);
        a_.mov(x86::r10, Imm(reinterpret_cast<uintptr_t>(cache)));
        a_.movdqa(x86::xmm1, x86::xmmword_ptr(x86::r10));
        a_.movhlps(x86::xmm2, x86::xmm1);
        a_.movq(x86::rax, x86::xmm2);
        a_.cmp(x86::rax, x86::r11);
        a_.jne(miss);
        a_.movq(x86::r10, x86::xmm1);
        a_.jmp(found);

        // The key read before the lookup goes into the cache with its result: when the map
        // changes meanwhile, the next call looks up again. The frame's word at [rsp] keeps it.
        a_.bind(miss);
        a_.mov(x86::qword_ptr(x86::rsp), x86::r11);
        a_.mov(x86::edi, x86::ecx);
        a_.mov(x86::r11, Imm(reinterpret_cast<uintptr_t>(lookup)));
        a_.call(x86::r11);
        a_.movq(x86::xmm1, x86::rax);
        a_.movq(x86::xmm2, x86::qword_ptr(x86::rsp));
        a_.punpcklqdq(x86::xmm1, x86::xmm2);
        a_.mov(x86::r10, Imm(reinterpret_cast<uintptr_t>(cache)));
        a_.movdqa(x86::xmmword_ptr(x86::r10), x86::xmm1);
        a_.mov(x86::r10, x86::rax);

        a_.bind(found);
        a_.lea(x86::rdi, x86::ptr(gp(Reg::S0), static_cast<int32_t>(memory_base_offset)));
        a_.mov(x86::rsi, gp(Reg::S1));
        a_.call(x86::r10);
        reload_cache();
        return true;
    }

    void tail_call_with_extra_argument(const void* function, int64_t extra) override {
        extend_stale();
        makes_calls_ = true;
        a_.mov(argument_registers_[2], Imm(extra));
        a_.mov(x86::r11, Imm(reinterpret_cast<uintptr_t>(function)));
        a_.jmp(x86::r11);
        reachable_ = false;
    }

    void fop2(FloatOp op, bool dbl, const Opnd& dst, const Opnd& a, const Opnd& b) override {
        static constexpr InstId single_ops[] = {x86::Inst::kIdAddss, x86::Inst::kIdSubss, x86::Inst::kIdMulss, x86::Inst::kIdDivss};
        static constexpr InstId double_ops[] = {x86::Inst::kIdAddsd, x86::Inst::kIdSubsd, x86::Inst::kIdMulsd, x86::Inst::kIdDivsd};
        InstId id = (dbl ? double_ops : single_ops)[static_cast<size_t>(op)];
        std::optional<x86::Xmm> in_place = vector_entry(dst) ? cached_in_vector(dst, dbl ? 8 : 4) : std::nullopt;
        if (in_place && vector_entry(a) == vector_entry(dst)) {
            // The scalar operation replaces exactly the low word (or doubleword) of the register.
            a_.emit(id, *in_place, float_source(b, dbl));
            return;
        }
        load_float(x86::xmm1, a, dbl);
        a_.emit(id, x86::xmm1, float_source(b, dbl));
        store_float(dst, x86::xmm1, dbl);
    }

    void fop1(FloatUnary op, bool dbl, const Opnd& dst, const Opnd& src) override {
        load_float(x86::xmm1, src, dbl);
        switch (op) {
        case FloatUnary::Mov:
            break;
        case FloatUnary::Neg:
        case FloatUnary::Abs: {
            uint64_t sign = dbl ? 0x8000000000000000ull : 0x80000000ull;
            a_.mov(x86::r11, Imm(op == FloatUnary::Neg ? sign : (dbl ? ~sign : 0x7FFFFFFFull)));
            a_.movq(x86::xmm2, x86::r11);
            if (op == FloatUnary::Neg) {
                a_.xorps(x86::xmm1, x86::xmm2);
            } else {
                a_.andps(x86::xmm1, x86::xmm2);
            }
            break;
        }
        case FloatUnary::Sqrt:
            if (dbl) {
                a_.sqrtsd(x86::xmm1, x86::xmm1);
            } else {
                a_.sqrtss(x86::xmm1, x86::xmm1);
            }
            break;
        }
        store_float(dst, x86::xmm1, dbl);
    }

    void fconvert(bool to_double, const Opnd& dst, const Opnd& src) override {
        load_float(x86::xmm1, src, !to_double);
        if (to_double) {
            a_.cvtss2sd(x86::xmm1, x86::xmm1);
        } else {
            a_.cvtsd2ss(x86::xmm1, x86::xmm1);
        }
        store_float(dst, x86::xmm1, to_double);
    }

    void int_to_float(bool to_double, bool from_64, const Opnd& dst, const Opnd& src) override {
        load(x86::r11, src, from_64 ? MoveOp::Mov : MoveOp::Mov32);
        x86::Gp value = from_64 ? x86::Gp(x86::r11) : x86::Gp(x86::r11d);
        a_.xorps(x86::xmm1, x86::xmm1);
        if (to_double) {
            a_.cvtsi2sd(x86::xmm1, value);
        } else {
            a_.cvtsi2ss(x86::xmm1, value);
        }
        store_float(dst, x86::xmm1, to_double);
    }

    void float_to_int(bool to_64, bool from_double, const Opnd& dst, const Opnd& src) override {
        load_float(x86::xmm1, src, from_double);
        x86::Gp result = to_64 ? x86::Gp(x86::r11) : x86::Gp(x86::r11d);
        if (from_double) {
            a_.cvttsd2si(result, x86::xmm1);
        } else {
            a_.cvttss2si(result, x86::xmm1);
        }
        // The host gives the most negative integer for NaN and for values out of range either way.
        Label done = a_.newLabel();
        Label nan = a_.newLabel();
        // Only the most negative integer overflows when 1 is subtracted.
        a_.cmp(result, 1);
        a_.jno(done);
        compare_floats(x86::xmm1, x86::xmm1, from_double);
        a_.jp(nan);
        a_.xorps(x86::xmm2, x86::xmm2);
        compare_floats(x86::xmm1, x86::xmm2, from_double);
        a_.jbe(done); // negative: the minimum stands
        a_.sub(result, 1); // the minimum minus one wraps to the maximum
        a_.jmp(done);
        a_.bind(nan);
        a_.xor_(x86::r11d, x86::r11d);
        a_.bind(done);
        store(dst, x86::r11, to_64 ? 8 : 4);
    }

    void fset_if(FloatCond cond, bool dbl, const Opnd& dst, const Opnd& a, const Opnd& b) override {
        // Unordered operands set ZF, PF and CF: "above" and "above or equal" are false for them,
        // "equal" needs PF clear as well.
        if (cond == FloatCond::Equal) {
            Label unordered = a_.newLabel();
            load_float(x86::xmm1, a, dbl);
            a_.xor_(x86::r11d, x86::r11d);
            compare_floats(x86::xmm1, float_source(b, dbl), dbl);
            a_.jp(unordered);
            a_.sete(x86::r11b);
            a_.bind(unordered);
        } else if (cond == FloatCond::Less || cond == FloatCond::LessEqual) {
            load_float(x86::xmm1, b, dbl);
            compare_floats(x86::xmm1, float_source(a, dbl), dbl);
            if (cond == FloatCond::Less) {
                a_.seta(x86::r11b);
            } else {
                a_.setae(x86::r11b);
            }
        } else {
            // a against b: "below", "below or equal" and "equal" all hold for unordered operands.
            load_float(x86::xmm1, a, dbl);
            compare_floats(x86::xmm1, float_source(b, dbl), dbl);
            if (cond == FloatCond::UnorderedLess) {
                a_.setb(x86::r11b);
            } else if (cond == FloatCond::UnorderedLessEqual) {
                a_.setbe(x86::r11b);
            } else {
                a_.sete(x86::r11b);
            }
        }
        a_.movzx(x86::r11d, x86::r11b);
        store(dst, x86::r11, 8);
    }

    bool generate(CodeBlock& block) override {
        a_.flush();
        if (!embedded_words_.empty()) {
            a_.align(AlignMode::kData, 8);
            for (const EmbeddedWord& word : embedded_words_) {
                a_.bind(word.label);
                a_.embedUInt64(word.value);
            }
            embedded_words_.clear();
            constants_.clear();
        }
        if (failure_.failed || code_.flatten() != kErrorOk || code_.resolveUnresolvedLinks() != kErrorOk ||
            code_.hasUnresolvedLinks()) {
            return false;
        }
        size_t size = code_.codeSize();
        CodeBlock allocated;
        if (size == 0 || !allocate_code(size, allocated)) {
            return false;
        }
        if (code_.relocateToBase(reinterpret_cast<uintptr_t>(allocated.rx)) != kErrorOk) {
            free_code(allocated.rx);
            return false;
        }
        allocated.size = code_.codeSize();
        code_.copyFlattenedData(allocated.rw, allocated.size, CopySectionFlags::kPadTargetBuffer);
        // Calls to summarized functions tell a replaced function by its first bytes.
        for (LabelId target : checked_entries_) {
            uint32_t entry = 0;
            std::memcpy(&entry, static_cast<uint8_t*>(allocated.rw) + code_.labelOffsetFromBase(target), 4);
            if (entry != kEntryBytes) {
                free_code(allocated.rx);
                return false;
            }
        }
        checked_entries_.clear();
        base_ = reinterpret_cast<uintptr_t>(allocated.rx);
        block = allocated;
        return true;
    }

    uintptr_t label_address(LabelId label) const override { return base_ + code_.labelOffsetFromBase(label); }

    bool failed() const override { return failure_.failed; }

    const FrameDescription& frame_description() const override { return frame_; }

    size_t register_cache_size(bool float_words) const override {
        return float_words ? std::size(vector_pool_) : std::size(cache_pool_);
    }

    // Integer words stay in integer registers: moving them through vector registers would cost
    // more than the context's memory.
    //
    // A function that makes calls takes the saved registers it leaves spare first (every callee
    // preserves them), then the pool from the end that functions without calls take last, and the
    // vector registers from the top; a function without calls takes the pool from the argument
    // registers on (they change at every call anyway) and the vector registers from the bottom.
    void cache_context_words(std::span<const int32_t> integer_words, std::span<const CachedFloatWord> float_words,
                             std::span<const Reg> spare, bool makes_calls) override {
        cache_.clear();
        cache_moves_.clear();
        stale_ = 0;
        words_ = 0;
        vector_cache_.clear();
        vector_cache_moves_.clear();
        slot_of_word_.fill(-1);
        vector_of_word_.fill(-1);
        irregular_cache_ = false;
        // The registers in the order that the words take them.
        std::array<x86::Gp, 32> order;
        size_t registers = 0;
        auto add = [&](const x86::Gp& reg) {
            if (registers < order.size()) {
                order[registers++] = reg;
            }
        };
        for (Reg reg : spare) {
            if (makes_calls && reg >= Reg::S0) {
                add(gp(reg));
            }
        }
        for (size_t i = 0; i < std::size(cache_pool_); i++) {
            add(cache_pool_[makes_calls ? std::size(cache_pool_) - 1 - i : i]);
        }
        for (Reg reg : spare) {
            if (!makes_calls || reg < Reg::S0) {
                add(gp(reg));
            }
        }
        for (size_t i = 0; i < integer_words.size() && i < registers; i++) {
            index_word(slot_of_word_, integer_words[i], cache_.size());
            cache_.push_back({integer_words[i], order[i]});
            cache_moves_.push_back(context_moves(integer_words[i], order[i]));
            touched_.set(static_cast<size_t>(integer_words[i]) / 8);
            assigned_registers_ |= register_bit(order[i]);
        }
        for (size_t i = 0; i < float_words.size() && i < std::size(vector_pool_); i++) {
            x86::Xmm reg = vector_pool_[makes_calls ? std::size(vector_pool_) - 1 - i : i];
            index_word(vector_of_word_, float_words[i].offset, vector_cache_.size());
            vector_cache_.push_back({float_words[i].offset, reg, float_words[i].low_only});
            vector_cache_moves_.push_back(context_moves(vector_cache_.back()));
            touched_.set(static_cast<size_t>(float_words[i].offset) / 8);
            assigned_registers_ |= register_bit(reg);
        }
        reload_cache();
    }

private:
    // What is known of the words at a label.
    struct LabelWords {
        uint64_t words = 0; // context words that arrive sign-extended, possibly stale
        uint64_t whole = 0; // and those that arrive sign-extended and whole
        bool carried = false; // words follows the one jump to the label
    };

    // What is known at the labels of the function being emitted, by label id. The labels made
    // since the function began (all but a few) are found by their place in a vector that keeps its
    // memory from one function to the next; a label without an entry is one with nothing known.
    class LabelWordsTable {
    public:
        // Forgets every label; `first` is the id of the next label made.
        void clear(LabelId first) {
            first_ = first;
            recent_.clear();
            older_.clear();
        }

        const LabelWords* find(LabelId label) const {
            if (label >= first_) {
                size_t index = label - first_;
                return index < recent_.size() ? &recent_[index] : nullptr;
            }
            auto found = older_.find(label);
            return found == older_.end() ? nullptr : &found->second;
        }
        LabelWords* find(LabelId label) { return const_cast<LabelWords*>(std::as_const(*this).find(label)); }

        // May move the entries: no pointer from find() outlives it.
        LabelWords& operator[](LabelId label) {
            if (label < first_) {
                return older_[label];
            }
            size_t index = label - first_;
            if (index >= recent_.size()) {
                recent_.resize(index + 1);
            }
            return recent_[index];
        }

    private:
        LabelId first_ = 0;
        std::vector<LabelWords> recent_;
        std::unordered_map<LabelId, LabelWords> older_;
    };

    struct VectorCacheEntry {
        int32_t offset;
        x86::Xmm reg;
        bool low_only; // only the low 32 bits are kept; the rest of the register is undefined
    };

    // The moves of a cached word from and to the context, encoded once when the word is cached:
    // a function loads and stores its cached words around every call.
    struct ContextMoves {
        uint8_t load[x64_encoding::max_length] = {};
        uint8_t store[x64_encoding::max_length] = {};
        uint8_t load_length = 0; // 0: the assembler encodes the move
        uint8_t store_length = 0;
    };

    static ContextMoves context_moves(int32_t offset, const x86::Gp& reg) {
        ContextMoves moves;
        x86::Mem word = x86::ptr(gp(Reg::S1), offset);
        moves.load_length = static_cast<uint8_t>(x64_encoding::encode_mov(reg, word, moves.load));
        moves.store_length = static_cast<uint8_t>(x64_encoding::encode_mov(word, reg, moves.store));
        return moves;
    }

    static ContextMoves context_moves(const VectorCacheEntry& entry) {
        ContextMoves moves;
        x86::Mem word = x86::ptr(gp(Reg::S1), entry.offset);
        moves.load_length = static_cast<uint8_t>(x64_encoding::encode_scalar_move(!entry.low_only, entry.reg, word, moves.load));
        moves.store_length =
            static_cast<uint8_t>(x64_encoding::encode_scalar_move(!entry.low_only, word, entry.reg, moves.store));
        return moves;
    }

    // An 8-byte word placed after the code: a call slot or a constant.
    struct EmbeddedWord {
        Label label;
        uint64_t value;
    };

    // The label of an embedded constant; one word per value.
    Label embedded_word(uint64_t value) {
        auto [found, inserted] = constants_.try_emplace(value);
        if (inserted) {
            found->second = a_.newLabel();
            embedded_words_.push_back({found->second, value});
        }
        return found->second;
    }

    static x86::Gp gp(Reg reg) {
        static const x86::Gp map[] = {x86::rax, x86::rcx, x86::rdx, x86::r10, x86::rbx,
                                      x86::rbp, x86::r12, x86::r13, x86::r14, x86::r15, x86::rsp};
        return map[static_cast<size_t>(reg)];
    }

    static x86::Gp sized(const x86::Gp& reg, uint32_t size) {
        switch (size) {
        case 1:
            return reg.r8();
        case 2:
            return reg.r16();
        case 4:
            return reg.r32();
        default:
            return reg.r64();
        }
    }

    static uint64_t size_mask(uint32_t size) {
        return size >= 8 ? ~0ull : (1ull << (8 * size)) - 1;
    }

    static bool reads(const Opnd& operand, Reg reg) {
        switch (operand.kind) {
        case Opnd::Kind::Reg:
            return operand.base == reg;
        case Opnd::Kind::Mem:
            return operand.base == reg;
        case Opnd::Kind::MemIndex:
            return operand.base == reg || operand.index == reg;
        default:
            return false;
        }
    }

    // A memory operand; an access to the context is noted in the function's summary (through the
    // odd-float pointer, as one to every float register).
    x86::Mem mem(const Opnd& operand, uint32_t size) {
        if (operand.kind == Opnd::Kind::Mem && operand.base == Reg::S1) {
            touched_.set(static_cast<size_t>(operand.value) / 8);
        } else if (reads(operand, Reg::S1)) {
            touched_.set();
        } else if (reads(operand, Reg::S5)) {
            for (size_t slot = offsetof_f0_slot; slot < offsetof_f0_slot + 32; slot++) {
                touched_.set(slot);
            }
        }
        if (operand.kind == Opnd::Kind::MemIndex) {
            return x86::ptr(gp(operand.base), gp(operand.index), 0, static_cast<int32_t>(operand.value), size);
        }
        if (operand.base == Reg::Frame) {
            return x86::ptr(x86::rsp, kFrameWordsOffset + static_cast<int32_t>(operand.value), size);
        }
        return x86::ptr(gp(operand.base), static_cast<int32_t>(operand.value), size);
    }

    // The host register that caches a context word operand.
    std::optional<x86::Gp> cached(const Opnd& operand) const {
        int slot = cache_slot(operand);
        if (slot < 0) {
            return std::nullopt;
        }
        return cache_[static_cast<size_t>(slot)].second;
    }

    // The index in cache_ of a cached context word operand, or -1.
    int cache_slot(const Opnd& operand) const {
        if (operand.kind != Opnd::Kind::Mem || operand.base != Reg::S1) {
            return -1;
        }
        if (!irregular_cache_) {
            int64_t word = context_word(operand.value);
            return word < 0 ? -1 : slot_of_word_[static_cast<size_t>(word)];
        }
        for (size_t i = 0; i < cache_.size(); i++) {
            if (cache_[i].first == operand.value) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // The context word at `offset`, -1 when it is not a word's offset.
    static int64_t context_word(int64_t offset) {
        return offset >= 0 && offset < static_cast<int64_t>(8 * context_slots) && offset % 8 == 0 ? offset / 8 : -1;
    }

    // Notes that the cache entry `index` holds the word at `offset`: the first entry of a word is
    // the one that the lookups find.
    void index_word(std::array<int8_t, context_slots>& table, int32_t offset, size_t index) {
        int64_t word = context_word(offset);
        if (word < 0 || index > INT8_MAX) {
            irregular_cache_ = true;
        } else if (table[static_cast<size_t>(word)] < 0) {
            table[static_cast<size_t>(word)] = static_cast<int8_t>(index);
        }
    }

    bool is_stale(const Opnd& operand) const {
        int slot = cache_slot(operand);
        return slot >= 0 && (stale_ >> slot & 1) != 0;
    }

    void set_stale(const Opnd& operand, bool stale) {
        if (int slot = cache_slot(operand); slot >= 0) {
            stale_ = stale ? stale_ | 1u << slot : stale_ & ~(1u << slot);
            words_ &= ~(1u << slot);
        }
    }

    // A cached word just written whole with a sign-extended word.
    void mark_word(const Opnd& operand) {
        if (int slot = cache_slot(operand); slot >= 0 && (stale_ >> slot & 1) == 0) {
            words_ |= 1u << slot;
        }
    }

    // The register of a cached word that is read: all 64 bits of it unless `low_only`.
    std::optional<x86::Gp> read_cached(const Opnd& operand, bool low_only) {
        int slot = cache_slot(operand);
        if (slot < 0) {
            return std::nullopt;
        }
        const x86::Gp& reg = cache_[slot].second;
        if (!low_only && (stale_ >> slot & 1) != 0) {
            a_.movsxd(reg, reg.r32());
            stale_ &= ~(1u << slot);
            words_ |= 1u << slot;
        }
        return reg;
    }

    // Sign-extends every stale word.
    void extend_stale() { extend_stale_except(0); }

    // Sign-extends the stale words but those in `words` (context words, bit n for offset 8n).
    void extend_stale_except(uint64_t words) {
        uint32_t kept = slots_of(words);
        for (size_t i = 0; i < cache_.size() && (stale_ & ~kept) != 0; i++) {
            if ((stale_ >> i & 1) != 0 && (kept >> i & 1) == 0) {
                a_.movsxd(cache_[i].second, cache_[i].second.r32());
                stale_ &= ~(1u << i);
                words_ |= 1u << i;
            }
        }
    }

    // The cache slots of the cached words among `words`.
    uint32_t slots_of(uint64_t words) const {
        uint32_t slots = 0;
        for (size_t i = 0; i < cache_.size(); i++) {
            int32_t offset = cache_[i].first;
            if (offset >= 0 && offset < 8 * 64 && offset % 8 == 0 && (words >> (offset / 8) & 1) != 0) {
                slots |= 1u << i;
            }
        }
        return slots;
    }

    // The context words that are stale now.
    uint64_t stale_words() const { return context_words(stale_); }

    // The context words of a set of cache slots.
    uint64_t context_words(uint32_t slots) const {
        uint64_t words = 0;
        for (size_t i = 0; i < cache_.size(); i++) {
            if ((slots >> i & 1) != 0) {
                words |= uint64_t{1} << (cache_[i].first / 8);
            }
        }
        return words;
    }

    // What is known at a label: nothing unless declared.
    LabelWords label_words(LabelId label) const {
        const LabelWords* found = label_words_.find(label);
        return found == nullptr ? LabelWords{} : *found;
    }

    // A label that one jump alone reaches, or null.
    LabelWords* carried_label(LabelId label) {
        LabelWords* found = label_words_.find(label);
        return found != nullptr && found->carried ? found : nullptr;
    }

    // Before a jump to `target`: the stale words that the label does not take as they are are
    // extended; a label that this jump alone reaches takes them all.
    void leave_stale_for(LabelId target) {
        if (LabelWords* carried = carried_label(target)) {
            carried->words = stale_words();
            return;
        }
        extend_stale_except(label_words(target).words);
    }

    static bool bitwise(IntOp op) { return op == IntOp::And || op == IntOp::Or || op == IntOp::Xor; }

    // An operand known to be its low word sign-extended: a stale word, a cached word known to
    // hold one, or an immediate of that form.
    bool known_word(const Opnd& operand) const {
        if (operand.is_imm()) {
            return static_cast<int32_t>(operand.value) == operand.value;
        }
        int slot = cache_slot(operand);
        return slot >= 0 && ((stale_ | words_) >> slot & 1) != 0;
    }

    // The sources of a commutative operation, the one held in the destination's register first,
    // so that the operation can work in that register.
    std::pair<Opnd, Opnd> in_destination_order(IntOp op, const Opnd& dst, const Opnd& a, const Opnd& b) const {
        bool commutative = op == IntOp::Add || op == IntOp::Mul || bitwise(op);
        std::optional<x86::Gp> reg = cached(dst);
        if (commutative && reg && cached(b) == reg && cached(a) != reg) {
            return {b, a};
        }
        return {a, b};
    }

    // The cached word `dst` = a op b on 32 bits, left stale.
    void word_into_cache(IntOp op, const Opnd& dst, const Opnd& a, const Opnd& b) {
        x86::Gp reg = *cached(dst);
        bool b_in_reg = cached(b) == reg;
        bool a_in_reg = cached(a) == reg;
        x86::Gp work = b_in_reg && !a_in_reg ? x86::Gp(x86::r11) : reg;
        compute(op, true, work, a, b, a_in_reg && work == reg);
        if (work != reg) {
            a_.mov(reg.r32(), work.r32());
        }
        // A mask without the sign bit leaves a word that the 32-bit operation has zero-extended:
        // its upper half is right.
        auto clears_sign = [](const Opnd& mask) { return mask.is_imm() && mask.value >= 0 && mask.value <= INT32_MAX; };
        set_stale(dst, !(op == IntOp::And && (clears_sign(a) || clears_sign(b))));
    }

    const VectorCacheEntry* vector_entry(const Opnd& operand) const {
        if (operand.kind != Opnd::Kind::Mem || operand.base != Reg::S1) {
            return nullptr;
        }
        if (!irregular_cache_) {
            int64_t word = context_word(operand.value);
            int index = word < 0 ? -1 : vector_of_word_[static_cast<size_t>(word)];
            return index < 0 ? nullptr : &vector_cache_[static_cast<size_t>(index)];
        }
        for (const VectorCacheEntry& entry : vector_cache_) {
            if (entry.offset == operand.value) {
                return &entry;
            }
        }
        return nullptr;
    }

    // The vector register that caches a float word operand accessed with `size` bytes. A 64-bit
    // access to a word kept as its low half alone goes through the context, which is flushed first.
    std::optional<x86::Xmm> cached_in_vector(const Opnd& operand, uint32_t size = 4) {
        const VectorCacheEntry* entry = vector_entry(operand);
        if (entry == nullptr) {
            return std::nullopt;
        }
        if (entry->low_only && size > 4) {
            flush_vector_cache();
            return std::nullopt;
        }
        return entry->reg;
    }

    bool is_low_only(const Opnd& operand) const {
        const VectorCacheEntry* entry = vector_entry(operand);
        return entry != nullptr && entry->low_only;
    }

    void reload_vector_cache() {
        for (size_t i = 0; i < vector_cache_.size(); i++) {
            const VectorCacheEntry& entry = vector_cache_[i];
            if (a_.put_encoded(vector_cache_moves_[i].load, vector_cache_moves_[i].load_length)) {
                continue;
            }
            if (entry.low_only) {
                a_.movss(entry.reg, x86::ptr(gp(Reg::S1), entry.offset));
            } else {
                a_.movsd(entry.reg, x86::ptr(gp(Reg::S1), entry.offset));
            }
        }
    }

    void reload_cache() {
        stale_ = 0;
        words_ = 0;
        for (size_t i = 0; i < cache_.size(); i++) {
            if (!a_.put_encoded(cache_moves_[i].load, cache_moves_[i].load_length)) {
                a_.mov(cache_[i].second, x86::ptr(gp(Reg::S1), cache_[i].first));
            }
        }
        reload_vector_cache();
    }

    // Some of the cached words, to or from the context.
    void store_words(std::span<const std::pair<int32_t, x86::Gp>> words, std::span<const VectorCacheEntry> vectors) {
        for (const auto& [offset, reg] : words) {
            a_.mov(x86::ptr(gp(Reg::S1), offset), reg);
        }
        for (const VectorCacheEntry& entry : vectors) {
            if (entry.low_only) {
                a_.movss(x86::ptr(gp(Reg::S1), entry.offset), entry.reg);
            } else {
                a_.movsd(x86::ptr(gp(Reg::S1), entry.offset), entry.reg);
            }
        }
    }

    void load_words(std::span<const std::pair<int32_t, x86::Gp>> words, std::span<const VectorCacheEntry> vectors) {
        for (const auto& [offset, reg] : words) {
            a_.mov(reg, x86::ptr(gp(Reg::S1), offset));
        }
        for (const VectorCacheEntry& entry : vectors) {
            if (entry.low_only) {
                a_.movss(entry.reg, x86::ptr(gp(Reg::S1), entry.offset));
            } else {
                a_.movsd(entry.reg, x86::ptr(gp(Reg::S1), entry.offset));
            }
        }
    }

    void flush_vector_cache() {
        for (size_t i = 0; i < vector_cache_.size(); i++) {
            const VectorCacheEntry& entry = vector_cache_[i];
            if (a_.put_encoded(vector_cache_moves_[i].store, vector_cache_moves_[i].store_length)) {
                continue;
            }
            if (entry.low_only) {
                a_.movss(x86::ptr(gp(Reg::S1), entry.offset), entry.reg);
            } else {
                a_.movsd(x86::ptr(gp(Reg::S1), entry.offset), entry.reg);
            }
        }
    }

    void flush_cache() {
        extend_stale();
        for (size_t i = 0; i < cache_.size(); i++) {
            if (!a_.put_encoded(cache_moves_[i].store, cache_moves_[i].store_length)) {
                a_.mov(x86::ptr(gp(Reg::S1), cache_[i].first), cache_[i].second);
            }
        }
        flush_vector_cache();
    }

    // A word that the odd-float pointer designates may lie in a cached float word: the context
    // must be up to date before it is read through S5.
    void prepare_read(const Opnd& operand) {
        if (operand.kind == Opnd::Kind::Mem && operand.base == Reg::S5) {
            flush_vector_cache();
        }
    }

    // Loads `src` into the 64-bit register `dst` as the move `op` does; `use_cache` false reads a
    // cached context word from memory.
    void load(const x86::Gp& dst, const Opnd& src, MoveOp op, bool use_cache = true) {
        if (int slot = use_cache && op == MoveOp::Mov ? cache_slot(src) : -1;
            slot >= 0 && (stale_ >> slot & 1) != 0 && cache_[slot].second != dst) {
            // A copy of a stale word: extended on the way, the word itself stays as it is.
            a_.movsxd(dst, cache_[slot].second.r32());
            return;
        }
        if (std::optional<x86::Gp> reg = use_cache ? read_cached(src, op != MoveOp::Mov) : std::nullopt) {
            load_register(dst, *reg, op);
            return;
        }
        if (std::optional<x86::Xmm> xmm = use_cache ? cached_in_vector(src, access_size(op)) : std::nullopt) {
            a_.movq(dst, *xmm);
            load_register(dst, dst, op);
            return;
        }
        prepare_read(src);
        switch (src.kind) {
        case Opnd::Kind::Imm: {
            int64_t value = extend_immediate(op, src.value);
            if (value == 0) {
                a_.xor_(dst.r32(), dst.r32());
            } else if (value > 0 && value <= UINT32_MAX) {
                a_.mov(dst.r32(), Imm(value));
            } else {
                a_.mov(dst, Imm(value));
            }
            return;
        }
        case Opnd::Kind::Reg:
            load_register(dst, gp(src.base), op);
            return;
        case Opnd::Kind::Mem:
        case Opnd::Kind::MemIndex: {
            x86::Mem m = mem(src, access_size(op));
            switch (op) {
            case MoveOp::Mov:
                a_.mov(dst, m);
                return;
            case MoveOp::Mov32:
            case MoveOp::MovU32:
                a_.mov(dst.r32(), m);
                return;
            case MoveOp::MovS32:
                a_.movsxd(dst, m);
                return;
            case MoveOp::MovS16:
            case MoveOp::MovS8:
                a_.movsx(dst, m);
                return;
            case MoveOp::MovU16:
            case MoveOp::MovU8:
                a_.movzx(dst.r32(), m);
                return;
            }
            return;
        }
        case Opnd::Kind::FReg:
            a_.movq(dst, x86::xmm0);
            return;
        }
    }

    void load_register(const x86::Gp& dst, const x86::Gp& source, MoveOp op) {
        switch (op) {
        case MoveOp::Mov:
            if (source != dst) {
                a_.mov(dst, source);
            }
            return;
        case MoveOp::Mov32:
        case MoveOp::MovU32:
            a_.mov(dst.r32(), source.r32());
            return;
        case MoveOp::MovS32:
            a_.movsxd(dst, source.r32());
            return;
        case MoveOp::MovS16:
            a_.movsx(dst, source.r16());
            return;
        case MoveOp::MovU16:
            a_.movzx(dst.r32(), source.r16());
            return;
        case MoveOp::MovS8:
            a_.movsx(dst, source.r8());
            return;
        case MoveOp::MovU8:
            a_.movzx(dst.r32(), source.r8());
            return;
        }
    }

    // Writes the low `size` bytes of `value` to `dst` (a register receives all 64 bits). A cached
    // context word is written to its register alone; a write through S5 reaches the cached float
    // words through the context.
    void store(const Opnd& dst, const x86::Gp& value, uint32_t size) {
        if (dst.kind == Opnd::Kind::Reg) {
            if (gp(dst.base) != value) {
                a_.mov(gp(dst.base), value);
            }
            return;
        }
        std::optional<x86::Gp> reg = cached(dst);
        std::optional<x86::Xmm> xmm = cached_in_vector(dst, size);
        if (xmm && size == 4 && is_low_only(dst)) {
            a_.movd(*xmm, value.r32());
        } else if (reg && size == 8) {
            if (*reg != value) {
                a_.mov(*reg, value);
            }
            set_stale(dst, false);
        } else if (xmm && size == 8) {
            a_.movq(*xmm, value);
        } else if (xmm && size == 4) {
            a_.movd(x86::xmm2, value.r32());
            a_.movss(*xmm, x86::xmm2);
        } else if (reg || xmm || vector_entry(dst)) {
            // A narrower (or, for a word kept as its low half, wider) write into a cached word:
            // through the context.
            flush_cache();
            a_.mov(mem(dst, size), sized(value, size));
            reload_cache();
        } else if (dst.base == Reg::S5) {
            flush_vector_cache();
            a_.mov(mem(dst, size), sized(value, size));
            reload_vector_cache();
        } else {
            a_.mov(mem(dst, size), sized(value, size));
        }
    }

    // The second source of an arithmetic instruction on a `word` or 64-bit destination.
    Operand_ arithmetic_source(const Opnd& b, bool word) {
        if (std::optional<x86::Gp> reg = read_cached(b, word)) {
            return word ? Operand_(reg->r32()) : Operand_(*reg);
        }
        if (vector_entry(b)) {
            flush_vector_cache();
            return mem(b, word ? 4 : 8);
        }
        prepare_read(b);
        switch (b.kind) {
        case Opnd::Kind::Imm: {
            int64_t value = word ? static_cast<int32_t>(b.value) : b.value;
            if (fits_int32(value)) {
                return Imm(value);
            }
            return x86::qword_ptr(embedded_word(static_cast<uint64_t>(value)));
        }
        case Opnd::Kind::Reg:
            return word ? gp(b.base).r32() : gp(b.base);
        default:
            return mem(b, word ? 4 : 8);
        }
    }

    // w = a + b in one instruction, when a is in another register and b is a register or a
    // displacement: the sum of an address computation, truncated to w's width.
    bool add_as_address(const x86::Gp& w, const Opnd& a, const Opnd& b) {
        if (w.size() == 8 && (is_stale(a) || is_stale(b))) {
            return false; // the stale word is extended on its way to the sum instead
        }
        std::optional<x86::Gp> base = a.kind == Opnd::Kind::Reg ? gp(a.base) : read_cached(a, w.size() == 4);
        if (!base || base->id() == w.id()) {
            return false;
        }
        if (b.is_imm()) {
            int64_t value = w.size() == 4 ? static_cast<int32_t>(b.value) : b.value;
            if (value == 0 || !fits_int32(value)) {
                return false;
            }
            a_.lea(w, x86::ptr(*base, static_cast<int32_t>(value)));
            return true;
        }
        std::optional<x86::Gp> index = b.kind == Opnd::Kind::Reg ? gp(b.base) : read_cached(b, w.size() == 4);
        if (!index) {
            return false;
        }
        a_.lea(w, x86::ptr(*base, *index));
        return true;
    }

    void emit_shift(IntOp op, bool word, const x86::Gp& w, const Opnd& count, bool count_in_rcx) {
        InstId id = op == IntOp::Shl ? x86::Inst::kIdShl : op == IntOp::Lshr ? x86::Inst::kIdShr : x86::Inst::kIdSar;
        if (count.is_imm()) {
            a_.emit(id, w, Imm(count.value & (word ? 31 : 63)));
            return;
        }
        if (count_in_rcx) {
            a_.emit(id, w, x86::cl);
            return;
        }
        a_.movq(x86::xmm2, x86::rcx);
        load(x86::rcx, count, MoveOp::Mov32);
        a_.emit(id, w, x86::cl);
        a_.movq(x86::rcx, x86::xmm2);
    }

    void compare(const Opnd& a, const Opnd& b) {
        if (!a.is_imm() && known_word(a) && known_word(b)) {
            // Sign extension keeps the order of words, signed and unsigned: their low halves
            // compare as the whole values do.
            x86::Gp left = *read_cached(a, true);
            if (b.is_imm() && b.value == 0) {
                a_.test(left.r32(), left.r32());
            } else {
                a_.emit(x86::Inst::kIdCmp, left.r32(), arithmetic_source(b, true));
            }
            return;
        }
        x86::Gp left = x86::r11;
        if (a.kind == Opnd::Kind::Reg) {
            left = gp(a.base);
        } else if (std::optional<x86::Gp> reg = read_cached(a, false)) {
            left = *reg;
        } else {
            load(left, a, MoveOp::Mov);
        }
        if (b.is_imm() && b.value == 0) {
            a_.test(left, left);
            return;
        }
        a_.emit(x86::Inst::kIdCmp, left, arithmetic_source(b, false));
    }

    // Before a call the cached words go back to the context, which the callee may read; the
    // argument registers double as cache registers, so arguments are read from the context.
    void pass_arguments(std::initializer_list<Opnd> args) {
        flush_cache();
        load_arguments(args);
    }

    void load_arguments(std::initializer_list<Opnd> args) {
        size_t i = 0;
        for (const Opnd& arg : args) {
            load(argument_registers_[i++], arg, MoveOp::Mov, false);
        }
    }

    void load_float(const x86::Xmm& dst, const Opnd& src, bool dbl) {
        if (src.kind == Opnd::Kind::FReg) {
            a_.movaps(dst, x86::xmm0);
        } else if (std::optional<x86::Xmm> reg = cached_in_vector(src, dbl ? 8 : 4)) {
            a_.movaps(dst, *reg);
        } else if (prepare_read(src); dbl) {
            a_.movsd(dst, mem(src, 8));
        } else {
            a_.movss(dst, mem(src, 4));
        }
    }

    // A single precision write replaces the low word only.
    void store_float(const Opnd& dst, const x86::Xmm& src, bool dbl) {
        if (dst.kind == Opnd::Kind::FReg) {
            a_.movaps(x86::xmm0, src);
            return;
        }
        if (std::optional<x86::Xmm> reg = cached_in_vector(dst, dbl ? 8 : 4)) {
            if (dbl) {
                a_.movsd(*reg, src);
            } else if (is_low_only(dst)) {
                a_.movaps(*reg, src); // no merge: nothing waits for the register's old value
            } else {
                a_.movss(*reg, src);
            }
            return;
        }
        bool through_odd_pointer = dst.base == Reg::S5 || vector_entry(dst) != nullptr;
        if (through_odd_pointer) {
            flush_vector_cache();
        }
        if (dbl) {
            a_.movsd(mem(dst, 8), src);
        } else {
            a_.movss(mem(dst, 4), src);
        }
        if (through_odd_pointer) {
            reload_vector_cache();
        }
    }

    Operand_ float_source(const Opnd& src, bool dbl) {
        if (src.kind == Opnd::Kind::FReg) {
            return x86::xmm0;
        }
        if (std::optional<x86::Xmm> reg = cached_in_vector(src, dbl ? 8 : 4)) {
            return *reg;
        }
        prepare_read(src);
        return mem(src, dbl ? 8 : 4);
    }

    void compare_floats(const x86::Xmm& a, const Operand_& b, bool dbl) {
        a_.emit(dbl ? x86::Inst::kIdUcomisd : x86::Inst::kIdUcomiss, a, b);
    }

    FrameDescription frame_;
    FailureFlag failure_;
    CodeHolder code_;
    JumpJoiningAssembler a_;
    std::vector<EmbeddedWord> embedded_words_;
    std::unordered_map<uint64_t, Label> constants_;
    std::vector<std::pair<int32_t, x86::Gp>> cache_; // context offset, host register
    std::vector<ContextMoves> cache_moves_;          // of each cache_ entry
    uint32_t stale_ = 0;                             // bit i: cache_[i] is stale
    uint32_t words_ = 0; // bit i: cache_[i] is whole and holds a sign-extended word
    // Whether the code emitted last can fall through to what comes next.
    bool reachable_ = true;
    LabelWordsTable label_words_;
    std::vector<VectorCacheEntry> vector_cache_;
    std::vector<ContextMoves> vector_cache_moves_; // of each vector_cache_ entry
    // The index in cache_ and in vector_cache_ of each context word's entry, -1 for none: the
    // lookup of every operand, instead of a search of the lists. Lists with an entry at an offset
    // that is not a word's (none so far) are searched.
    std::array<int8_t, context_slots> slot_of_word_ = filled(-1);
    std::array<int8_t, context_slots> vector_of_word_ = filled(-1);
    bool irregular_cache_ = false;
    static std::array<int8_t, context_slots> filled(int8_t value) {
        std::array<int8_t, context_slots> table;
        table.fill(value);
        return table;
    }
    // What the function begun by the last enter() touches, for its summary.
    std::bitset<context_slots> touched_;
    uint64_t assigned_registers_ = 0;
    bool makes_calls_ = false; // other than to summarized functions
    uint64_t callee_registers_ = 0;
    std::vector<LabelId> callee_entries_;
    std::vector<LabelId> checked_entries_; // of every call to a summarized function
    uintptr_t base_ = 0;
    const x86::Gp cache_pool_[4] = {x86::r9, x86::rsi, x86::rdi, x86::r8};
    const x86::Xmm vector_pool_[13] = {x86::xmm3,  x86::xmm4,  x86::xmm5,  x86::xmm6,  x86::xmm7,
                                       x86::xmm8,  x86::xmm9,  x86::xmm10, x86::xmm11, x86::xmm12,
                                       x86::xmm13, x86::xmm14, x86::xmm15};
    static inline const x86::Gp saved_[kSavedRegisters] = {x86::rbx, x86::rbp, x86::r12, x86::r13, x86::r14, x86::r15};
    const x86::Gp argument_registers_[3] = {x86::rdi, x86::rsi, x86::rdx};
};

} // namespace

std::unique_ptr<Emitter> make_host_emitter() {
    return std::make_unique<X64Emitter>();
}

} // namespace Crucible::live
