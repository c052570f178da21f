// The translation driver and control transfers, seen through a generator that records its calls.

#include "crucible/recompiler.hpp"

#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "crucible/analysis.hpp"
#include "mips_program.hpp"

using namespace Crucible;
using namespace translate_test;
using testing::ElementsAreArray;
using testing::HasSubstr;
using Calls = std::vector<std::string>;

namespace {

// Records every call as one short line. A comment is recorded by the instruction address it
// starts with, so that the two copies of a delay slot can be told apart.
class RecordingGenerator final : public Generator {
public:
    // The Generator overrides are const, so the list has to be mutable for record() to append to
    // it. Order matters: the tests compare the whole list, or a slice of it, element by element.
    mutable std::vector<std::string> calls;

    // Just the numeric op type is kept. Operands and the instruction context are dropped, so two
    // adds on different registers give the same line, and a test that cares about registers or
    // offsets has to look at the C text or at the recorded contexts.
    void process_binary_op(const BinaryOp& op, const InstructionContext& ctx) const override {
        record("binary {}", static_cast<int>(op.type));
    }
    void process_unary_op(const UnaryOp& op, const InstructionContext& ctx) const override {
        record("unary {}", static_cast<int>(op.operation));
    }
    void process_store_op(const StoreOp& op, const InstructionContext& ctx) const override {
        record("store {}", static_cast<int>(op.type));
    }
    void emit_function_start(const std::string& name, size_t index) const override { record("start {}", name); }
    void emit_function_end() const override { record("end"); }
    void emit_function_call_lookup(uint32_t address) const override { record("call_lookup {:08X}", address); }
    void emit_function_call_by_register(int reg) const override { record("call_register {}", reg); }
    void emit_keep_jump_target(int reg) const override { record("keep_jump_target {}", reg); }
    // Section, symbol and offset are all printed in decimal, unlike the addresses in the
    // neighbouring records, which are eight hex digits.
    void emit_function_call_reference_symbol(const Context&, uint16_t section, size_t symbol,
                                             uint32_t offset) const override {
        record("call_reference {} {} {}", section, symbol, offset);
    }
    // The index is resolved to a name at once, so expectations can say "call callee" without
    // knowing positions in context.functions. It must be a valid index into that vector.
    void emit_function_call(const Context& context, size_t index) const override {
        record("call {}", context.functions[index].name);
    }
    void emit_named_function_call(const std::string& name) const override { record("call_named {}", name); }
    void emit_goto(const std::string& label) const override { record("goto {}", label); }
    void emit_label(const std::string& label) const override { record("label {}", label); }
    void emit_jtbl_addend_declaration(const JumpTable& table, int reg) const override {
        record("jtbl_addend {:08X} {}", table.jump_site, reg);
    }
    void emit_jtbl_addend_variable(const JumpTable& table) const override {
        record("jtbl_variable {:08X}", table.jump_site);
    }
    // The line carries the comparison's BinaryOpType value and no operands. The float branch in
    // DelaySlotLayouts therefore reads the same as a bne, because both are recorded as NotEqual.
    void emit_branch_condition(const ConditionalBranchOp& op, const InstructionContext&) const override {
        record("if {}", static_cast<int>(op.comparison));
    }
    void emit_branch_close() const override { record("endif"); }
    void emit_switch(const Context&, const JumpTable& table, int reg) const override {
        record("switch {:08X} {}", table.address, reg);
    }
    void emit_case(uint32_t index, const std::string& label) const override { record("case {} {}", index, label); }
    void emit_switch_error(uint32_t instr, uint32_t table) const override {
        record("switch_error {:08X} {:08X}", instr, table);
    }
    void emit_switch_close() const override { record("switch_close"); }
    void emit_return(const Context&, size_t) const override { record("return"); }
    void emit_check_fr(int fpr) const override { record("check_fr {}", fpr); }
    void emit_check_nan(int fpr, bool is_double) const override { record("check_nan {} {}", fpr, is_double); }
    void emit_cop0_status_read(int reg) const override { record("cop0_read {}", reg); }
    void emit_cop0_status_write(int reg) const override { record("cop0_write {}", reg); }
    void emit_cop1_cs_read(int reg) const override { record("cop1_read {}", reg); }
    void emit_cop1_cs_write(int reg) const override { record("cop1_write {}", reg); }
    void emit_muldiv(InstrId id, int rs, int rt) const override {
        record("muldiv {} {} {}", instruction_name(id), rs, rt);
    }
    void emit_syscall(uint32_t vram) const override { record("syscall {:08X}", vram); }
    void emit_do_break(uint32_t vram) const override { record("break {:08X}", vram); }
    void emit_pause_self() const override { record("pause_self"); }
    void emit_trigger_event(uint32_t index) const override { record("event {}", index); }
    // The text up to the first colon is kept, which leaves the address and cuts off the rest of
    // the comment. With no colon, find returns npos and substr keeps the whole string.
    void emit_comment(const std::string& comment) const override {
        record("// {}", comment.substr(0, comment.find(':')));
    }

private:
    // fmt::format_string checks each format against its argument types at compile time, so a
    // placeholder that does not fit its argument fails the build instead of a test.
    template <typename... Args>
    void record(fmt::format_string<Args...> format, Args&&... args) const {
        calls.push_back(fmt::format(format, std::forward<Args>(args)...));
    }
};

// Any instruction the driver lowers to AddWord gives this same line, not just addiu. The jump
// table test relies on that for an addu and for the lw that loads the table entry.
const std::string addiu_op = fmt::format("binary {}", static_cast<int>(BinaryOpType::AddWord));

struct Translation {
    bool ok;
    std::vector<std::string> calls;
    // Holds what the driver itself writes to the output stream. RecordingGenerator writes nothing
    // there, so the text stays apart from calls; the stub test finds its trace macro here.
    std::string text;
    // Captured stdout and stderr of the run. Tests read out for the tail call notes and err for
    // warnings, failures and the ambiguous jal note.
    Captured output;
    // One list per section, holding the addresses of functions that the driver found through calls
    // and that had no entry of their own.
    std::vector<std::vector<uint32_t>> static_functions;
};

// Runs the driver on one function with a fresh recorder and gathers everything it produced. It
// does not assert success, since the failure tests need the result too; callers check ok
// themselves, usually printing output.err when it is false.
Translation translate(const Context& context, size_t function_index, bool mark_reference_relocs = false) {
    RecordingGenerator generator;
    std::ostringstream text;
    Translation result{};
    // Sized before the run so that each section of the context already has its list. A context
    // whose sections change later needs a new call, which makes a new result.
    result.static_functions.resize(context.sections.size());
    result.output = capture_output([&] {
        result.ok = recompile_function_custom(generator, context, function_index, text, result.static_functions,
                                              mark_reference_relocs);
    });
    result.calls = generator.calls;
    result.text = text.str();
    return result;
}

// ProgramBuilder places the first thing added here and the next directly behind it, as the
// expected addresses show. Branch targets in the tests are written as base plus four bytes per
// word, so adding or removing a word moves everything after it.
constexpr uint32_t base = 0x80000000;

// Each delay slot is translated once on every path: in front of the transfer when it runs on every
// path out of it (and changes nothing the condition reads), inside the taken side otherwise. A
// second, linear copy follows only where a path needs it: the fall-through side of a branch whose
// slot runs after the condition, and branches that land on the slot.
TEST(TranslateDriver, DelaySlotLayouts) {
    const std::string not_equal = fmt::format("if {}", static_cast<int>(BinaryOpType::NotEqual));
    const std::string equal = fmt::format("if {}", static_cast<int>(BinaryOpType::Equal));
    const std::string load_op = fmt::format("binary {}", static_cast<int>(BinaryOpType::LoadWord));
    const std::string compare_op = fmt::format("binary {}", static_cast<int>(BinaryOpType::EqualSingle));
    // Six instructions: a branch at 0x80000000 to 0x80000010, its slot, and this tail.
    auto branch = [](uint32_t transfer, uint32_t slot) {
        // The addiu at 0x80000008 is the fall-through path, the nop at 0x8000000C fills it up, and
        // the jr at 0x80000010 is the branch target with its own slot at 0x80000014.
        return std::vector<uint32_t>{transfer, slot, mips::addiu(v0, v0, 2), mips::nop, mips::jr(ra), mips::nop};
    };
    // Appends what the four tail words record. A nop leaves just its address comment, and the
    // comment of the jr's slot at 0x80000014 precedes "return" because that slot is translated
    // ahead of the transfer. The label stands before the comment of the instruction it marks.
    auto then_tail = [&](Calls head) {
        head.insert(head.end(), {"// 0x80000008", addiu_op, "// 0x8000000C", "label L_80000010", "// 0x80000010",
                                 "// 0x80000014", "return"});
        return head;
    };
    struct Case {
        const char* what;
        std::vector<uint32_t> code;
        Calls expected; // between "start f" and "end"
    };
    // An example of the two layouts: bne on a0 with a slot writing v0 gives the slot once, before
    // the "if". When the slot writes a0 instead, the condition must be tested on the old value, so
    // the slot moves inside the taken side and is repeated after "endif" for the fall-through. In
    // the call case with a branch to 0x80000004, "goto after_0" keeps the returning call from
    // running the slot a second time.
    const Case cases[] = {
        {"a call",
         {mips::jal(base + 0x18), mips::addiu(a0, a0, 1), mips::jr(ra), mips::nop, mips::nop, mips::nop},
         {"// 0x80000000", "// 0x80000004", addiu_op, "call callee", "// 0x80000008", "// 0x8000000C", "return",
          "// 0x80000010", "// 0x80000014"}},
        {"a call whose slot a branch lands on",
         {mips::jal(base + 0x18), mips::addiu(a0, a0, 1), mips::jr(ra), mips::nop, mips::b(base + 0x10, base + 0x04),
          mips::nop},
         {"// 0x80000000", "// 0x80000004", addiu_op, "call callee", "goto after_0", "label L_80000004",
          "// 0x80000004", addiu_op, "label after_0", "// 0x80000008", "// 0x8000000C", "return", "// 0x80000010",
          "// 0x80000014", "goto L_80000004"}},
        {"a branch whose slot leaves the condition alone",
         branch(mips::bne(a0, zero, base, base + 0x10), mips::addiu(v0, zero, 1)),
         then_tail({"// 0x80000000", "// 0x80000004", addiu_op, not_equal, "goto L_80000010", "endif"})},
        {"a branch whose slot writes the register the condition reads",
         branch(mips::bne(a0, zero, base, base + 0x10), mips::addiu(a0, a0, 1)),
         then_tail({"// 0x80000000", not_equal, "// 0x80000004", addiu_op, "goto L_80000010", "endif",
                    "// 0x80000004", addiu_op})},
        {"a branch whose slot loads the register the condition reads",
         branch(mips::beq(a0, a1, base, base + 0x10), mips::lw(a1, 0, sp)),
         then_tail({"// 0x80000000", equal, "// 0x80000004", load_op, "goto L_80000010", "endif", "// 0x80000004",
                    load_op})},
        {"a float branch whose slot compares",
         branch(mips::bc1t(base, base + 0x10), mips::c_eq_s(2, 4)),
         then_tail({"// 0x80000000", not_equal, "// 0x80000004", "check_fr 2", "check_fr 4", compare_op,
                    "goto L_80000010", "endif", "// 0x80000004", "check_fr 2", "check_fr 4", compare_op})},
        {"a branch-likely runs its slot only when taken",
         branch(mips::beql(a0, zero, base, base + 0x10), mips::addiu(a0, a0, 1)),
         then_tail({"// 0x80000000", equal, "// 0x80000004", addiu_op, "goto L_80000010", "endif"})},
    };
    for (const Case& c : cases) {
        ProgramBuilder builder;
        size_t f = builder.add_function("f", c.code);
        // Each f above is exactly six words, so callee starts at base + 0x18, the address that the
        // jal cases target. A case of another length would make those calls miss it.
        builder.add_function("callee", {mips::jr(ra), mips::nop});
        Translation t = translate(builder.build(), f);
        // ASSERT leaves the whole test at the first failed translation, because comparing a broken
        // call list would add nothing. A mismatch in the list itself uses EXPECT, so the remaining
        // cases still run.
        ASSERT_TRUE(t.ok) << c.what << ": " << t.output.err;
        Calls expected = {"start f"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        expected.push_back("end");
        EXPECT_THAT(t.calls, ElementsAreArray(expected)) << c.what;
    }
}

// The load pair has offsets 1 and 4 from t0 and the store pair 0 and 3 from a0: the right half's
// offset is the left half's plus 3, so each pair covers one word. The access is recorded at
// whichever half comes first in the program, and the other half leaves just its address comment.
// For the store, that puts the access at 0x80000008 and leaves the slot at 0x80000010 empty.
TEST(TranslateDriver, AProvenUnalignedPairIsOneAccessAtTheLeftHalfsOffset) {
    ProgramBuilder builder;
    // The store's right half comes first and its left half waits in the return's delay slot.
    size_t f = builder.add_function("pairs", {mips::lwl(v0, 1, t0), mips::lwr(v0, 4, t0), mips::swr(v0, 3, a0),
                                             mips::jr(ra), mips::swl(v0, 0, a0)});
    Translation t = translate(builder.build(), f);
    ASSERT_TRUE(t.ok) << t.output.err;
    EXPECT_THAT(t.calls, ElementsAreArray(Calls{
        "start pairs",
        "// 0x80000000", fmt::format("binary {}", static_cast<int>(BinaryOpType::LoadWordUnaligned)),
        "// 0x80000004",
        "// 0x80000008", fmt::format("store {}", static_cast<int>(StoreOpType::StoreWordUnaligned)),
        "// 0x8000000C", "// 0x80000010", "return",
        "end",
    }));
    // The C text keeps the two halves, with the offsets of the instructions.
    std::ostringstream text;
    // The program has a single section, so one list is enough here.
    std::vector<std::vector<uint32_t>> static_functions(1);
    ASSERT_TRUE(recompile_function(builder.build(), f, text, static_functions, false));
    EXPECT_THAT(text.str(), HasSubstr("ctx->r2 = do_lwl(rdram, ctx->r2, ctx->r8, 0X1);\n"
                                      "    ctx->r2 = do_lwr(rdram, ctx->r2, ctx->r8, 0X4);\n"));
    // Both halves are written together with the left one first, although the program has swr
    // before the jr and swl in its slot. The register names are the MIPS numbers: r4 is a0 and r2
    // is v0.
    EXPECT_THAT(text.str(), HasSubstr("do_swl(rdram, 0X0, ctx->r4, ctx->r2);\n"
                                      "    do_swr(rdram, 0X3, ctx->r4, ctx->r2);\n"));
}

// The b at 0x80000008 lands on the slot at 0x80000004, so a linear copy with a label must exist. A
// branch-likely that is not taken must not run its slot, hence "goto skip_0" in front of that
// copy. Control that arrives through L_80000004 runs the copy and falls through the skip label to
// 0x80000008.
TEST(TranslateDriver, BranchLikelySkipsTheLinearSlotCopyWhenNotTaken) {
    ProgramBuilder builder;
    size_t f = builder.add_function("likely", 5, [](uint32_t address, size_t i) {
        switch (i) {
        case 0: return mips::beql(a0, zero, address, base + 0x10);
        case 1: return mips::addiu(v0, zero, 1);
        case 2: return mips::b(address, base + 0x04); // lands on the delay slot
        case 3: return mips::nop;
        // The jr is the last word and has no slot, so the expected calls go straight from its
        // comment to "return".
        default: return mips::jr(ra);
        }
    });
    Translation t = translate(builder.build(), f);
    ASSERT_TRUE(t.ok) << t.output.err;
    const std::string equal = fmt::format("if {}", static_cast<int>(BinaryOpType::Equal));
    EXPECT_THAT(t.calls, ElementsAreArray(Calls{
        "start likely",
        "// 0x80000000", equal, "// 0x80000004", addiu_op, "goto L_80000010", "endif",
        "goto skip_0", "label L_80000004", "// 0x80000004", addiu_op, "label skip_0",
        "// 0x80000008", "// 0x8000000C", "goto L_80000004",
        "label L_80000010", "// 0x80000010", "return",
        "end",
    }));
}

// There is no word after the beql, so there is no slot to run on the taken side and no linear copy
// to jump over. The expected list therefore has neither a skip goto nor a skip label. The target
// is the function's first word, which puts a label right after the start.
TEST(TranslateDriver, BranchLikelyAsTheLastInstructionLeavesNoSkip) {
    ProgramBuilder builder;
    size_t f = builder.add_function("last_likely", 2, [](uint32_t address, size_t i) {
        return i == 0 ? mips::addiu(a0, a0, 1) : mips::beql(a0, zero, address, base);
    });
    Translation t = translate(builder.build(), f);
    ASSERT_TRUE(t.ok) << t.output.err;
    const std::string equal = fmt::format("if {}", static_cast<int>(BinaryOpType::Equal));
    EXPECT_THAT(t.calls, ElementsAreArray(Calls{
        "start last_likely", "label L_80000000", "// 0x80000000", addiu_op,
        "// 0x80000004", equal, "goto L_80000000", "endif", "end",
    }));
}

// Three ways lead past the slot copy. A taken branch runs the slot, calls target and goes to
// after_0; an untaken one goes to skip_0 without running the slot; the b at 0x80000010 enters the
// copy by its label. The two labels stand side by side behind the copy, so all of them go on at
// 0x80000008 and none runs the slot twice.
TEST(TranslateDriver, BranchAndLinkLikelyPlacesTheAfterLabelBeforeTheSkipLabel) {
    ProgramBuilder builder;
    size_t f = builder.add_function("link_likely", 6, [](uint32_t address, size_t i) {
        switch (i) {
        case 0: return mips::bgezall(a0, address, base + 0x18);
        case 1: return mips::addiu(a0, a0, 1);
        case 2: return mips::jr(ra);
        case 4: return mips::b(address, base + 0x04); // lands on the delay slot
        default: return mips::nop;
        }
    });
    // link_likely has six words, which puts target at base + 0x18, where the bgezall points.
    builder.add_function("target", {mips::jr(ra), mips::nop});
    Translation t = translate(builder.build(), f);
    ASSERT_TRUE(t.ok) << t.output.err;
    const std::string greater_equal = fmt::format("if {}", static_cast<int>(BinaryOpType::GreaterEqual));
    EXPECT_THAT(t.calls, ElementsAreArray(Calls{
        "start link_likely",
        "// 0x80000000", greater_equal, "// 0x80000004", addiu_op, "call target", "goto after_0", "endif",
        "goto skip_0", "label L_80000004", "// 0x80000004", addiu_op, "label after_0", "label skip_0",
        "// 0x80000008", "// 0x8000000C", "return",
        "// 0x80000010", "// 0x80000014", "goto L_80000004",
        "end",
    }));
}

// A branch to its own address gives "pause_self" in place of a goto. The slot is not translated as
// part of the transfer; its addiu shows up once, as the ordinary next instruction. The label is
// still emitted, since the address is a branch target.
TEST(TranslateDriver, JumpToItselfBecomesPauseSelf) {
    ProgramBuilder builder;
    size_t f = builder.add_function("idle", 2, [](uint32_t address, size_t i) {
        return i == 0 ? mips::b(address, address) : mips::addiu(v0, v0, 1);
    });
    Translation t = translate(builder.build(), f);
    ASSERT_TRUE(t.ok) << t.output.err;
    EXPECT_THAT(t.calls, ElementsAreArray(Calls{
        "start idle", "label L_80000000", "// 0x80000000", "pause_self", "// 0x80000004", addiu_op, "end",
    }));
}

TEST(TranslateDriver, JumpTableJrBecomesSwitchOverItsTargets) {
    ProgramBuilder builder;
    // lui t0, hi; addu t0, t0, t1; lw t0, lo(t0); jr t0; nop; three case bodies.
    uint32_t table = base + 4 * 11;
    size_t f = builder.add_function("dispatch", 11, [&](uint32_t, size_t i) {
        switch (i) {
        // lw sign-extends its 16-bit offset, so adding 0x8000 before the shift rounds the upper
        // half up whenever the lower half would be negative. Here 0x8000002C + 0x8000 is
        // 0x8000802C, which gives an upper half of 0x8000 and an offset of 0x2C.
        case 0: return mips::lui(t0, (table + 0x8000) >> 16);
        case 1: return mips::addu(t0, t0, t1);
        case 2: return mips::lw(t0, static_cast<int16_t>(table & 0xFFFF), t0);
        case 3: return mips::jr(t0);
        case 4: return mips::nop;
        case 5: return mips::jr(ra);
        case 6: return mips::addiu(v0, zero, 1);
        case 7: return mips::jr(ra);
        case 8: return mips::addiu(v0, zero, 2);
        case 9: return mips::jr(ra);
        default: return mips::addiu(v0, zero, 3);
        }
    });
    // Three entries that point into the function, then a zero, which is no address in it. The
    // switch ends after case 2, so the zero does not become a case.
    builder.add_data({base + 4 * 6, base + 4 * 8, base + 4 * 10, 0});
    Translation t = translate(builder.build(), f);
    ASSERT_TRUE(t.ok) << t.output.err;
    const std::string lui_op = fmt::format("unary {}", static_cast<int>(UnaryOpType::LoadUpper));
    // The fifteen calls from the start through the last case. The addend is declared at the addu,
    // with register 9 (t1) as the index, and the switch uses register 8 (t0), the one that the jr
    // reads. The numbers after jtbl_variable and jtbl_addend are the address of the jr, which ties
    // them to this table.
    std::vector<std::string> head(t.calls.begin(), t.calls.begin() + 15);
    EXPECT_THAT(head, ElementsAreArray(Calls{
        "start dispatch", "jtbl_variable 8000000C",
        "// 0x80000000", lui_op,
        "// 0x80000004", "jtbl_addend 8000000C 9", addiu_op,
        "// 0x80000008", addiu_op, // the entry load yields the entry's address
        "// 0x8000000C", "// 0x80000010", "switch 8000002C 8",
        "case 0 L_80000018", "case 1 L_80000020", "case 2 L_80000028",
    }));
    EXPECT_EQ(t.calls[15], "switch_error 8000000C 8000002C");
    EXPECT_EQ(t.calls[16], "switch_close");
    // 0x80000020 and 0x80000028 are also the delay slots of the returns at 0x8000001C and
    // 0x80000024. They need labels of their own all the same, or the gotos of cases 1 and 2 would
    // have no target.
    for (const char* label : {"label L_80000018", "label L_80000020", "label L_80000028"}) {
        EXPECT_THAT(t.calls, testing::Contains(label));
    }
}

// With a register other than ra and no jump table behind it, the jr becomes a call through
// register 25 (t9) followed by a return. The slot comes first: it changes a0, an argument that the
// callee must see already updated. The note goes to stdout and the translation still succeeds.
TEST(TranslateDriver, JrThroughAnotherRegisterIsAnIndirectTailCall) {
    ProgramBuilder builder;
    size_t f = builder.add_function("tail", {mips::jr(t9), mips::addiu(a0, a0, 4)});
    Translation t = translate(builder.build(), f);
    ASSERT_TRUE(t.ok) << t.output.err;
    EXPECT_THAT(t.calls, ElementsAreArray(Calls{
        "start tail", "// 0x80000000", "// 0x80000004", addiu_op, "call_register 25", "return", "end",
    }));
    EXPECT_EQ(t.output.out, "[Info] Indirect tail call in tail\n");
}

TEST(TranslateDriver, CallInTheLastInstructionStillJumpsToItsAfterLabel) {
    ProgramBuilder builder;
    size_t f = builder.add_function("last", {mips::addiu(a0, a0, 1), mips::jalr(ra, t0)});
    Translation t = translate(builder.build(), f);
    ASSERT_TRUE(t.ok) << t.output.err;
    EXPECT_THAT(t.calls, ElementsAreArray(Calls{
        "start last", "// 0x80000000", addiu_op, "// 0x80000004", "call_register 8", "goto after_0", "end",
    }));
}

// jumper takes 0x80000000 to 0x80000007 and pad the next two words, so other begins at 0x80000010.
// The target is the start of a known function outside the caller, so the j becomes a call and a
// return instead of a goto.
TEST(TranslateDriver, JumpOutOfTheFunctionToAFunctionIsATailCall) {
    ProgramBuilder builder;
    size_t f = builder.add_function("jumper", {mips::j(base + 0x10), mips::nop});
    builder.add_function("pad", {mips::nop, mips::nop});
    builder.add_function("other", {mips::jr(ra), mips::nop});
    Translation t = translate(builder.build(), f);
    ASSERT_TRUE(t.ok) << t.output.err;
    EXPECT_THAT(t.calls, ElementsAreArray(Calls{
        "start jumper", "// 0x80000000", "// 0x80000004", "call other", "return", "end",
    }));
    EXPECT_EQ(t.output.out, "[Info] Tail call in jumper to 0x80000010\n");
}

// The two data words push the function to 0x80000008, so the first branch goes to an address
// before it. That label has to come directly after the start, as no instruction of the function
// will reach it. The second branch, to 0x80000040, still gets its goto together with a warning,
// and the translation succeeds.
TEST(TranslateDriver, LabelsBelowTheFunctionComeFirstAndLabelsBeyondItNeverCome) {
    ProgramBuilder builder;
    builder.add_data({0, 0});
    size_t f = builder.add_function("branches", 4, [](uint32_t address, size_t i) {
        switch (i) {
        case 0: return mips::bne(a0, zero, address, base);         // below the function
        case 1: return mips::nop;
        case 2: return mips::bne(a0, zero, address, base + 0x40);  // beyond it
        default: return mips::nop;
        }
    });
    Translation t = translate(builder.build(), f);
    ASSERT_TRUE(t.ok) << t.output.err;
    std::vector<std::string> labels;
    for (const std::string& call : t.calls) {
        if (call.starts_with("label")) {
            labels.push_back(call);
        }
    }
    EXPECT_THAT(labels, ElementsAreArray(Calls{"label L_80000000"}));
    EXPECT_EQ(t.calls[1], "label L_80000000");
    EXPECT_THAT(t.calls, testing::Contains("goto L_80000040"));
    EXPECT_THAT(t.output.err, HasSubstr("[Warn] Function branches is branching outside of the function (to 0x80000040)\n"));
}

// The teq alone makes a function fail, as FailuresPrintTheirMessages shows, so success here means
// that the words of a stubbed function are not translated. Trace mode still applies: the macro is
// written straight to the output stream and not through the generator, which is why it appears in
// text and not in calls.
TEST(TranslateDriver, StubbedFunctionIsStartAndEndOnly) {
    ProgramBuilder builder;
    size_t f = builder.add_function("stub", {0xFFFFFFFF, mips::teq(a0, a1)});
    Context context = builder.build();
    context.functions[f].stubbed = true;
    context.trace_mode = true;
    Translation t = translate(context, f);
    ASSERT_TRUE(t.ok);
    EXPECT_THAT(t.calls, ElementsAreArray(Calls{"start stub", "end"}));
    EXPECT_EQ(t.text, "    TRACE_ENTRY()\n");
}

TEST(TranslateDriver, FunctionWithoutWordsIsStartAndEndOnly) {
    ProgramBuilder builder;
    // The vector type is spelled out because add_function also has a form that takes a count and a
    // callback, and bare braces would not say which is meant.
    size_t f = builder.add_function("empty", std::vector<uint32_t>{});
    Translation t = translate(builder.build(), f);
    ASSERT_TRUE(t.ok);
    EXPECT_THAT(t.calls, ElementsAreArray(Calls{"start empty", "end"}));
}

// Register 12 is used for the cop0 moves and 31 for the cop1 moves; FailuresPrintTheirMessages has
// 13, 30 and 0 as numbers that are refused. Registers appear by their MIPS numbers: a0 and a1 are
// 4 and 5, t0 and t1 are 8 and 9. A syscall records its own address and is followed by a return.
TEST(TranslateDriver, SpecialCasesReachTheirGeneratorOperations) {
    ProgramBuilder builder;
    size_t f = builder.add_function("specials", {mips::mult(a0, a1), mips::mfc0(t0, 12), mips::mtc0(t0, 12),
                                                 mips::cfc1(t1, 31), mips::ctc1(t1, 31), mips::syscall()});
    Translation t = translate(builder.build(), f);
    ASSERT_TRUE(t.ok) << t.output.err;
    EXPECT_THAT(t.calls, ElementsAreArray(Calls{
        "start specials",
        "// 0x80000000", "muldiv mult 4 5", "// 0x80000004", "cop0_read 8", "// 0x80000008", "cop0_write 8",
        "// 0x8000000C", "cop1_read 9", "// 0x80000010", "cop1_write 9",
        "// 0x80000014", "syscall 80000014", "return",
        "end",
    }));
}

// Each failing instruction prints its reason, then the function loop its own line.
struct FailureCase {
    // Doubles as the name of the translated function, so it also appears in the expected output.
    // The message for j_nowhere repeats it and has to be changed along with it.
    const char* name;
    // The word under test goes at 0x80000000 with a nop behind it, which serves as the delay slot
    // for the jumps.
    uint32_t word;
    // The first line of stderr, with its newline. The test appends the closing "Error in
    // recompiling" line itself.
    const char* message;
};

TEST(TranslateDriver, FailuresPrintTheirMessages) {
    const FailureCase cases[] = {
        {"unhandled", mips::teq(a0, a1), "Unhandled instruction: teq\n"},
        {"mfc0_13", mips::mfc0(t0, 13), "Unhandled cop0 register in mfc0: 13\n"},
        {"mtc0_13", mips::mtc0(t0, 13), "Unhandled cop0 register in mtc0: 13\n"},
        {"cfc1_30", mips::cfc1(t0, 30), "Invalid FP control register for cfc1: 30\n"},
        {"ctc1_0", mips::ctc1(t0, 0), "Invalid FP control register for ctc1: 0\n"},
        {"jalr_rd5", mips::jalr(a1, t0), "Invalid return address reg for jalr: f5\n"},
        {"jal_nowhere", mips::jal(0x80400000), "No function found for jal target: 0x80400000\n"},
        {"j_nowhere", mips::j(0x80400000), "Unhandled branch in j_nowhere at 0x80000000 to 0x80400000\n"},
    };
    for (const FailureCase& c : cases) {
        ProgramBuilder builder;
        size_t f = builder.add_function(c.name, {c.word, mips::nop});
        Translation t = translate(builder.build(), f);
        EXPECT_FALSE(t.ok) << c.name;
        // The whole of stderr is compared, not a part of it, so an extra warning or a second
        // report of the same failure would break the test.
        EXPECT_EQ(t.output.err, std::string(c.message) + "Error in recompiling " + c.name +
                                    ", clearing output file\n") << c.name;
        // A failed function must stop before emit_function_end, so "end" cannot be the last call.
        EXPECT_NE(t.calls.back(), "end") << c.name;
    }
}

// The slot of a call is translated before the call is emitted. A teq in that slot stops the
// translation first, so the register call must not appear, and the error line is printed once for
// the whole function.
TEST(TranslateDriver, FailureInADelaySlotFailsTheCallThatOwnsIt) {
    ProgramBuilder builder;
    size_t f = builder.add_function("slot", {mips::jalr(ra, t0), mips::teq(a0, a1)});
    Translation t = translate(builder.build(), f);
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(t.output.err, "Unhandled instruction: teq\nError in recompiling slot, clearing output file\n");
    EXPECT_THAT(t.calls, testing::Not(testing::Contains("call_register 8")));
}

TEST(TranslateDriver, ATransferInADelaySlotFailsTheFunctionNamingItsAddress) {
    struct Case {
        const char* name;
        uint32_t owner;
        uint32_t slot;
    };
    // Owner and slot sit at 0x80000000 and 0x80000004, so each case reports 0x80000004. The
    // targets lie within the function, which means that the transfers would be translatable on
    // their own and their position is what fails them.
    const Case cases[] = {
        {"bne_in_beq", mips::beq(a0, a1, base, base + 8), mips::bne(a0, a1, base + 4, base + 8)},
        {"j_in_bne", mips::bne(a0, a1, base, base + 8), mips::j(base + 8)},
        {"jal_in_jal", mips::jal(base), mips::jal(base)},
        {"jr_in_j", mips::j(base + 8), mips::jr(ra)},
        {"jalr_in_jr", mips::jr(ra), mips::jalr(ra, t0)},
    };
    for (const Case& c : cases) {
        ProgramBuilder builder;
        size_t f = builder.add_function(c.name, {c.owner, c.slot, mips::nop, mips::jr(ra), mips::nop});
        Translation t = translate(builder.build(), f);
        EXPECT_FALSE(t.ok) << c.name;
        EXPECT_EQ(t.output.err, fmt::format("Branch or jump in the delay slot at 0x80000004 in {}\n"
                                            "Error in recompiling {}, clearing output file\n",
                                            c.name, c.name));
    }

    // A long chain of branches, each in the slot of the one before, fails at its first link
    // instead of nesting one translation per link.
    ProgramBuilder builder;
    // Each of the 4000 words is a bne, so word i + 1 is the slot of word i. Translating a slot as
    // part of its owner without the check would recurse thousands of levels deep and could exhaust
    // the stack.
    size_t f = builder.add_function("chain", 4000, [](uint32_t address, size_t) { return mips::bne(a0, a1, address, base); });
    Translation t = translate(builder.build(), f);
    EXPECT_FALSE(t.ok);
    EXPECT_THAT(t.output.err, HasSubstr("Branch or jump in the delay slot at 0x80000004 in chain\n"));
}

// The function stores four bytes below a stack pointer that it has not lowered. Its instructions
// are all ones that the driver can translate elsewhere, so the failure comes from the analysis
// step and must still fail the whole function.
TEST(TranslateDriver, FailedAnalysisFailsTheFunction) {
    ProgramBuilder builder;
    size_t f = builder.add_function("spill", {mips::sw(t0, -4, sp), mips::jr(ra), mips::nop});
    Translation t = translate(builder.build(), f);
    EXPECT_FALSE(t.ok);
    EXPECT_THAT(t.output.err, HasSubstr("Failed to analyze spill\n"));
}

// Relocations: the instruction context carries the first relocation of the instruction's address.
class RelocationRecorder final : public Generator {
public:
    // Contexts are copied in as they arrive, because the reference is good just for the duration
    // of the call. Binary, unary and store ops share this one list, so an index into it is the
    // position among the processed operations.
    mutable std::vector<InstructionContext> contexts;
    // Records events and reference symbol calls alone; the other overrides are empty because these
    // tests do not look at them.
    mutable std::vector<std::string> calls;
    void process_binary_op(const BinaryOp&, const InstructionContext& ctx) const override { contexts.push_back(ctx); }
    void process_unary_op(const UnaryOp&, const InstructionContext& ctx) const override { contexts.push_back(ctx); }
    void process_store_op(const StoreOp&, const InstructionContext& ctx) const override { contexts.push_back(ctx); }
    void emit_function_start(const std::string&, size_t) const override {}
    void emit_function_end() const override {}
    void emit_function_call_lookup(uint32_t) const override {}
    void emit_function_call_by_register(int) const override {}
    void emit_keep_jump_target(int) const override {}
    void emit_function_call_reference_symbol(const Context&, uint16_t section, size_t symbol,
                                             uint32_t offset) const override {
        calls.push_back(fmt::format("reference {} {} {}", section, symbol, offset));
    }
    void emit_function_call(const Context&, size_t) const override {}
    void emit_named_function_call(const std::string&) const override {}
    void emit_goto(const std::string&) const override {}
    void emit_label(const std::string&) const override {}
    void emit_jtbl_addend_declaration(const JumpTable&, int) const override {}
    void emit_jtbl_addend_variable(const JumpTable&) const override {}
    void emit_branch_condition(const ConditionalBranchOp&, const InstructionContext&) const override {}
    void emit_branch_close() const override {}
    void emit_switch(const Context&, const JumpTable&, int) const override {}
    void emit_case(uint32_t, const std::string&) const override {}
    void emit_switch_error(uint32_t, uint32_t) const override {}
    void emit_switch_close() const override {}
    void emit_return(const Context&, size_t) const override {}
    void emit_check_fr(int) const override {}
    void emit_check_nan(int, bool) const override {}
    void emit_cop0_status_read(int) const override {}
    void emit_cop0_status_write(int) const override {}
    void emit_cop1_cs_read(int) const override {}
    void emit_cop1_cs_write(int) const override {}
    void emit_muldiv(InstrId, int, int) const override {}
    void emit_syscall(uint32_t) const override {}
    void emit_do_break(uint32_t) const override {}
    void emit_pause_self() const override {}
    void emit_trigger_event(uint32_t index) const override { calls.push_back(fmt::format("event {}", index)); }
    void emit_comment(const std::string&) const override {}
};

// The parameters are ordered for reading in the tables below and differ from the field order of
// Reloc, which takes offset and symbol before section and type. Calls that pass true for reference
// also pass a real symbol index in place of the default.
Reloc reloc(uint32_t address, RelocType type, uint16_t section, uint32_t offset, bool reference = false,
            uint32_t symbol = 0xFFFFFFFF) {
    return Reloc{address, offset, symbol, section, type, reference};
}

TEST(TranslateDriver, RelocationFieldsFollowTheTargetSection) {
    ProgramBuilder builder;
    size_t f = builder.add_function("relocs", {mips::lui(a0, 0), mips::addiu(a0, a0, 0), mips::lw(a1, 0, a0),
                                               mips::sw(a1, 0, a0), mips::addiu(a1, a1, 0)});
    Context context = builder.build();
    Section& data = context.sections.emplace_back();
    // This section is the context's second, index 1. Being relocatable is what makes relocations
    // against it count, and the remap below makes them report section 7 instead of 1.
    data.vram = 0x80100000;
    data.size = 0x100;
    data.relocatable = true;
    context.reference_sections.push_back({0, 0x80200000, 0x100, false});
    context.section_index_remap[1] = 7;
    // The entries are in ascending address order. The first one lies before the function and must
    // be passed over without hiding the one at base.
    context.sections[0].relocs = {
        reloc(base - 4, RelocType::R_MIPS_32, 1, 0),            // matches no instruction
        reloc(base, RelocType::R_MIPS_HI16, 1, 0x20),            // relocatable section, remapped
        reloc(base + 4, RelocType::R_MIPS_LO16, 1, 0x20),
        reloc(base + 4, RelocType::R_MIPS_LO16, 1, 0x40),        // a second one is not seen
        reloc(base + 8, RelocType::R_MIPS_LO16, 0, 0x10),        // own section is not relocatable
        reloc(base + 12, RelocType::R_MIPS_LO16, 0, 0x10, true, 3), // fixed reference section: dropped
        reloc(base + 16, RelocType::R_MIPS_LO16, 0, 0x10, true, 3),
    };
    context.reference_sections_relocatable = false;

    RelocationRecorder generator;
    std::ostringstream text;
    std::vector<std::vector<uint32_t>> statics(context.sections.size());
    ASSERT_TRUE(recompile_function_custom(generator, context, f, text, statics, true));
    // Each of the five words gives one operation, so contexts[i] belongs to the instruction at
    // base + 4 * i. The check also protects the indexing below.
    ASSERT_EQ(generator.contexts.size(), 5u);
    auto fields = [](const InstructionContext& ctx) {
        return fmt::format("{} {} {:X} {}", static_cast<int>(ctx.reloc_type), ctx.reloc_section_index,
                           ctx.reloc_target_section_offset, ctx.reloc_tag_as_reference);
    };
    // The fields are type, section, offset in hex and the reference mark. Types 5 and 6 are HI16
    // and LO16 and 0 is none. Entry 1 shows 20 and not 40, so the first of two relocations at one
    // address wins. Entry 2 has no relocation data at all, while entries 3 and 4 lose their type
    // but keep the offset 10.
    EXPECT_EQ(fields(generator.contexts[0]), "5 7 20 false");
    EXPECT_EQ(fields(generator.contexts[1]), "6 7 20 false");
    EXPECT_EQ(fields(generator.contexts[2]), "0 0 0 false");
    EXPECT_EQ(fields(generator.contexts[3]), "0 0 10 false");
    EXPECT_EQ(fields(generator.contexts[4]), "0 0 10 false");

    // With reference relocations in force, the same relocation is kept and marked.
    context.reference_sections_relocatable = true;
    RelocationRecorder marked;
    ASSERT_TRUE(recompile_function_custom(marked, context, f, text, statics, true));
    EXPECT_EQ(fields(marked.contexts[3]), "6 0 10 true");
}

TEST(TranslateDriver, RelocatedCallsGoToEventsAndReferenceSymbols) {
    ProgramBuilder builder;
    // The jal words hold target 0, so where each call goes is decided by its relocation alone.
    // Calls sit at base, base + 8 and base + 16, with a nop as the slot of each.
    size_t f = builder.add_function("calls", {mips::jal(0), mips::nop, mips::jal(0), mips::nop,
                                              mips::jal(0), mips::nop});
    Context context = builder.build();
    context.reference_sections.push_back({0, 0x80200000, 0x100, false});
    // The symbol lies at 0x80200010 in a reference section that starts at 0x80200000, so its
    // section offset is 0x10. The second relocation has the same offset; the third has 0x14, four
    // bytes past the symbol, and is the one with an addend.
    context.add_reference_symbol("base_func", 0, 0x80200010, true);
    context.add_event_symbol("on_thing");
    context.sections[0].relocs = {
        reloc(base, RelocType::R_MIPS_26, section_event, 0, true, 0),
        reloc(base + 8, RelocType::R_MIPS_26, 0, 0x10, true, 0),
        reloc(base + 16, RelocType::R_MIPS_26, 0, 0x14, true, 0),
    };
    RelocationRecorder generator;
    std::ostringstream text;
    std::vector<std::vector<uint32_t>> statics(context.sections.size());
    ASSERT_TRUE(recompile_function_custom(generator, context, f, text, statics, true));
    // For the event, the relocation's symbol field is the event index. The offsets 16 and 20 are
    // 0x10 and 0x14 in decimal, so with the check skipped the third call passes its offset on
    // unchanged.
    EXPECT_THAT(generator.calls, ElementsAreArray(Calls{"event 0", "reference 0 0 16", "reference 0 0 20"}));

    // With the addend check on, the call whose offset differs from its symbol's fails.
    context.skip_reference_addend_check = false;
    RelocationRecorder checked;
    Captured output = capture_output([&] {
        EXPECT_FALSE(recompile_function_custom(checked, context, f, text, statics, true));
    });
    EXPECT_THAT(output.err, HasSubstr("Function calls uses a MIPS_R_26 addend, which is not supported yet\n"));

    // The second call now has a type that does not belong on a jal. It comes before the call with
    // the addend, so the translation stops here and reports the type; 5 is the value of
    // R_MIPS_HI16.
    context.sections[0].relocs[1].type = RelocType::R_MIPS_HI16;
    context.sections[0].relocs[1].target_section = section_import;
    RelocationRecorder wrong_type;
    output = capture_output([&] {
        EXPECT_FALSE(recompile_function_custom(wrong_type, context, f, text, statics, true));
    });
    EXPECT_THAT(output.err, HasSubstr("Unsupported reloc type 5 on jal instruction in calls\n"));
}

// resolve_jal

struct ResolveFixture {
    Context context;

    // Sections: 0 and 1 fixed, 2 relocatable.
    ResolveFixture() {
        // The sections start at 0x80000000, 0x80100000 and 0x80200000 and are 0x1000 bytes each.
        // The range matters just for targets with no function, such as 0x80000800 in section 0.
        for (uint32_t i = 0; i < 3; i++) {
            Section& section = context.sections.emplace_back();
            section.vram = 0x80000000 + i * 0x100000;
            section.size = 0x1000;
            section.relocatable = i == 2;
        }
    }

    // Registers a function both in the list and in the by-address map, which have to agree for
    // resolve_jal to find it. The address need not lie within the given section's range. One zero
    // word makes a function count as having code; without it, words stays empty. Returns the index
    // that a Unique result should report.
    size_t add(uint16_t section, uint32_t vram, bool has_words = true) {
        Function function;
        function.vram = vram;
        function.section_index = section;
        function.name = fmt::format("f_{}_{:08X}", section, vram);
        if (has_words) {
            function.words = {0};
        }
        context.functions.push_back(function);
        context.functions_by_vram[vram].push_back(context.functions.size() - 1);
        return context.functions.size() - 1;
    }
};

TEST(ResolveJal, ChoosesHowACallIsMade) {
    ResolveFixture f;
    size_t own = f.add(0, 0x80000100);
    f.add(1, 0x80000100);                     // same address, other section: the caller's own wins
    size_t other = f.add(1, 0x80100200);
    f.add(1, 0x80500000);                     // two candidates of fixed sections
    f.add(0, 0x80500000);
    f.add(2, 0x80600000);                     // only in a relocatable section
    f.add(1, 0x80700000, false);              // no words, ordinary address
    size_t patch = f.add(1, 0x8F000010, false); // no words, in the 0x8F region

    // 999 is no index in this context, so a Unique result that forgot to set the index would be
    // noticed in the first check.
    size_t index = 999;
    EXPECT_EQ(resolve_jal(f.context, 0, 0x80000100, index), JalTargetKind::Unique);
    EXPECT_EQ(index, own);
    EXPECT_EQ(resolve_jal(f.context, 0, 0x80100200, index), JalTargetKind::Unique);
    EXPECT_EQ(index, other);
    // The caller is in section 2, which has no function at this address, so neither fixed
    // candidate has precedence and the choice is left to the runtime lookup.
    EXPECT_EQ(resolve_jal(f.context, 2, 0x80500000, index), JalTargetKind::UseLookup);
    // No function is registered at this address, but it lies inside the caller's section,
    // 0x80000000 up to 0x80001000, so it is taken as the start of a function that was not listed.
    EXPECT_EQ(resolve_jal(f.context, 0, 0x80000800, index), JalTargetKind::NewStatic);
    // A function that exists just in another, relocatable section is no match, and the address is
    // outside the caller's section as well, so no new static function is made either.
    EXPECT_EQ(resolve_jal(f.context, 0, 0x80600000, index), JalTargetKind::NotFound);
    // The same kind of entry, one without words, is refused at this address and accepted at
    // 0x8F000010 below, so the address region makes the difference.
    EXPECT_EQ(resolve_jal(f.context, 0, 0x80700000, index), JalTargetKind::NotFound);
    EXPECT_EQ(resolve_jal(f.context, 0, 0x8F000010, index), JalTargetKind::Unique);
    EXPECT_EQ(index, patch);

    // This setting comes before any matching: the same call that resolved to the caller's own
    // function above now goes through the lookup.
    f.context.lookup_all_calls = true;
    EXPECT_EQ(resolve_jal(f.context, 0, 0x80000100, index), JalTargetKind::UseLookup);
}

// The target, 0x80000010, is the fifth word of caller itself, where no function is registered. The
// generated name is made of the section index and the address in hex, and the address is added to
// that section's list so that the function can be translated later.
TEST(ResolveJal, NewStaticFunctionIsNamedAndCollected) {
    ProgramBuilder builder;
    size_t f = builder.add_function("caller", {mips::jal(base + 0x10), mips::nop, mips::jr(ra), mips::nop,
                                               mips::jr(ra), mips::nop});
    Translation t = translate(builder.build(), f);
    ASSERT_TRUE(t.ok) << t.output.err;
    EXPECT_THAT(t.calls, testing::Contains("call_named static_0_80000010"));
    EXPECT_THAT(t.static_functions[0], ElementsAreArray({base + 0x10}));
}

TEST(ResolveJal, AmbiguousTargetFallsBackToTheLookup) {
    ProgramBuilder builder;
    size_t f = builder.add_function("caller", {mips::jal(0x80500000), mips::nop});
    Context context = builder.build();
    // Both sections cover the same address, as overlays do, and each has a function at 0x80500000.
    // The caller is in section 0, so neither candidate is its own.
    for (uint16_t s : {1, 2}) {
        Section& section = context.sections.emplace_back();
        section.vram = 0x80500000;
        section.size = 0x100;
        Function function;
        function.vram = 0x80500000;
        function.section_index = s;
        function.words = {0};
        context.functions.push_back(function);
        context.functions_by_vram[0x80500000].push_back(context.functions.size() - 1);
    }
    Translation t = translate(context, f);
    ASSERT_TRUE(t.ok) << t.output.err;
    EXPECT_THAT(t.calls, testing::Contains("call_lookup 80500000"));
    EXPECT_EQ(t.output.err,
              "[Info] Ambiguous jal target 0x80500000 in function caller, falling back to function lookup\n");

    // When each call goes through the lookup anyway, ambiguity no longer matters, and the note
    // must not be printed.
    context.lookup_all_calls = true;
    t = translate(context, f);
    EXPECT_EQ(t.output.err, "");
}

} // namespace
