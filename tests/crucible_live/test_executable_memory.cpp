// Code laid out by the host emitter in dual-mapped memory: no page is writable and executable at
// once, call slots can be rewritten, exceptions unwind through generated frames, and jumps and
// labels keep what the registers hold.
#include "live/emitter.hpp"
#include "live/executable_memory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

using namespace Crucible::live;

// The entry's second argument points here. The generated code finds that pointer in S1, so
// Opnd::mem(Reg::S1, 0) names `value`, which has to stay at offset 0; S0 holds the first argument.
struct Guest {
    uint64_t value;
};

using Entry = void (*)(uint8_t*, Guest*);

// Owns one generated block.
struct Generated {
    CodeBlock block;
    // Runs on the early return of a failed ASSERT too. The tests declare this after the emitter,
    // so the block is freed before the emitter goes; an entry address taken from it is dead from
    // then on.
    ~Generated() { free_code(block.rx); }
};

// Writes before it throws, so that a test can tell from the value 1 that the guest pointer came
// through the generated calls intact.
void throwing_callee(uint8_t*, Guest* guest) {
    guest->value = 1;
    throw std::runtime_error("unwound");
}

// `amount` is the third argument: the entry gets two, and the generated tail call puts its
// constant behind them.
void add_value(uint8_t*, Guest* guest, int64_t amount) {
    guest->value += static_cast<uint64_t>(amount);
}

void set_seven(uint8_t*, Guest* guest) { guest->value = 7; }
void set_eight(uint8_t*, Guest* guest) { guest->value = 8; }

bool any_writable_executable_mapping() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // A line of the maps file is "start-end perms offset ...", so the four characters after
        // the first space are the permissions: "rw-p" has w at index 1 and no x at index 2, "rwxp"
        // has both.
        std::string perms = line.substr(line.find(' ') + 1, 4);
        if (perms[1] == 'w' && perms[2] == 'x') {
            return true;
        }
    }
    return false;
}

// Two generated frames lie between the test and the throwing function: outer calls inner, inner
// calls the native code. Both hand S0 and S1 on as the arguments, since the callee takes the same
// two pointers as the entry.
TEST(ExecutableMemory, ExceptionFromNativeCalleeUnwindsThroughGeneratedFrames) {
    auto emitter = make_host_emitter();
    LabelId outer = emitter->new_label();
    LabelId inner = emitter->new_label();
    emitter->bind(outer);
    emitter->enter();
    emitter->call(inner, {Opnd::reg(Reg::S0), Opnd::reg(Reg::S1)});
    emitter->leave();
    emitter->bind(inner);
    emitter->enter();
    emitter->call(reinterpret_cast<const void*>(&throwing_callee), {Opnd::reg(Reg::S0), Opnd::reg(Reg::S1)});
    emitter->leave();
    Generated code;
    ASSERT_TRUE(emitter->generate(code.block));
    // Has to come after generate, which fills in the block, and before the entry runs: an
    // exception that meets a frame the unwinder has no description of ends the process in
    // std::terminate instead of reaching EXPECT_THROW.
    register_unwind_info(code.block, emitter->frame_description());

    auto entry = reinterpret_cast<Entry>(emitter->label_address(outer));
    Guest guest{0};
    EXPECT_THROW(entry(nullptr, &guest), std::runtime_error);
    EXPECT_EQ(guest.value, 1u);
    EXPECT_FALSE(any_writable_executable_mapping());
    // The offset is the distance between the writable and the executable view of the block. Zero
    // would mean one address for both, which is what the dual mapping rules out.
    EXPECT_NE(code.block.executable_offset(), 0);
}

