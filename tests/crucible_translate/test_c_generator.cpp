// The C text generator: exact lines for single operations, and a whole function's text.

#include "crucible/c_generator.hpp"

#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "crucible/analysis.hpp"
#include "crucible/recompiler.hpp"
#include "mips_program.hpp"

using namespace Crucible;
using namespace translate_test;

namespace {

// Compares generated C text with exact strings, spaces and line ends included. Small helpers fill
// an InstructionContext with register numbers, and text_of runs a callback on a CGenerator that
// writes to a string stream. For operations driven by a table, binary, unary, store and condition
// look the instruction up and pass its entry on; other lines call the emit functions directly. The
// last test goes further: it assembles a program with ProgramBuilder and checks the text that
// recompile_function writes.
InstructionContext fields(int32_t rd, int32_t rs, int32_t rt, int32_t sa = 0, int16_t imm = 0) {
    InstructionContext ctx{};
    ctx.rd = rd;
    ctx.rs = rs;
    ctx.rt = rt;
    ctx.sa = sa;
    ctx.imm16 = static_cast<uint16_t>(imm);
    return ctx;
}

// Takes the context by value and returns the changed copy. Float loads and stores need this, as
// they combine an integer base register and an immediate with a float register.
InstructionContext with_ft(InstructionContext ctx, int32_t ft) {
    ctx.ft = ft;
    return ctx;
}

InstructionContext float_fields(int32_t fd, int32_t fs, int32_t ft) {
    // Value initialization zeroes the fields that a test does not set, so no leftover value can
    // reach the text.
    InstructionContext ctx{};
    ctx.fd = fd;
    ctx.fs = fs;
    ctx.ft = ft;
    return ctx;
}

// Each call has its own stream and generator, so no text carries over from one check to the next;
// a callback may emit several lines in a row.
template <typename Emit>
std::string text_of(Emit emit) {
    std::ostringstream out;
    CGenerator generator(out);
    emit(generator);
    return out.str();
}

// Covers more than arithmetic: loads, float operations and float compares are entries of
// binary_ops too.
std::string binary(InstrId id, const InstructionContext& ctx) {
    return text_of([&](const CGenerator& g) { g.process_binary_op(binary_ops.at(id), ctx); });
}
std::string unary(InstrId id, const InstructionContext& ctx) {
    return text_of([&](const CGenerator& g) { g.process_unary_op(unary_ops.at(id), ctx); });
}
std::string store(InstrId id, const InstructionContext& ctx) {
    return text_of([&](const CGenerator& g) { g.process_store_op(store_ops.at(id), ctx); });
}
// Yields only the line that opens the if block; closing it is not part of the condition.
std::string condition(InstrId id, const InstructionContext& ctx) {
    return text_of([&](const CGenerator& g) { g.emit_branch_condition(conditional_branch_ops.at(id), ctx); });
}

TEST(CGenerator, TableOperationLines) {
    // Immediate forms write to rt, so the third argument is the destination and rd stays 0.
    // Register forms such as slt below write to rd.
    EXPECT_EQ(binary(InstrId::addiu, fields(0, 5, 4, 0, -16)), "ctx->r4 = ADD32(ctx->r5, -0X10);\n");
    EXPECT_EQ(binary(InstrId::sra, fields(2, 0, 3, 4)), "ctx->r2 = S32(SIGNED(ctx->r3) >> 4);\n");
    EXPECT_EQ(binary(InstrId::slt, fields(2, 4, 5)), "ctx->r2 = SIGNED(ctx->r4) < SIGNED(ctx->r5) ? 1 : 0;\n");
    // The immediate is sign-extended even though the compare is unsigned, and the register has no
    // SIGNED around it, unlike slt.
    EXPECT_EQ(binary(InstrId::sltiu, fields(0, 4, 2, 0, -1)), "ctx->r2 = ctx->r4 < -0X1 ? 1 : 0;\n");
    // Register 0 as a source becomes the literal 0 instead of a field of ctx.
    EXPECT_EQ(binary(InstrId::nor, fields(2, 4, 0)), "ctx->r2 = ~(ctx->r4 | 0);\n");
    // The shifted value comes from rt and the count from rs, of which only the low five bits are
    // used.
    EXPECT_EQ(binary(InstrId::sllv, fields(2, 5, 4)), "ctx->r2 = S32(ctx->r4 << (ctx->r5 & 31));\n");
    // U32 drops the upper half before the shift, and S32 sign-extends the result. A count of 0
    // must still emit the line, because both conversions can change the register.
    EXPECT_EQ(binary(InstrId::srl, fields(2, 0, 3, 0)), "ctx->r2 = S32(U32(ctx->r3) >> 0);\n");
    // The encoded count has five bits, and this instruction adds 32 to it: a field of 1 shifts by
    // 33.
    EXPECT_EQ(binary(InstrId::dsll32, fields(2, 0, 3, 1)), "ctx->r2 = ctx->r3 << (1 + 32);\n");
    // Logical immediates are zero-extended: the same -1 that sltiu prints as -0X1 becomes 0XFFFF
    // here.
    EXPECT_EQ(binary(InstrId::andi, fields(0, 4, 2, 0, -1)), "ctx->r2 = ctx->r4 & 0XFFFF;\n");
    EXPECT_EQ(binary(InstrId::lbu, fields(0, 29, 2, 0, 3)), "ctx->r2 = MEM_BU(ctx->r29, 0X3);\n");
    // The old value of the destination is passed in because the load replaces only part of the
    // register.
    EXPECT_EQ(binary(InstrId::lwl, fields(0, 5, 4, 0, 1)), "ctx->r4 = do_lwl(rdram, ctx->r4, ctx->r5, 0X1);\n");
    // Odd float registers go through f_odd, indexed from the even register below: 13 gives (13 -
    // 1) * 2 = 24.
    EXPECT_EQ(binary(InstrId::lwc1, with_ft(fields(0, 5, 0, 0, 4), 13)), "ctx->f_odd[(13 - 1) * 2] = MEM_W(ctx->r5, 0X4);\n");
    EXPECT_EQ(binary(InstrId::ldc1, with_ft(fields(0, 29, 0, 0, 8), 12)), "ctx->f12.u64 = LD(ctx->r29, 0X8);\n");
    EXPECT_EQ(binary(InstrId::mul_s, float_fields(0, 12, 14)), "ctx->f0.fl = MUL_S(ctx->f12.fl, ctx->f14.fl);\n");
    EXPECT_EQ(binary(InstrId::add_d, float_fields(0, 12, 14)), "ctx->f0.d = ctx->f12.d + ctx->f14.d;\n");
    // The compare writes the local c1cs, the variable that the bc1f and bc1t conditions read.
    EXPECT_EQ(binary(InstrId::c_lt_s, float_fields(0, 12, 14)), "c1cs = ctx->f12.fl < ctx->f14.fl;\n");

    // The cast is needed because the helper takes a signed 16-bit immediate; the pattern 0x8000
    // survives the trip. In the text the shift is done unsigned, and S32 then extends the sign.
    EXPECT_EQ(unary(InstrId::lui, fields(0, 0, 4, 0, static_cast<int16_t>(0x8000))), "ctx->r4 = S32((uint32_t)0X8000 << 16);\n");
    InstructionContext mfc1 = fields(0, 0, 2);
    // This move uses an integer and a float register, which neither helper sets together, so fs is
    // filled in by hand.
    mfc1.fs = 13;
    EXPECT_EQ(unary(InstrId::mfc1, mfc1), "ctx->r2 = (int32_t)ctx->f_odd[(13 - 1) * 2];\n");
    EXPECT_EQ(unary(InstrId::mflo, fields(2, 0, 0)), "ctx->r2 = lo;\n");
    EXPECT_EQ(unary(InstrId::cvt_d_s, float_fields(0, 12, 0)), "ctx->f0.d = CVT_D_S(ctx->f12.fl);\n");
    EXPECT_EQ(unary(InstrId::round_w_s, float_fields(0, 12, 0)), "ctx->f0.u32l = S32(S64(roundf(ctx->f12.fl)));\n");
    EXPECT_EQ(unary(InstrId::floor_w_d, float_fields(0, 12, 0)), "ctx->f0.u32l = S32(floor(ctx->f12.d));\n");

    // Stores print the offset before the base, the reverse of the MEM_W order for loads.
    EXPECT_EQ(store(InstrId::sw, fields(0, 29, 4, 0, 16)), "MEM_W(0X10, ctx->r29) = ctx->r4;\n");
    // Storing register 0 still has an effect in memory, so the line is emitted with the value 0.
    EXPECT_EQ(store(InstrId::sb, fields(0, 29, 0, 0, -1)), "MEM_B(-0X1, ctx->r29) = 0;\n");
    EXPECT_EQ(store(InstrId::swr, fields(0, 5, 4, 0, 3)), "do_swr(rdram, 0X3, ctx->r5, ctx->r4);\n");
    EXPECT_EQ(store(InstrId::sdc1, with_ft(fields(0, 29, 0, 0, 8), 20)), "SD(ctx->f20.u64, 0X8, ctx->r29);\n");
}

TEST(CGenerator, BranchConditions) {
    EXPECT_EQ(condition(InstrId::bc1f, fields(0, 0, 0)), "if (!c1cs) {\n");
    EXPECT_EQ(condition(InstrId::bc1t, fields(0, 0, 0)), "if (c1cs) {\n");
    EXPECT_EQ(condition(InstrId::beq, fields(0, 4, 0)), "if (ctx->r4 == 0) {\n");
    EXPECT_EQ(condition(InstrId::bne, fields(0, 4, 5)), "if (ctx->r4 != ctx->r5) {\n");
    // Ordering compares against zero need SIGNED; the equality tests above do without it.
    EXPECT_EQ(condition(InstrId::bltz, fields(0, 4, 0)), "if (SIGNED(ctx->r4) < 0) {\n");
    EXPECT_EQ(condition(InstrId::blez, fields(0, 4, 0)), "if (SIGNED(ctx->r4) <= 0) {\n");
}

TEST(CGenerator, WritesToRegisterZeroProduceNoText) {
    // The destination is rd here but rt for lui, so the check for register 0 has to follow the
    // operand the instruction writes.
    EXPECT_EQ(binary(InstrId::addu, fields(0, 4, 5)), "");
    EXPECT_EQ(unary(InstrId::lui, fields(0, 0, 0, 0, 1)), "");
    EXPECT_EQ(text_of([](const CGenerator& g) { g.emit_cop0_status_read(0); }), "");
    EXPECT_EQ(text_of([](const CGenerator& g) { g.emit_cop1_cs_read(0); }), "");
}

TEST(CGenerator, RelocatedImmediates) {
    InstructionContext ctx = fields(0, 5, 4, 0, 0);
    // With a relocation set, the immediate of 0 is replaced by a macro of section 3 and offset
    // 0x10. The int16_t cast keeps the low half signed, as a load offset is.
    ctx.reloc_type = RelocType::R_MIPS_LO16;
    ctx.reloc_section_index = 3;
    ctx.reloc_target_section_offset = 0x10;
    ctx.reloc_tag_as_reference = true;
    EXPECT_EQ(binary(InstrId::lw, ctx), "ctx->r4 = MEM_W(ctx->r5, (int16_t)REF_RELOC_LO16(3, 0X10));\n");

    ctx.reloc_type = RelocType::R_MIPS_HI16;
    // Without the reference tag the macro loses its REF_ prefix.
    ctx.reloc_tag_as_reference = false;
    EXPECT_EQ(unary(InstrId::lui, ctx), "ctx->r4 = S32((uint32_t)RELOC_HI16(3, 0X10) << 16);\n");

    // A 26-bit jump target cannot stand in for a 16-bit immediate, so the generator has to throw.
    ctx.reloc_type = RelocType::R_MIPS_26;
    try {
        unary(InstrId::lui, ctx);
        // Reached only if nothing was thrown; a plain exception assertion would not check the
        // message, which prints the numeric relocation type.
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Unexpected reloc type 4\n");
    }
}

TEST(CGenerator, CallsTrapsAndSwitchLines) {
    Context context;
    context.functions.emplace_back().name = "callee";
    // The three symbol lists are told apart by the section index passed to the call:
    // section_import and section_event select their own lists, and an ordinary index such as 2
    // selects this one.
    context.reference_symbols.push_back({"base_func", 0, 0x10, true});
    context.import_symbols.push_back({{"imported", section_import, 0, true}, 0});
    context.event_symbols.push_back({{"on_event", section_event, 0, true}});
    JumpTable table{};
    table.jump_site = 0x80001234;
    table.address = 0x80005678;

    EXPECT_EQ(text_of([&](const CGenerator& g) {
                  g.emit_function_call(context, 0);
                  g.emit_named_function_call("static_0_80000010");
                  g.emit_function_call_lookup(0x80001000);
                  g.emit_function_call_by_register(25);
                  g.emit_function_call_by_register(0);
                  g.emit_function_call_reference_symbol(context, 2, 0, 0x10);
                  g.emit_function_call_reference_symbol(context, section_import, 0, 0);
                  g.emit_function_call_reference_symbol(context, section_event, 0, 0);
              }),
              "callee(rdram, ctx);\n"
              "static_0_80000010(rdram, ctx);\n"
              "LOOKUP_FUNC(0x80001000)(rdram, ctx);\n"
              "LOOKUP_FUNC(ctx->r25)(rdram, ctx);\n"
              "LOOKUP_FUNC(0)(rdram, ctx);\n"
              "base_func(rdram, ctx);\n"
              "imported(rdram, ctx);\n"
              "on_event(rdram, ctx);\n");

    // The addend variable is declared at zero and filled from register 9 at the addition. The
    // switch shifts this byte offset right by 2 to get the entry number, so 8 selects case 2.
    // Register 8, passed to emit_switch, does not appear in this form.
    EXPECT_EQ(text_of([&](const CGenerator& g) {
                  g.emit_jtbl_addend_variable(table);
                  g.emit_jtbl_addend_declaration(table, 9);
                  g.emit_switch(context, table, 8);
                  g.emit_case(0, "L_80001240");
                  g.emit_switch_error(0x80001234, 0x80005678);
                  g.emit_switch_close();
              }),
              "    gpr jr_addend_80001234 = 0;\n"
              "jr_addend_80001234 = ctx->r9;\n"
              "switch (jr_addend_80001234 >> 2) {\n"
              "case 0: goto L_80001240; break;\n"
              "default: switch_error(__func__, 0x80001234, 0x80005678);\n"
              "}\n");

    // Through several tables: on the address jumped to, as an offset in the function's section.
    context.sections.resize(3);
    // The section base is what the switch subtracts: target 0x80001240 becomes 0x240, printed in
    // decimal as case 576.
    context.sections[1].vram = 0x80001000;
    context.sections[2].relocatable = true;
    JumpTable by_target = table;
    by_target.by_target = true;
    by_target.code_section_index = 1;
    EXPECT_EQ(text_of([&](const CGenerator& g) {
                  g.emit_switch(context, by_target, 8);
                  g.emit_case(0x240, "L_80001240");
                  g.emit_switch_close();
              }),
              "switch ((uint32_t)ctx->r8 - 0x80001000u) {\n"
              "case 576: goto L_80001240; break;\n"
              "}\n");
    // Section 2 is relocatable, so its base is not a constant in the text but is asked for with
    // SECTION_ADDRESS.
    by_target.code_section_index = 2;
    EXPECT_EQ(text_of([&](const CGenerator& g) { g.emit_switch(context, by_target, 8); }),
              "switch ((uint32_t)ctx->r8 - SECTION_ADDRESS(2)) {\n");

    // The expected text also pins the uneven line ends: the status write has no newline, and
    // CHECK_FR is followed by a newline and four spaces. The break address is printed in decimal,
    // 0x80000104 as 2147483908, while the syscall address stays hexadecimal.
    EXPECT_EQ(text_of([&](const CGenerator& g) {
                  g.emit_cop0_status_read(8);
                  g.emit_cop0_status_write(8);
                  g.emit_cop1_cs_read(9);
                  g.emit_cop1_cs_write(0);
                  g.emit_syscall(0x80000100);
                  g.emit_do_break(0x80000104);
                  g.emit_pause_self();
                  g.emit_trigger_event(3);
                  g.emit_check_fr(12);
                  g.emit_check_nan(14, true);
              }),
              "ctx->r8 = cop0_status_read(ctx);\n"
              "cop0_status_write(ctx, ctx->r8);"
              "ctx->r9 = get_cop1_cs();\n"
              "set_cop1_cs(0);\n"
              "kiln_syscall_handler(rdram, ctx, 0x80000100);\n"
              "do_break(2147483908);\n"
              "pause_self(rdram);\n"
              "kiln_trigger_event(rdram, ctx, base_event_index + 3);\n"
              "CHECK_FR(ctx, 12);\n    "
              "NAN_CHECK(ctx->f14.d); ");
}

TEST(CGenerator, MultiplyAndDivideLines) {
    auto muldiv = [](InstrId id) { return text_of([&](const CGenerator& g) { g.emit_muldiv(id, 4, 5); }); };
    // The 32-bit forms keep the 64-bit product in result and sign-extend each half. With r4 = -1
    // and r5 = 7, mult leaves hi = -1, while multu leaves hi = 6; lo is -7 in both.
    EXPECT_EQ(muldiv(InstrId::mult),
              "result = S64(S32(ctx->r4)) * S64(S32(ctx->r5)); lo = S32(result >> 0); hi = S32(result >> 32);\n");
    EXPECT_EQ(muldiv(InstrId::multu),
              "result = U64(U32(ctx->r4)) * U64(U32(ctx->r5)); lo = S32(result >> 0); hi = S32(result >> 32);\n");
    EXPECT_EQ(muldiv(InstrId::dmultu), "DMULTU(U64(ctx->r4), U64(ctx->r5), &lo, &hi);\n");
    EXPECT_EQ(muldiv(InstrId::div), "DIV(S64(S32(ctx->r4)), S64(S32(ctx->r5)), &lo, &hi);\n");
    EXPECT_EQ(muldiv(InstrId::divu), "DIVU(U32(ctx->r4), U32(ctx->r5), &lo, &hi);\n");
    EXPECT_EQ(muldiv(InstrId::ddiv), "DDIV(S64(ctx->r4), S64(ctx->r5), &lo, &hi);\n");
    // An instruction that neither multiplies nor divides yields no text.
    EXPECT_EQ(muldiv(InstrId::addu), "");
}

// The whole text of a function, without its comment lines (they hold the disassembly).
std::string function_text(const Context& context, size_t index) {
    std::ostringstream out;
    // One list per section, sized from the context so that section indices are valid in it.
    std::vector<std::vector<uint32_t>> statics(context.sections.size());
    EXPECT_TRUE(recompile_function(context, index, out, statics, false));
    std::istringstream lines(out.str());
    std::string text;
    for (std::string line; std::getline(lines, line);) {
        // Only lines containing the comment mark and an address are dropped; blank lines and
        // labels stay and are compared.
        if (line.find("// 0x") == std::string::npos) {
            text += line + "\n";
        }
    }
    return text;
}

TEST(CGenerator, WholeFunctionWithACallAndALikelyBranch) {
    constexpr uint32_t base = 0x80000000;
    ProgramBuilder builder;
    // The six instructions end at 0x80000017, so the callee added next starts at base + 0x18. The
    // jal needs that address before the callee exists, so changing the count means changing the
    // target as well.
    size_t f = builder.add_function("func", 6, [](uint32_t address, size_t i) {
        switch (i) {
        case 0: return mips::jal(base + 0x18);
        case 1: return mips::addiu(a0, a0, 1);
        // Branches to the jr at index 5, address 0x80000014, which is where the expected label
        // comes from.
        case 2: return mips::beql(a0, zero, address, base + 0x14);
        case 3: return mips::sw(a0, 0, sp);
        case 4: return mips::nop;
        default: return mips::jr(ra);
        }
    });
    builder.add_function("callee", {mips::jr(ra), mips::nop});
    Context context = builder.build();
    // The delay slots explain the order. The addiu after the jal runs before the callee, so its
    // text precedes the call; the sw after the likely branch runs only if the branch is taken, so
    // it stands inside the if block.
    EXPECT_EQ(function_text(context, f),
              "KILN_FUNC void func(uint8_t* rdram, kiln_context* ctx) {\n"
              "    uint64_t hi = 0, lo = 0, result = 0, jump_target = 0;\n"
              "    int c1cs = 0;\n"
              "    ctx->r4 = ADD32(ctx->r4, 0X1);\n"
              "    callee(rdram, ctx);\n"
              "    if (ctx->r4 == 0) {\n"
              "        MEM_W(0X0, ctx->r29) = ctx->r4;\n"
              "            goto L_80000014;\n"
              "    }\n"
              "\n"
              "L_80000014:\n"
              "    return;\n"
              ";}\n");

    // Recompiles the same program and looks only for two fragments: the entry macro must follow
    // the local variables, and the return macro must come directly before the return.
    context.trace_mode = true;
    std::string traced = function_text(context, f);
    EXPECT_NE(traced.find("    int c1cs = 0;\n    TRACE_ENTRY()\n"), std::string::npos);
    EXPECT_NE(traced.find("    TRACE_RETURN()\n    return;\n"), std::string::npos);
}

} // namespace
