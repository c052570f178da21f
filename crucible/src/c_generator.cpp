// The C text back end.

#include "crucible/c_generator.hpp"

#include <array>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "crucible/analysis.hpp"

namespace Crucible {
namespace {

// How a two-source operation is written: a function around the sources, an operator between
// them, or both ("~(a | b)"). Empty means none.
struct BinaryNotation {
    // With both parts set, the function wraps the whole operator expression: "S32" and "<<" give
    // S32(a << b). With no operator, the two sources become its arguments, as in ADD32(a, b).
    std::string_view function;
    std::string_view op;
};

// Relies on AlwaysFalse being the last enumerator. A type added after it would fall outside the
// table that this count sizes.
constexpr size_t binary_op_type_count = static_cast<size_t>(BinaryOpType::AlwaysFalse) + 1;

// Filled at compile time and indexed by the numeric value of the type. Types not set here keep two
// empty strings. Among them are the unordered equalities, AlwaysTrue and AlwaysFalse, which
// get_binary_expr_string writes itself, and the whole unaligned loads, which process_binary_op
// handles before any lookup.
constexpr std::array<BinaryNotation, binary_op_type_count> binary_notation = [] {
    std::array<BinaryNotation, binary_op_type_count> table{};
    auto set = [&table](BinaryOpType type, std::string_view function, std::string_view op) {
        table[static_cast<size_t>(type)] = {function, op};
    };
    using T = BinaryOpType;
    set(T::AddWord, "ADD32", "");
    set(T::SubWord, "SUB32", "");
    set(T::AddDoubleword, "", "+");
    set(T::AddSingle, "", "+");
    set(T::AddDouble, "", "+");
    set(T::SubDoubleword, "", "-");
    set(T::SubSingle, "", "-");
    set(T::SubDouble, "", "-");
    set(T::MulSingle, "MUL_S", "");
    set(T::MulDouble, "MUL_D", "");
    set(T::DivSingle, "DIV_S", "");
    set(T::DivDouble, "DIV_D", "");
    set(T::BitAnd, "", "&");
    set(T::BitOr, "", "|");
    set(T::BitXor, "", "^");
    set(T::BitNor, "~", "|");
    set(T::ShiftLeftWord, "S32", "<<");
    set(T::ShiftLeftDoubleword, "", "<<");
    set(T::ShiftRightLogicalWord, "S32", ">>");
    set(T::ShiftRightArithWord, "S32", ">>");
    set(T::ShiftRightLogicalDoubleword, "", ">>");
    set(T::ShiftRightArithDoubleword, "", ">>");
    set(T::Equal, "", "==");
    set(T::EqualSingle, "", "==");
    set(T::EqualDouble, "", "==");
    set(T::NotEqual, "", "!=");
    set(T::Less, "", "<");
    set(T::LessSingle, "", "<");
    set(T::LessDouble, "", "<");
    set(T::LessEqual, "", "<=");
    set(T::LessEqualSingle, "", "<=");
    set(T::LessEqualDouble, "", "<=");
    // True when an operand is NaN as well: the opposite ordered comparison, negated.
    set(T::UnorderedLessSingle, "!", ">=");
    set(T::UnorderedLessDouble, "!", ">=");
    set(T::UnorderedLessEqualSingle, "!", ">");
    set(T::UnorderedLessEqualDouble, "!", ">");
    set(T::Greater, "", ">");
    set(T::GreaterEqual, "", ">=");
    set(T::LoadDoubleword, "LD", "");
    set(T::LoadWord, "MEM_W", "");
    set(T::LoadWordUnsigned, "MEM_WU", "");
    set(T::LoadHalf, "MEM_H", "");
    set(T::LoadHalfUnsigned, "MEM_HU", "");
    set(T::LoadByte, "MEM_B", "");
    set(T::LoadByteUnsigned, "MEM_BU", "");
    set(T::LoadDoublewordLeft, "do_ldl", "");
    set(T::LoadDoublewordRight, "do_ldr", "");
    set(T::LoadWordLeft, "do_lwl", "");
    set(T::LoadWordRight, "do_lwr", "");
    return table;
}();

// The text around an operand for each conversion: prefix and suffix.
struct ConversionNotation {
    // May open more than one parenthesis, as "S32(S64(roundf(" does, and the suffix has to close
    // exactly as many.
    std::string_view prefix;
    std::string_view suffix;
};

ConversionNotation conversion_notation(UnaryOpType conversion) {
    using U = UnaryOpType;
    switch (conversion) {
    // Both leave the operand text bare, so the surrounding expression works in whatever C type
    // that text already has.
    case U::Identity:
    case U::AsUnsigned64: return {"", ""};
    case U::AsSigned32: return {"S32(", ")"};
    case U::AsUnsigned32: return {"U32(", ")"};
    case U::AsSigned64: return {"SIGNED(", ")"};
    // Shifted as unsigned: an immediate from 0x8000 on shifted in an int would overflow it.
    case U::LoadUpper: return {"S32((uint32_t)", " << 16)"};
    // C leaves a shift by the operand's width or more undefined, so the count is masked first: 33
    // & 31 shifts by 1.
    case U::LowFiveBits: return {"(", " & 31)"};
    case U::LowSixBits: return {"(", " & 63)"};
    // The cast has no parentheses around its operand. That works because a register's text is a
    // member or index expression, which binds tighter than a cast.
    case U::TruncateToInt32: return {"(int32_t)", ""};
    case U::NegSingle:
    case U::NegDouble: return {"-", ""};
    case U::AbsSingle: return {"fabsf(", ")"};
    case U::AbsDouble: return {"fabs(", ")"};
    case U::SqrtSingle: return {"sqrtf(", ")"};
    case U::SqrtDouble: return {"sqrt(", ")"};
    case U::CvtSW: return {"CVT_S_W(", ")"};
    case U::CvtWS: return {"CVT_W_S(", ")"};
    case U::CvtDW: return {"CVT_D_W(", ")"};
    case U::CvtWD: return {"CVT_W_D(", ")"};
    case U::CvtDS: return {"CVT_D_S(", ")"};
    case U::CvtSD: return {"CVT_S_D(", ")"};
    case U::CvtDL: return {"CVT_D_L(", ")"};
    case U::CvtLD: return {"CVT_L_D(", ")"};
    case U::CvtSL: return {"CVT_S_L(", ")"};
    case U::CvtLS: return {"CVT_L_S(", ")"};
    case U::TruncWS: return {"TRUNC_W_S(", ")"};
    case U::TruncWD: return {"TRUNC_W_D(", ")"};
    case U::TruncLS: return {"TRUNC_L_S(", ")"};
    case U::TruncLD: return {"TRUNC_L_D(", ")"};
    // Ties away from zero, as MIPS round does. The word forms keep the low word of the saturated
    // 64-bit result, as the native helpers do (lround leaves values beyond its range unspecified).
    case U::RoundWS: return {"S32(S64(roundf(", ")))"};
    case U::RoundWD: return {"S32(S64(round(", ")))"};
    case U::RoundLS: return {"S64(roundf(", "))"};
    case U::RoundLD: return {"S64(round(", "))"};
    case U::CeilWS: return {"S32(ceilf(", "))"};
    case U::CeilWD: return {"S32(ceil(", "))"};
    case U::CeilLS: return {"S64(ceilf(", "))"};
    case U::CeilLD: return {"S64(ceil(", "))"};
    case U::FloorWS: return {"S32(floorf(", "))"};
    case U::FloorWD: return {"S32(floor(", "))"};
    case U::FloorLS: return {"S64(floorf(", "))"};
    case U::FloorLD: return {"S64(floor(", "))"};
    }
    return {"", ""};
}

// Register 0 reads as the literal 0. The text is then no valid assignment target, so code that
// writes to a register must rule out register 0 first, with writes_r0 or a test of the number.
std::string gpr_text(int reg) {
    return reg != 0 ? fmt::format("ctx->r{}", reg) : "0";
}

// The register a jump or call goes through: the value kept before its delay slot lives in the
// function's local `jump_target`.
std::string jump_register_text(int reg) {
    // kept_jump_target is a marker, not a register number, so it has to be caught before gpr_text
    // would print it as one.
    return reg == kept_jump_target ? "jump_target" : gpr_text(reg);
}

// Writes the immediate as a macro over a section index and an offset in that section, so the
// generated code works out the address half itself. Section 3 with offset 0x1A4 gives
// RELOC_HI16(3, 0X1A4), or REF_RELOC_HI16(3, 0X1A4) when tagged as a reference.
std::string relocation_text(const InstructionContext& ctx) {
    std::string_view prefix = ctx.reloc_tag_as_reference ? "REF_" : "";
    switch (ctx.reloc_type) {
    case RelocType::R_MIPS_LO16:
        return fmt::format("{}RELOC_LO16({}, {:#X})", prefix, ctx.reloc_section_index, ctx.reloc_target_section_offset);
    case RelocType::R_MIPS_HI16:
        return fmt::format("{}RELOC_HI16({}, {:#X})", prefix, ctx.reloc_section_index, ctx.reloc_target_section_offset);
    default:
        // A relocation of another type stops generation here, rather than letting an immediate
        // through that ignores it.
        throw std::runtime_error(fmt::format("Unexpected reloc type {}\n", static_cast<int>(ctx.reloc_type)));
    }
}

// Gives the bare C text of an operand, with no conversion. The general register texts can also be
// assignment targets, except for register 0.
std::string get_operand_string(Operand operand, const InstructionContext& ctx) {
    auto fpr_word = [](int reg) {
        // An odd register goes through f_odd, and the index arithmetic is left to the C compiler:
        // register 5 gives ctx->f_odd[(5 - 1) * 2], which is element 8.
        return reg % 2 == 0 ? fmt::format("ctx->f{}.u32l", reg) : fmt::format("ctx->f_odd[({} - 1) * 2]", reg);
    };
    // When set, the relocation macro replaces the instruction's own imm16 in both immediate forms
    // below.
    bool relocated = ctx.reloc_type != RelocType::R_MIPS_NONE;
    using O = Operand;
    switch (operand) {
    case O::Rd: return gpr_text(ctx.rd);
    case O::Rs: return gpr_text(ctx.rs);
    case O::Rt: return gpr_text(ctx.rt);
    case O::FdAsSingle: return fmt::format("ctx->f{}.fl", ctx.fd);
    case O::FsAsSingle: return fmt::format("ctx->f{}.fl", ctx.fs);
    case O::FtAsSingle: return fmt::format("ctx->f{}.fl", ctx.ft);
    case O::FdAsDouble: return fmt::format("ctx->f{}.d", ctx.fd);
    case O::FsAsDouble: return fmt::format("ctx->f{}.d", ctx.fs);
    case O::FtAsDouble: return fmt::format("ctx->f{}.d", ctx.ft);
    case O::FdAsWord: return fpr_word(ctx.fd);
    case O::FsAsWord: return fpr_word(ctx.fs);
    case O::FtAsWord: return fpr_word(ctx.ft);
    case O::FdAsDoubleword: return fmt::format("ctx->f{}.u64", ctx.fd);
    case O::FsAsDoubleword: return fmt::format("ctx->f{}.u64", ctx.fs);
    case O::FtAsDoubleword: return fmt::format("ctx->f{}.u64", ctx.ft);
    case O::Imm16Unsigned: return relocated ? relocation_text(ctx) : fmt::format("{:#X}", ctx.imm16);
    case O::Imm16Signed:
        // The value is made signed before printing, and fmt writes a sign and a magnitude: 0xFFF8
        // becomes -0X8. A relocated half gets the same 16-bit signed reading through a cast in the
        // generated text.
        return relocated ? "(int16_t)" + relocation_text(ctx)
                         : fmt::format("{:#X}", static_cast<int16_t>(ctx.imm16));
    case O::ShiftAmount: return fmt::format("{}", ctx.sa);
    // The sum stays in the text as one parenthesised operand: a shift amount of 4 gives (4 + 32),
    // a shift by 36.
    case O::ShiftAmountPlus32: return fmt::format("({} + 32)", ctx.sa);
    case O::FpCondition: return "c1cs";
    case O::Hi: return "hi";
    case O::Lo: return "lo";
    case O::Zero: return "0";
    case O::FdAsWordHigh:
    case O::FsAsWordHigh:
    case O::FtAsWordHigh: return "";
    }
    return "";
}

// Wraps the bare text in the conversion. LoadUpper on an unsigned immediate of 0x8034 gives
// S32((uint32_t)0X8034 << 16), where the cast applies before the shift.
std::string get_operand_string(Operand operand, UnaryOpType conversion, const InstructionContext& ctx) {
    ConversionNotation notation = conversion_notation(conversion);
    return fmt::format("{}{}{}", notation.prefix, get_operand_string(operand, ctx), notation.suffix);
}

// Writes to general register 0 are dropped.
bool writes_r0(Operand output, const InstructionContext& ctx) {
    // Only the general register operands are tested, since floating-point register 0 is an
    // ordinary register. Callers drop the whole operation on true, so a load into register 0 emits
    // no memory access either.
    return (output == Operand::Rd && ctx.rd == 0) || (output == Operand::Rs && ctx.rs == 0) ||
           (output == Operand::Rt && ctx.rt == 0);
}

// Tests for the Zero operand itself, not for a register field that happens to be 0. Comparing Rs
// with Rt where rt is 0 is therefore written out in full, as in "ctx->r4 == 0".
bool is_unconverted_zero(const BinaryOperands& operands) {
    return operands.sources[1] == Operand::Zero && operands.conversions[1] == UnaryOpType::Identity;
}

// `output` is the text of the operation's output, which the unaligned loads merge into.
std::string get_binary_expr_string(BinaryOpType type, const BinaryOperands& operands, const InstructionContext& ctx,
                              const std::string& output) {
    // Conversions are applied before any form is chosen, so the special cases below see the
    // finished text of both sources.
    std::string a = get_operand_string(operands.sources[0], operands.conversions[0], ctx);
    std::string b = get_operand_string(operands.sources[1], operands.conversions[1], ctx);
    const BinaryNotation& notation = binary_notation[static_cast<size_t>(type)];
    using T = BinaryOpType;

    // Comparisons with plain zero shrink to a truth test: the condition flag gives "!c1cs" here
    // and "c1cs" for NotEqual below.
    if (type == T::Equal && is_unconverted_zero(operands)) {
        return "!" + a;
    }
    if (type == T::NotEqual && is_unconverted_zero(operands)) {
        return a;
    }
    // Integer comparisons of two real operands are spelled with an explicit 1 or 0. A C comparison
    // already yields those values, so this affects the text and not the result.
    if (type == T::Less && !is_unconverted_zero(operands) && operands.sources[0] != Operand::FsAsSingle &&
        operands.sources[0] != Operand::FsAsDouble) {
        return fmt::format("{} {} {} ? 1 : 0", a, notation.op, b);
    }
    // Has to be true for equal values and also when either is NaN. Every ordered comparison with
    // NaN is false, so both negations hold: NaN and 2 give 1, while 1 and 2 give 0 because 1 < 2.
    if (type == T::UnorderedEqualSingle || type == T::UnorderedEqualDouble) {
        return fmt::format("(!({0} < {1}) && !({0} > {1}))", a, b);
    }
    // A range test on the enum, so it depends on the left and right loads standing together in
    // declaration order. These helpers also need rdram and the old register value, because each
    // half replaces just part of the register.
    if (type >= T::LoadDoublewordLeft && type <= T::LoadWordRight) {
        return fmt::format("{}(rdram, {}, {}, {})", notation.function, output, a, b);
    }
    if (!notation.function.empty() && !notation.op.empty()) {
        return fmt::format("{}({} {} {})", notation.function, a, notation.op, b);
    }
    if (!notation.function.empty()) {
        return fmt::format("{}({}, {})", notation.function, a, b);
    }
    // The result is not parenthesised. Callers place it alone on the right of an assignment or
    // inside the parentheses of an if, where precedence can't disturb it.
    if (!notation.op.empty()) {
        return fmt::format("{} {} {}", a, notation.op, b);
    }
    // Reached by types with no notation at all: AlwaysTrue gives 1 and the rest give 0.
    return type == T::AlwaysTrue ? "1" : "0";
}

// The offset of the right half of an unaligned pair whose left half has the instruction's offset.
std::string right_half_offset(const InstructionContext& ctx, bool doubleword) {
    // The offset is sign-extended before the addition, and the sum is an int, so it can't wrap at
    // 16 bits. For a word, 0x10 gives 0X13 and 0xFFFE gives -2 + 3 = 0X1.
    return fmt::format("{:#X}", static_cast<int16_t>(ctx.imm16) + (doubleword ? 7 : 3));
}

// Built from the address of the jump, so several tables in one function get separate variables.
// The declaration, the assignment and the switch all take the name from here and so agree.
std::string jr_addend_name(const JumpTable& table) {
    return fmt::format("jr_addend_{:08X}", table.jump_site);
}

} // namespace

void CGenerator::process_binary_op(const BinaryOp& op, const InstructionContext& ctx) const {
    // Must come before any text is written, since register 0 would appear as "0 = ...", which is
    // not C.
    if (writes_r0(op.output, ctx)) {
        return;
    }
    std::string output = get_operand_string(op.output, ctx);
    // These need two statements, which get_binary_expr_string can't supply because it returns a
    // single expression.
    if (op.type == BinaryOpType::LoadWordUnaligned || op.type == BinaryOpType::LoadDoublewordUnaligned) {
        // The two halves, one after the other.
        bool doubleword = op.type == BinaryOpType::LoadDoublewordUnaligned;
        std::string base = get_operand_string(op.operands.sources[0], ctx);
        fmt::print(output_, "{0} = do_{1}l(rdram, {0}, {2}, {3});\n    {0} = do_{1}r(rdram, {0}, {2}, {4});\n", output,
                   doubleword ? "ld" : "lw", base, get_operand_string(op.operands.sources[1], ctx),
                   right_half_offset(ctx, doubleword));
        return;
    }
    // The output text is used twice: as the assignment target, and as the old value that a left or
    // right load merges into.
    fmt::print(output_, "{} = {};\n", output, get_binary_expr_string(op.type, op.operands, ctx, output));
}

void CGenerator::process_unary_op(const UnaryOp& op, const InstructionContext& ctx) const {
    if (writes_r0(op.output, ctx)) {
        return;
    }
    // The conversion applies to the input alone. A LoadUpper of 0x8034 into register 2 gives
    // ctx->r2 = S32((uint32_t)0X8034 << 16);
    fmt::print(output_, "{} = {};\n", get_operand_string(op.output, ctx),
               get_operand_string(op.input, op.operation, ctx));
}

void CGenerator::process_store_op(const StoreOp& op, const InstructionContext& ctx) const {
    // Stores take their address from Rs plus the signed immediate, whatever the type. Only the
    // stored value varies, through op.value.
    std::string offset = get_operand_string(Operand::Imm16Signed, ctx);
    std::string base = get_operand_string(Operand::Rs, ctx);
    std::string value = get_operand_string(op.value, ctx);
    auto print_element = [&](std::string_view element) {
        // The element macro stands on the left of an assignment, so it has to expand to something
        // assignable.
        fmt::print(output_, "{}({}, {}) = {};\n", element, offset, base, value);
    };
    auto print_unaligned = [&](std::string_view helper) {
        fmt::print(output_, "{}(rdram, {}, {}, {});\n", helper, offset, base, value);
    };
    using S = StoreOpType;
    switch (op.type) {
    // Integer and floating-point word stores share one form, because op.value already names the
    // right register.
    case S::StoreWord:
    case S::StoreWordCop1: print_element("MEM_W"); return;
    case S::StoreHalf: print_element("MEM_H"); return;
    case S::StoreByte: print_element("MEM_B"); return;
    case S::StoreWordLeft: print_unaligned("do_swl"); return;
    case S::StoreWordRight: print_unaligned("do_swr"); return;
    case S::StoreDoublewordLeft: print_unaligned("do_sdl"); return;
    case S::StoreDoublewordRight: print_unaligned("do_sdr"); return;
    case S::StoreDoubleword:
    // SD takes the value first, unlike the unaligned helpers, which take it last.
    case S::StoreDoublewordCop1: fmt::print(output_, "SD({}, {}, {});\n", value, offset, base); return;
    case S::StoreWordUnaligned:
    case S::StoreDoublewordUnaligned: {
        // The two halves, one after the other.
        bool doubleword = op.type == S::StoreDoublewordUnaligned;
        std::string_view name = doubleword ? "sd" : "sw";
        // Offset 0x10 on a word store gives do_swl at 0X10 and then do_swr at 0X13, both with the
        // same base and value.
        fmt::print(output_, "do_{}l(rdram, {}, {}, {});\n    do_{}r(rdram, {}, {}, {});\n", name, offset, base, value,
                   name, right_half_offset(ctx, doubleword), base, value);
        return;
    }
    }
    // Every case above returns, so this is reached only by a type that none of them lists.
    throw std::runtime_error("Unhandled store op");
}

// Opens the function and declares the locals that other emitters name in their text: hi, lo and
// result for emit_muldiv, jump_target for kept jump registers, and c1cs for the floating-point
// condition. Renaming one here means renaming it there too.
void CGenerator::emit_function_start(const std::string& function_name, size_t function_index) const {
    fmt::print(output_,
               "KILN_FUNC void {}(uint8_t* rdram, kiln_context* ctx) {{\n"
               "    uint64_t hi = 0, lo = 0, result = 0, jump_target = 0;\n"
               "    int c1cs = 0;\n",
               function_name);
    // Both track the position within one function, so they start afresh here: outside any block,
    // with control able to arrive.
    depth_ = 0;
    reachable_ = true;
}

void CGenerator::emit_function_end() const {
    // If control can run off the end and a following address is known, the function there is
    // called and then this one returns, which stands in for falling through into it.
    if (end_ && reachable_) {
        fmt::print(output_, "LOOKUP_FUNC(0x{:08X})(rdram, ctx);\n", *end_);
        if (traced_) {
            output_ << "TRACE_RETURN()\n    ";
        }
        output_ << "return;\n";
    }
    // The empty statement lets a label be the last thing in the function, since C before C23
    // requires a statement after a label.
    output_ << ";}\n";
}

void CGenerator::top_level_exit() const {
    // A goto or return inside an if or a switch may be skipped at run time, so only one outside
    // every block makes the following text unreachable.
    if (depth_ == 0) {
        reachable_ = false;
    }
}

void CGenerator::emit_function_call_lookup(uint32_t address) const {
    fmt::print(output_, "LOOKUP_FUNC(0x{:08X})(rdram, ctx);\n", address);
}

void CGenerator::emit_function_call_by_register(int reg) const {
    // Given kept_jump_target, this reads the local that emit_keep_jump_target filled, so a delay
    // slot that overwrites the register does not change where the call goes.
    fmt::print(output_, "LOOKUP_FUNC({})(rdram, ctx);\n", jump_register_text(reg));
}

void CGenerator::emit_keep_jump_target(int reg) const {
    fmt::print(output_, "{} = {};\n", jump_register_text(kept_jump_target), gpr_text(reg));
}

void CGenerator::emit_function_call_reference_symbol(const Context& context, uint16_t section_index,
                                                     size_t symbol_index, uint32_t target_section_offset) const {
    // The section index picks the list that symbol_index counts in: events, imports or ordinary
    // reference symbols. An index beyond that list makes at() throw.
    const std::string& name = section_index == section_event    ? context.event_symbols.at(symbol_index).base.name
                              : section_index == section_import ? context.import_symbols.at(symbol_index).base.name
                                                                : context.reference_symbols.at(symbol_index).name;
    fmt::print(output_, "{}(rdram, ctx);\n", name);
}

void CGenerator::emit_function_call(const Context& context, size_t function_index) const {
    // The index is not checked here, so it must be a valid position in context.functions.
    fmt::print(output_, "{}(rdram, ctx);\n", context.functions[function_index].name);
}

void CGenerator::emit_named_function_call(const std::string& function_name) const {
    fmt::print(output_, "{}(rdram, ctx);\n", function_name);
}

void CGenerator::emit_goto(const std::string& label) const {
    fmt::print(output_, "    goto {};\n", label);
    top_level_exit();
}

void CGenerator::emit_label(const std::string& label) const {
    fmt::print(output_, "{}:\n", label);
    // A goto elsewhere may lead here, so the text counts as reachable again even right after a
    // return.
    reachable_ = true;
}

// Emits an assignment, not a declaration; the variable comes from emit_jtbl_addend_variable and
// must be declared earlier in the function. It saves the register's value at this point for the
// later switch.
void CGenerator::emit_jtbl_addend_declaration(const JumpTable& table, int reg) const {
    fmt::print(output_, "{} = {};\n", jr_addend_name(table), gpr_text(reg));
}

void CGenerator::emit_jtbl_addend_variable(const JumpTable& table) const {
    fmt::print(output_, "    gpr {} = 0;\n", jr_addend_name(table));
}

void CGenerator::emit_branch_condition(const ConditionalBranchOp& op, const InstructionContext& ctx) const {
    // No output text is passed, since only the unaligned loads use it and a comparison has nothing
    // to merge into.
    fmt::print(output_, "if ({}) {{\n", get_binary_expr_string(op.comparison, op.operands, ctx, ""));
    // Counts the open block, so that a goto inside it does not mark the code after the if as
    // unreachable. emit_branch_close must follow to restore the count.
    depth_++;
}

void CGenerator::emit_branch_close() const {
    output_ << "}\n";
    depth_--;
}

void CGenerator::emit_switch(const Context& context, const JumpTable& table, int reg) const {
    // Raised before the early return, so both kinds of switch are balanced by emit_switch_close.
    depth_++;
    if (!table.by_target) {
        // The saved addend is a byte offset into a table of 4-byte entries, so shifting by 2 gives
        // the entry number: 12 selects case 3.
        fmt::print(output_, "switch ({} >> 2) {{\n", jr_addend_name(table));
        return;
    }
    // On the target's offset in the function's section, where that section lies at run time.
    const Section& section = context.sections[table.code_section_index];
    if (section.relocatable) {
        fmt::print(output_, "switch ((uint32_t){} - SECTION_ADDRESS({})) {{\n", jump_register_text(reg),
                   table.code_section_index);
    } else {
        // The cast drops the upper half of the 64-bit register. With the section at 0x80000400, a
        // target of 0x80000450 selects case 80. A target below the section wraps to a large
        // unsigned number instead of going negative.
        fmt::print(output_, "switch ((uint32_t){} - 0x{:08X}u) {{\n", jump_register_text(reg), section.vram);
    }
}

void CGenerator::emit_case(uint32_t case_value, const std::string& target_label) const {
    // The value must be in the units emit_switch chose: an entry number for an addend switch, or
    // an offset in the section for a switch by target.
    fmt::print(output_, "case {}: goto {}; break;\n", case_value, target_label);
}

void CGenerator::emit_switch_error(uint32_t instr_vram, uint32_t table_vram) const {
    // Takes values that no emitted case covers, and passes on the function name, the jump's
    // address and the table's address.
    fmt::print(output_, "default: switch_error(__func__, 0x{:08X}, 0x{:08X});\n", instr_vram, table_vram);
}

void CGenerator::emit_switch_close() const {
    output_ << "}\n";
    // Leaves reachable_ alone, so the text after the switch still counts as reachable if it did
    // before.
    depth_--;
}

void CGenerator::emit_return(const Context& context, size_t function_index) const {
    if (context.trace_mode) {
        output_ << "TRACE_RETURN()\n    ";
    }
    output_ << "return;\n";
    // Follows the written return, so that emit_function_end adds no second exit unless a label
    // makes the end reachable again.
    top_level_exit();
}

void CGenerator::emit_check_fr(int fpr) const {
    // Ends with an indent and no newline after it, so the instruction's own statement can follow
    // directly.
    fmt::print(output_, "CHECK_FR(ctx, {});\n    ", fpr);
}

void CGenerator::emit_check_nan(int fpr, bool is_double) const {
    // Ends with a space, so the checked statement continues on the same line. The member must
    // match the width of the operation: d for double, fl for single.
    fmt::print(output_, "NAN_CHECK(ctx->f{}.{}); ", fpr, is_double ? "d" : "fl");
}

void CGenerator::emit_cop0_status_read(int reg) const {
    // A read into register 0 has no effect and can't be written as an assignment, so nothing is
    // emitted.
    if (reg != 0) {
        fmt::print(output_, "{} = cop0_status_read(ctx);\n", gpr_text(reg));
    }
}

void CGenerator::emit_cop0_status_write(int reg) const {
    fmt::print(output_, "cop0_status_write(ctx, {});", gpr_text(reg));
}

void CGenerator::emit_cop1_cs_read(int reg) const {
    if (reg != 0) {
        fmt::print(output_, "{} = get_cop1_cs();\n", gpr_text(reg));
    }
}

void CGenerator::emit_cop1_cs_write(int reg) const {
    // Register 0 is a valid source here and passes the literal 0.
    fmt::print(output_, "set_cop1_cs({});\n", gpr_text(reg));
}

// Results go to the locals hi and lo, not to a register.
void CGenerator::emit_muldiv(InstrId instr_id, int reg1, int reg2) const {
    std::string rs = gpr_text(reg1);
    std::string rt = gpr_text(reg2);
    switch (instr_id) {
    case InstrId::mult:
        // The full 64-bit product is split into two signed words. For -1 times 2 it is -2, so lo
        // becomes -2 and hi becomes -1.
        fmt::print(output_, "result = S64(S32({})) * S64(S32({})); lo = S32(result >> 0); hi = S32(result >> 32);\n",
                   rs, rt);
        break;
    case InstrId::multu:
        // The factors are unsigned, but each half is still stored as a signed word. 0xFFFFFFFF
        // times 2 is 0x1FFFFFFFE, so hi is 1 and lo is the word 0xFFFFFFFE, sign-extended.
        fmt::print(output_, "result = U64(U32({})) * U64(U32({})); lo = S32(result >> 0); hi = S32(result >> 32);\n",
                   rs, rt);
        break;
    case InstrId::dmult:
        // A product of two 64-bit values needs 128 bits and does not fit in result, so the helper
        // writes both halves through pointers.
        fmt::print(output_, "DMULT(S64({}), S64({}), &lo, &hi);\n", rs, rt);
        break;
    case InstrId::dmultu:
        fmt::print(output_, "DMULTU(U64({}), U64({}), &lo, &hi);\n", rs, rt);
        break;
    // The divisions go through helpers, which give the processor's results for a zero divisor
    // instead of trapping in the host.
    case InstrId::div:
        // The words are widened to 64 bits, where the quotient of -2^31 and -1, which is 2^31, can
        // be represented.
        fmt::print(output_, "DIV(S64(S32({})), S64(S32({})), &lo, &hi);\n", rs, rt);
        break;
    case InstrId::divu:
        fmt::print(output_, "DIVU(U32({}), U32({}), &lo, &hi);\n", rs, rt);
        break;
    case InstrId::ddiv:
        fmt::print(output_, "DDIV(S64({}), S64({}), &lo, &hi);\n", rs, rt);
        break;
    case InstrId::ddivu:
        fmt::print(output_, "DDIVU(U64({}), U64({}), &lo, &hi);\n", rs, rt);
        break;
    default:
        break;
    }
}

void CGenerator::emit_syscall(uint32_t instr_vram) const {
    fmt::print(output_, "kiln_syscall_handler(rdram, ctx, 0x{:08X});\n", instr_vram);
}

void CGenerator::emit_do_break(uint32_t instr_vram) const {
    // The address is printed in decimal, unlike in emit_syscall: 0x80000400 appears as 2147484672.
    fmt::print(output_, "do_break({});\n", instr_vram);
}

void CGenerator::emit_pause_self() const {
    output_ << "pause_self(rdram);\n";
}

void CGenerator::emit_trigger_event(uint32_t event_index) const {
    // The index is relative: the generated code adds base_event_index at run time, so that name
    // must be visible where this text is compiled.
    fmt::print(output_, "kiln_trigger_event(rdram, ctx, base_event_index + {});\n", event_index);
}

void CGenerator::emit_comment(const std::string& comment) const {
    // The text must be a single line, because anything after a newline would be compiled as code.
    fmt::print(output_, "// {}\n", comment);
}

} // namespace Crucible