TEST(ExecutableMemory, SlotCallsReachTheirRewrittenTarget) {
    auto emitter = make_host_emitter();
    LabelId entry_label = emitter->new_label();
    emitter->bind(entry_label);
    emitter->enter();
    // The call goes through a pointer stored with the code, and the returned label names that
    // pointer's place. Changing the callee later means writing eight bytes of data, with no
    // instruction touched.
    LabelId slot = emitter->call_through_slot(reinterpret_cast<uintptr_t>(&set_seven),
                                              {Opnd::reg(Reg::S0), Opnd::reg(Reg::S1)});
    emitter->leave();
    Generated code;
    ASSERT_TRUE(emitter->generate(code.block));
    auto entry = reinterpret_cast<Entry>(emitter->label_address(entry_label));
    Guest guest{0};
    entry(nullptr, &guest);
    EXPECT_EQ(guest.value, 7u);
    // The label's address lies in the executable view, which cannot be written, so the offset
    // between the views goes along to reach the same bytes through the writable one. The second
    // run of the same entry must then end in set_eight.
    write_code_pointer(reinterpret_cast<void*>(emitter->label_address(slot)), code.block.executable_offset(),
                       reinterpret_cast<const void*>(&set_eight));
    entry(nullptr, &guest);
    EXPECT_EQ(guest.value, 8u);
}

TEST(ExecutableMemory, TailCallPassesAnExtraArgument) {
    auto emitter = make_host_emitter();
    LabelId entry_label = emitter->new_label();
    emitter->bind(entry_label);
    // There is no enter or leave around this: the entry builds no frame and jumps, so add_value
    // returns straight to the test. The two arguments stay where the caller put them and 5 becomes
    // the third: 10 + 5 = 15.
    emitter->tail_call_with_extra_argument(reinterpret_cast<const void*>(&add_value), 5);
    Generated code;
    ASSERT_TRUE(emitter->generate(code.block));
    Guest guest{10};
    reinterpret_cast<Entry>(emitter->label_address(entry_label))(nullptr, &guest);
    EXPECT_EQ(guest.value, 15u);
}

// Stores a result for the tests below and returns.
void finish_with(Emitter& e, int64_t result) {
    e.mov(MoveOp::Mov, Opnd::mem(Reg::S1, 0), Opnd::imm(result));
    e.leave();
}

// A conditional jump over an unconditional one may become one conditional jump; every shape of
// jumps around it keeps both outcomes.
TEST(ExecutableMemory, JumpsAroundAConditionalJumpKeepBothOutcomes) {
    // The operand names guest memory, not a copy of its value: as the source of a compare it reads
    // the input, and as the destination of a move it replaces it with the result.
    const Opnd value = Opnd::mem(Reg::S1, 0);
    struct Case {
        const char* what;
        std::function<void(Emitter&, LabelId skip, LabelId target)> body;
    };
    // The guest value 5 must end as 1, the value 6 as 2.
    const Case cases[] = {
        {"a jump over a jump",
         [&](Emitter& e, LabelId skip, LabelId target) {
             // With 5 the compare fails, the jump to target is reached and 1 is stored; with 6 the
             // jump to skip is taken and 2 is stored. Merged into one jump, this has to read "if
             // equal, go to target".
             e.jump_if(Cond::NotEqual, value, Opnd::imm(5), skip);
             e.jump(target);
             e.bind(skip);
             finish_with(e, 2);
             e.bind(target);
             finish_with(e, 1);
         }},
        {"code between the jumps",
         [&](Emitter& e, LabelId skip, LabelId target) {
             e.jump_if(Cond::NotEqual, value, Opnd::imm(5), skip);
             // This store belongs to the way of the value 5 alone and lies between the two jumps.
             // Folding them into one would drop it, and the guest would keep 5 instead of getting
             // 1.
             e.mov(MoveOp::Mov, value, Opnd::imm(1));
             e.jump(target);
             e.bind(skip);
             finish_with(e, 2);
             e.bind(target);
             e.leave();
         }},
        {"another label after the jumps",
         [&](Emitter& e, LabelId skip, LabelId target) {
             e.jump_if(Cond::NotEqual, value, Opnd::imm(5), skip);
             e.jump(target);
             // Nothing jumps to this label. It only separates the jump from the label skip, so
             // that the two are no longer neighbours in the emitted code although skip still marks
             // the same address.
             e.bind(e.new_label());
             e.bind(skip);
             finish_with(e, 2);
             e.bind(target);
             finish_with(e, 1);
         }},
        {"two jumps after the conditional one",
         [&](Emitter& e, LabelId skip, LabelId target) {
             // The second jump follows an unconditional one, so it cannot be reached. The result 3
             // appears only if a rewrite of the jumps sends a value through it.
             LabelId unreached = e.new_label();
             e.jump_if(Cond::NotEqual, value, Opnd::imm(5), skip);
             e.jump(target);
             e.jump(unreached);
             e.bind(skip);
             finish_with(e, 2);
             e.bind(unreached);
             finish_with(e, 3);
             e.bind(target);
             finish_with(e, 1);
         }},
        {"a conditional jump to the next instruction",
         [&](Emitter& e, LabelId skip, LabelId target) {
             // Both outcomes of this jump arrive at the next instruction, so it decides nothing;
             // the compare after the label does. The value 6 goes on to target and ends as 2, the
             // value 5 falls through and ends as 1.
             e.jump_if(Cond::NotEqual, value, Opnd::imm(5), skip);
             e.bind(skip);
             e.jump_if(Cond::Equal, value, Opnd::imm(6), target);
             finish_with(e, 1);
             e.bind(target);
             finish_with(e, 2);
         }},
    };
    for (const Case& c : cases) {
        auto emitter = make_host_emitter();
        LabelId entry_label = emitter->new_label();
        emitter->bind(entry_label);
        emitter->enter();
        // The body receives two fresh labels. The order in which the two arguments are evaluated
        // is open, so the ids may be swapped between skip and target, but they differ either way
        // and the bodies rely on nothing more.
        c.body(*emitter, emitter->new_label(), emitter->new_label());
        Generated code;
        ASSERT_TRUE(emitter->generate(code.block)) << c.what;
        auto entry = reinterpret_cast<Entry>(emitter->label_address(entry_label));
        for (auto [input, expected] : {std::pair<uint64_t, uint64_t>{5, 1}, {6, 2}}) {
            Guest guest{input};
            entry(nullptr, &guest);
            EXPECT_EQ(guest.value, expected) << c.what << " with " << input;
        }
    }
}

TEST(ExecutableMemory, JumpToUnboundLabelFailsToGenerate) {
    auto emitter = make_host_emitter();
    emitter->jump(emitter->new_label());
    // A bare block instead of a Generated: the failed build leaves rx null, so there is nothing to
    // free.
    CodeBlock block;
    EXPECT_FALSE(emitter->generate(block));
    EXPECT_EQ(block.rx, nullptr);
}

} // namespace

namespace {

// A register holding a word in its low half crosses a label that a branch carries it to, while
// the code falling through into the label leaves a doubleword in the same register.
TEST(ExecutableMemory, ACarriedLabelReachedByFallingThroughKeepsBothWaysValues) {
    struct Context {
        uint64_t value;
        uint64_t flag;
    };
    const Opnd value = Opnd::mem(Reg::S1, 0);
    auto emitter = make_host_emitter();
    Emitter& e = *emitter;
    LabelId entry_label = e.new_label();
    LabelId carried = e.new_label();
    e.bind(entry_label);
    e.enter();
    // The context offsets to keep in host registers: `value` at 0 is cached, while `flag` at 8
    // stays in memory and can be tested without disturbing the cached register.
    const int32_t cached[] = {0};
    e.cache_context_words(cached, {}, {});
    e.op2_sext32(IntOp::Add, value, value, Opnd::imm(1));
    // Announced before the jump that uses it: the branch may then arrive at the label with just
    // the low half of `value` valid, 0x80000000 after 0x7FFFFFFF + 1, and the sign extension is
    // left to the label's side.
    e.carry_words(carried);
    e.jump_if(Cond::NotEqual, Opnd::mem(Reg::S1, 8), Opnd::imm(0), carried);
    // The low word of this constant is 0. If the label extended the register on this way too, the
    // value would become 0 and the add would give 1 instead of 0x100000001.
    e.mov(MoveOp::Mov, value, Opnd::imm(0x100000000));
    e.bind(carried);
    e.op2(IntOp::Add, false, value, value, Opnd::imm(1));
    e.leave();
    e.cache_context_words({}, {}, {});
    Generated code;
    ASSERT_TRUE(e.generate(code.block));
    auto entry = reinterpret_cast<void (*)(uint8_t*, Context*)>(e.label_address(entry_label));
    Context jumped{0x7FFFFFFF, 1};
    entry(nullptr, &jumped);
    EXPECT_EQ(jumped.value, 0xFFFFFFFF80000001ull) << "the carried word";
    Context fell{0x7FFFFFFF, 0};
    entry(nullptr, &fell);
    EXPECT_EQ(fell.value, 0x100000001ull) << "the doubleword written on the way through";
}

// A likely branch's slot that leaves a word in its register's low half without emitting anything
// (a shift by 0), then the jump of the taken way: the extension that the jump's label needs
// belongs to the taken way alone, while the way not taken skips the slot and keeps the doubleword.
TEST(ExecutableMemory, AWordLeftBetweenABranchAndItsJumpIsExtendedOnTheTakenWayAlone) {
    struct Context {
        uint64_t value;
        uint64_t flag;
    };
    const Opnd value = Opnd::mem(Reg::S1, 0);
    auto emitter = make_host_emitter();
    Emitter& e = *emitter;
    LabelId entry_label = e.new_label();
    LabelId not_taken = e.new_label();
    LabelId target = e.new_label();
    e.bind(entry_label);
    e.enter();
    const int32_t cached[] = {0};
    e.cache_context_words(cached, {}, {});
    e.carry_words(not_taken);
    e.jump_if(Cond::Equal, Opnd::mem(Reg::S1, 8), Opnd::imm(0), not_taken);
    // The low word of 0x180000000 is 0x80000000, so as a word the value is 0xFFFFFFFF80000000. The
    // shift changes no bit of the low half, which leaves the extension still owed when the jump to
    // target is emitted.
    e.op2_sext32(IntOp::Shl, value, value, Opnd::imm(0));
    e.jump(target);
    // Both labels mark one address but are reached in different states: not_taken with the
    // untouched doubleword, target with a fully extended word. An extension emitted between them,
    // or before not_taken, would cut 0x180000000 down to its low word.
    e.bind(not_taken);
    e.bind(target);
    e.leave();
    e.cache_context_words({}, {}, {});
    Generated code;
    ASSERT_TRUE(e.generate(code.block));
    auto entry = reinterpret_cast<void (*)(uint8_t*, Context*)>(e.label_address(entry_label));
    Context taken{0x180000000, 1};
    entry(nullptr, &taken);
    EXPECT_EQ(taken.value, 0xFFFFFFFF80000000ull) << "the slot's word";
    Context skipped{0x180000000, 0};
    entry(nullptr, &skipped);
    EXPECT_EQ(skipped.value, 0x180000000ull) << "the doubleword the slot did not touch";
}

// The pieces of unaligned accesses: a doubleword rotated into a word, kept in a cached word (its
// register may hold just the low half), an uncached word or a register; bits 8-15 of each scratch
// register stored through addresses with and without the registers that need a REX prefix; a test
// of some bits of a word left in its low half.
TEST(ExecutableMemory, UnalignedAccessPiecesReachEveryKindOfOperand) {
    // Offset 0 is cached in a host register, offset 8 is plain memory, and offset 16 receives what
    // was loaded into R2, so one run shows the three kinds of destination side by side.
    struct Context {
        uint64_t words[3];
    };
    uint8_t memory[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    const uint64_t doubleword = 0x8877665544332211ull;
    for (int bits : {0, 8, 16, 24}) {
        auto emitter = make_host_emitter();
        Emitter& e = *emitter;
        LabelId entry_label = e.new_label();
        e.bind(entry_label);
        e.enter();
        const int32_t cached[] = {0};
        e.cache_context_words(cached, {}, {});
        e.mov(MoveOp::Mov, Opnd::reg(Reg::R0), Opnd::imm(0));
        e.load_rotated_word(Opnd::mem(Reg::S1, 0), Opnd::mem_index(Reg::S0, Reg::R0), bits);
        e.load_rotated_word(Opnd::mem(Reg::S1, 8), Opnd::mem_index(Reg::S0, Reg::R0), bits);
        e.load_rotated_word(Opnd::reg(Reg::R2), Opnd::mem_index(Reg::S0, Reg::R0), bits);
        e.mov(MoveOp::Mov, Opnd::mem(Reg::S1, 16), Opnd::reg(Reg::R2));
        e.leave();
        e.cache_context_words({}, {}, {});
        Generated code;
        ASSERT_TRUE(e.generate(code.block));
        auto entry = reinterpret_cast<void (*)(uint8_t*, Context*)>(e.label_address(entry_label));
        Context context{{1, 2, 3}};
        entry(memory, &context);
        // A rotation by 0 is taken apart because a shift by 64 is undefined in C++. For 8 bits the
        // doubleword becomes 0x7766554433221188, whose low word 0x33221188 is what the three
        // destinations must hold, with the upper half cleared by the sign extension.
        uint64_t rotated = bits == 0 ? doubleword : doubleword << bits | doubleword >> (64 - bits);
        auto expected = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(rotated)));
        for (uint64_t word : context.words) {
            EXPECT_EQ(word, expected) << "rotated by " << bits;
        }
    }

    struct Store {
        Reg source;
        Reg index;
    };
    for (Store store : {Store{Reg::R0, Reg::R1}, Store{Reg::R1, Reg::R0}, Store{Reg::R2, Reg::R0},
                        Store{Reg::R3, Reg::R0}, Store{Reg::R2, Reg::R3}}) {
        auto emitter = make_host_emitter();
        Emitter& e = *emitter;
        LabelId entry_label = e.new_label();
        e.bind(entry_label);
        e.enter();
        e.mov(MoveOp::Mov, Opnd::reg(store.index), Opnd::imm(4));
        e.mov(MoveOp::Mov, Opnd::reg(store.source), Opnd::imm(0x1234ABCD));
        // Bits 8 to 15 of 0x1234ABCD are 0xAB. The address is S0 + 4 + 1, so byte 5 changes and
        // its seven neighbours must stay 0, which a wider store would break.
        e.store_second_byte(Opnd::mem_index(Reg::S0, store.index, 1), store.source);
        e.leave();
        Generated code;
        ASSERT_TRUE(e.generate(code.block));
        auto entry = reinterpret_cast<void (*)(uint8_t*, Context*)>(e.label_address(entry_label));
        uint8_t bytes[8] = {};
        Context context{};
        entry(bytes, &context);
        for (int i = 0; i < 8; i++) {
            EXPECT_EQ(bytes[i], i == 5 ? 0xAB : 0) << "byte " << i << " from R" << static_cast<int>(store.source)
                                                   << " through R" << static_cast<int>(store.index);
        }
    }

    // 0x180000000 shifted by 0 as a word: 0xFFFFFFFF80000000, held as its low half.
    for (auto [mask, taken] : {std::pair<int64_t, bool>{1, false}, {0x100, false}, {0x40000000, false},
                               {0x7FFFFFFF, false}, {-0x80000000ll, true}, {-0x1000, true}}) {
        auto emitter = make_host_emitter();
        Emitter& e = *emitter;
        LabelId entry_label = e.new_label();
        LabelId target = e.new_label();
        e.bind(entry_label);
        e.enter();
        const int32_t cached[] = {0};
        e.cache_context_words(cached, {}, {});
        e.op2_sext32(IntOp::Shl, Opnd::mem(Reg::S1, 0), Opnd::mem(Reg::S1, 0), Opnd::imm(0));
        // The masks are 64 bits wide while the register may hold just the low half of the word.
        // 0x7FFFFFFF misses bit 31 and falls through to store 1; -0x1000 covers bits 12 to 63,
        // meets bit 31 and jumps to store 2.
        e.jump_if_masked(Cond::NotEqual, Opnd::mem(Reg::S1, 0), mask, target);
        e.mov(MoveOp::Mov, Opnd::mem(Reg::S1, 8), Opnd::imm(1));
        e.leave();
        e.bind(target);
        e.mov(MoveOp::Mov, Opnd::mem(Reg::S1, 8), Opnd::imm(2));
        e.leave();
        e.cache_context_words({}, {}, {});
        Generated code;
        ASSERT_TRUE(e.generate(code.block));
        auto entry = reinterpret_cast<void (*)(uint8_t*, Context*)>(e.label_address(entry_label));
        Context context{{0x180000000, 0, 0}};
        entry(nullptr, &context);
        EXPECT_EQ(context.words[1], taken ? 2u : 1u) << "mask " << mask;
        // The masked test may make do with the low half, but the context must get the extended
        // word on both ways out, in place of the 0x180000000 it started with.
        EXPECT_EQ(context.words[0], 0xFFFFFFFF80000000ull) << "mask " << mask;
    }
}

} // namespace
