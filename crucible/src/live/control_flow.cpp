// Live generation of control flow: functions, labels, branches, switches, calls and traps.

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "crucible/analysis.hpp"
#include "crucible/float_helpers.hpp"
#include "kiln/function_map.hpp"
#include "live/generation.hpp"

namespace Crucible {

namespace {

// The trap for a syscall when the build supplies no handler.
[[noreturn]] void unhandled_syscall(uint32_t instr_vram) {
    std::printf("Encountered syscall at original vram 0x%08X\n", instr_vram);
    // _Exit does not flush the streams, so without these calls the message could be lost.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

} // namespace

// The entry code takes kseg0_base off S0, while a called function or a runtime helper expects the
// plain pointer, so it is added back for each call. This overwrites R0: a value held there must be
// moved away first.
Opnd LiveEmission::guest_base() {
    e_.op2(IntOp::Add, false, Opnd::reg(Reg::R0), Opnd::reg(Reg::S0), Opnd::imm(kseg0_base));
    return Opnd::reg(Reg::R0);
}

// The shared form of a guest call: guest memory in the first argument, the context pointer from S1
// in the second.
void LiveEmission::game_call(LabelId function) {
    e_.call(function, {guest_base(), Opnd::reg(Reg::S1)});
}

// Calls whatever native function stands for a guest address known only as a value. The emitter is
// first asked for a call that remembers its last lookup; if it declines, the lookup runs before
// every call.
void LiveEmission::game_call_by_address(const Opnd& address, LiveGeneratorContext& c) {
    const void* lookup = required(inputs_.get_function, errored_);
    // Nothing is remembered yet: generation 1 never matches.
    auto cache = std::make_unique<uint64_t[]>(2);
    cache[0] = 0;
    cache[1] = uint64_t{1} << 32;
    if (e_.call_through_cache(address, lookup, cache.get(), &kiln::function_map_generation, kseg0_base)) {
        // The emitted code refers to the cache by address, so the cache must live as long as the
        // code. Moving the owning pointer leaves the array where it is. If the cached form is
        // declined, the array is simply freed on return.
        c.call_caches.push_back(std::move(cache));
        return;
    }
    // Only the low 32 bits of the address go to the lookup, whose native pointer comes back in R0.
    e_.mov(MoveOp::Mov32, Opnd::reg(Reg::R0), address);
    e_.call(lookup, {Opnd::reg(Reg::R0)});
    // guest_base writes R0, so the function found has to be moved out of it before the arguments
    // are prepared.
    e_.mov(MoveOp::Mov, Opnd::reg(Reg::R3), Opnd::reg(Reg::R0));
    e_.call(Reg::R3, {guest_base(), Opnd::reg(Reg::S1)});
}

// Entry and return hooks share this call; the slot is a constant in the code and tells the runtime
// which hook to run. It needs S0 and S1, so it must stand after the entry code has set them and
// before leave.
void LiveEmission::run_hook(size_t slot) {
    e_.call(required(inputs_.run_hook, errored_),
            {guest_base(), Opnd::reg(Reg::S1), Opnd::imm(static_cast<int64_t>(slot))});
}

// S5 keeps a copy of a pointer stored in the context, so it goes stale when that field changes. It
// is loaded at function entry and again after a status write.
void LiveEmission::reload_odd_float_pointer() {
    e_.mov(MoveOp::Mov, Opnd::reg(Reg::S5), Opnd::mem(Reg::S1, f_odd_offset));
}

namespace {

// The guest address of a label that names one ("L_80001234").
std::optional<uint32_t> label_guest_address(const std::string& label) {
    // Only "L_" followed by exactly eight hex digits, in either case, counts as an address. Any
    // other label is known by name alone.
    if (label.size() != 10 || label[0] != 'L' || label[1] != '_') {
        return std::nullopt;
    }
    uint32_t address = 0;
    for (size_t i = 2; i < 10; i++) {
        char digit = label[i];
        uint32_t value;
        if (digit >= '0' && digit <= '9') {
            value = static_cast<uint32_t>(digit - '0');
        } else if (digit >= 'A' && digit <= 'F') {
            value = static_cast<uint32_t>(digit - 'A' + 10);
        } else if (digit >= 'a' && digit <= 'f') {
            value = static_cast<uint32_t>(digit - 'a' + 10);
        } else {
            return std::nullopt;
        }
        // Each digit adds four bits, so the eight digits fill the 32 bits exactly and nothing
        // overflows.
        address = address << 4 | value;
    }
    return address;
}

// The label's record: by word for a guest address of the function, else by name.
LiveGeneratorContext::GuestLabel& label_record(LiveGeneratorContext& c, const std::string& label,
                                               std::optional<uint32_t> address) {
    // With a start of 0x80001000, L_80001010 has offset 0x10 and uses entry 4. An address before
    // the start, past the last word or not on a word boundary falls through to the map by name.
    if (address && *address >= c.address_labels_start) {
        uint32_t offset = *address - c.address_labels_start;
        if (offset % 4 == 0 && offset / 4 < c.address_labels.size()) {
            return c.address_labels[offset / 4];
        }
    }
    // A first mention creates the record here, in state None, so a lookup of an unknown label
    // never fails; callers judge it by its state.
    return c.labels[label];
}

// Tells the emitter which words arrive sign-extended at the label of a guest address; other
// labels get nothing.
void declare_label_words(const LiveGeneratorContext& c, live::Emitter& e, std::optional<uint32_t> address, LabelId id) {
    // Called once for a label, when it is created, so that the emitter knows the words before the
    // first jump to it or its placement.
    if (address) {
        LiveGeneratorContext::KnownWords known = c.words_at(*address);
        e.set_label_words(id, known.stale, known.whole);
    }
}

// The label of a guest address ("L_80001234"): placed already, or to be placed later.
LabelId guest_label(LiveGeneratorContext& c, live::Emitter& e, const std::string& label) {
    std::optional<uint32_t> address = label_guest_address(label);
    LiveGeneratorContext::GuestLabel& record = label_record(c, label, address);
    // The first jump to a label not yet placed creates it and counts it as pending; later jumps
    // reuse the same id. emit_label takes the count down again when it places the label.
    if (record.state == LiveGeneratorContext::GuestLabel::State::None) {
        record.id = e.new_label();
        record.state = LiveGeneratorContext::GuestLabel::State::Pending;
        c.pending_labels++;
        declare_label_words(c, e, address, record.id);
    }
    return record.id;
}

// The labels, jump tables and pending jumps of one emitted body.
void finish_body(LiveGeneratorContext& c, bool& errored) {
    // A label still pending was jumped to but never placed, so some jump in this body has no
    // destination.
    if (c.pending_labels != 0) {
        errored = true;
    }
    // Switch targets are resolved only now, because a target may lie after its switch and be
    // placed later than the jump. A target without a placed label sets errored and ends its list
    // early.
    for (size_t t = 0; t < c.switch_label_names.size(); t++) {
        std::vector<LabelId> entries;
        for (const std::string& name : c.switch_label_names[t]) {
            const LiveGeneratorContext::GuestLabel& record = label_record(c, name, label_guest_address(name));
            if (record.state != LiveGeneratorContext::GuestLabel::State::Placed) {
                errored = true;
                break;
            }
            entries.push_back(record.id);
        }
        c.unlinked_jump_tables.emplace_back(std::move(entries), std::move(c.pending_jump_tables[t]));
    }
    c.switch_label_names.clear();
    c.pending_jump_tables.clear();
    c.pending_labels = 0;
    c.labels.clear();
    // The records are reset but the vector keeps its size, which stands for the number of words in
    // the function. A second variant of the same function places the same guest addresses again
    // and needs new labels for them.
    std::fill(c.address_labels.begin(), c.address_labels.end(), LiveGeneratorContext::GuestLabel{});
}

} // namespace

// ---- Functions, labels and branches

void LiveGenerator::emit_function_start(const std::string& function_name, size_t function_index) const {
    // Runs once for each variant of a function, the guarded one before the general one. The full
    // entry belongs to the first variant emitted; the order of its steps matters, since each uses
    // registers set by those before it.
    LiveGeneratorContext& c = *context;
    live::Emitter& e = *compiler;
    c.function_name = function_name;
    c.function_index = function_index;
    if (function_index >= c.func_labels.size()) {
        errored = true;
        return;
    }
    if (c.variant == LiveGeneratorContext::Variant::General) {
        // The general variant of a function emitted twice: reached from the entry's checks.
        e.bind(c.general_entry);
        // Nothing else is emitted: the guarded entry has already made the frame, adjusted S0 and
        // run the hook, and doing any of it twice would spoil S0 or run the hook again.
        return;
    }
    // A call emitted earlier may have created this label already; binding that same label is what
    // connects the call to this code.
    std::optional<LabelId>& label = c.func_labels[function_index];
    if (!label) {
        label = e.new_label();
    }
    e.bind(*label);
    e.enter();
    // With kseg0_base taken off once, S0 plus a guest address gives the host address directly,
    // with no subtraction at each access. It must follow enter, which puts the incoming pointer in
    // S0.
    e.op2(IntOp::Sub, false, Opnd::reg(Reg::S0), Opnd::reg(Reg::S0), Opnd::imm(kseg0_base));
    LiveEmission emit(inputs, e, errored);
    // If S5 is listed as spare it may be given to a cached context word, so the pointer is not
    // kept there. The list has to be read before it is cleared below.
    c.odd_float_pointer = std::find(c.spare_registers.begin(), c.spare_registers.end(), Reg::S5) == c.spare_registers.end();
    if (c.odd_float_pointer) {
        emit.reload_odd_float_pointer();
    }
    e.cache_context_words(c.cached_words, c.cached_float_words, c.spare_registers, c.makes_calls);
    // These lists describe this function alone; cleared, they cannot leak into the next one.
    c.cached_words.clear();
    c.cached_float_words.clear();
    c.spare_registers.clear();
    auto hook = inputs.entry_func_hooks.find(function_index);
    // The hook runs after S0 and S1 are ready, as both are passed to it, and before the guards, so
    // that it runs once whichever variant is taken.
    if (hook != inputs.entry_func_hooks.end()) {
        emit.run_hook(hook->second);
    }
    if (c.variant == LiveGeneratorContext::Variant::Guarded) {
        // This variant holds only while the guarded registers arrive as sign-extended words.
        c.general_entry = e.new_label();
        const Opnd r0 = Opnd::reg(Reg::R0);
        // Each guarded register is compared with its own low word, sign-extended.
        // 0xFFFFFFFF80000000 passes; 0x0000000080000000 does not and goes to the general variant.
        // Register 0 needs no test, being constant zero.
        for (int reg = 1; reg < 32; reg++) {
            if ((c.guarded >> reg & 1) != 0) {
                e.mov(MoveOp::MovS32, r0, gpr(reg));
                e.jump_if(Cond::NotEqual, r0, gpr(reg), c.general_entry);
            }
        }
    }
}

// Closes the body with a way out, then clears the state. After a guarded variant only the labels
// are finished, because the general variant of the same function still needs the rest.
void LiveGenerator::emit_function_end() const {
    LiveGeneratorContext& c = *context;
    if (c.return_at_end) {
        compiler->leave();
    } else if (compiler->reachable()) {
        // The body runs on past its last word, as the console runs on into the code that follows
        // it: that code runs as a call (the lookup ends the program with its message where there
        // is none), and what it returns with is returned. The native code after this point is
        // another function's, or this one's other variant. A function without words returns: the
        // lookup of its own address could find itself.
        if (!c.address_labels.empty()) {
            // The address just past the last word: a start of 0x80001000 and 16 words give
            // 0x80001040.
            const uint32_t end = c.address_labels_start + 4 * static_cast<uint32_t>(c.address_labels.size());
            LiveEmission(inputs, *compiler, errored).game_call_by_address(Opnd::imm(end), c);
        }
        compiler->leave();
    }
    if (c.variant == LiveGeneratorContext::Variant::Guarded) {
        // return_at_end, reads_hi and words stay as they are, since they describe the function and
        // the second pass reads them again.
        finish_body(c, errored); // the general variant follows
        return;
    }
    c.return_at_end = false;
    if (c.function_index < c.call_summaries.size()) {
        // The summary exists only once the whole body has been emitted. Calls emitted before this
        // point, including the function's calls to itself, therefore take the plain path in
        // emit_function_call.
        c.call_summaries[c.function_index] = compiler->call_summary();
    }
    // Drops the cached words and returns to the cautious defaults: S5 holds the pointer and hi is
    // computed. The next function starts from these unless told otherwise.
    compiler->cache_context_words({}, {}, {});
    c.odd_float_pointer = true;
    c.reads_hi = true;
    c.words.clear();
    finish_body(c, errored);
}

// Works in both directions: a label already placed gives its id, and one further on becomes
// pending until emit_label reaches it.
void LiveGenerator::emit_goto(const std::string& label) const {
    compiler->jump(guest_label(*context, *compiler, label));
}

void LiveGenerator::emit_label(const std::string& label) const {
    LiveGeneratorContext& c = *context;
    std::optional<uint32_t> address = label_guest_address(label);
    LiveGeneratorContext::GuestLabel& record = label_record(c, label, address);
    using State = LiveGeneratorContext::GuestLabel::State;
    if (record.state == State::Placed) {
        return; // the first placement stands
    }
    if (record.state == State::Pending) {
        // Earlier jumps already hold this id, so it is bound as it is and no longer counts as
        // missing.
        c.pending_labels--;
    } else {
        // No jump has asked for this label yet. It gets an id now, so that later backward jumps
        // and switch tables can find it.
        record.id = compiler->new_label();
        declare_label_words(c, *compiler, address, record.id);
    }
    record.state = State::Placed;
    compiler->bind(record.id);
}

// Opens a conditional block: the code emitted next is the taken side, and a jump on the opposite
// condition skips it. Only one block can be open at a time, because pending_branch holds a single
// label until emit_branch_close binds it.
void LiveGenerator::emit_branch_condition(const ConditionalBranchOp& op, const InstructionContext& ctx) const {
    LiveGeneratorContext& c = *context;
    UnaryOpType first = op.operands.conversions[0];
    if (c.pending_branch || (first != UnaryOpType::Identity && first != UnaryOpType::AsSigned64) ||
        op.operands.conversions[1] != UnaryOpType::Identity || !is_integer_comparison(op.comparison) ||
        ctx.reloc_type != RelocType::R_MIPS_NONE) {
        errored = true;
        return;
    }
    LiveEmission emit(inputs, *compiler, errored);
    Opnd a = emit.operand(op.operands.sources[0], ctx);
    Opnd b = emit.operand(op.operands.sources[1], ctx);
    LabelId not_taken = compiler->new_label();
    if (!op.link) {
        // The taken side ends in a jump: the branch is the only way to the other side. (After
        // a call on the taken side, the code goes on there as well.)
        compiler->carry_words(not_taken);
    }
    Cond cond = integer_condition(op.comparison, first == UnaryOpType::AsSigned64);
    // The condition is inverted because this jump leaves the taken side: a branch on equal emits a
    // jump on not equal. carry_words has to come first, as it concerns the words at this very
    // jump.
    compiler->jump_if(inverted(cond), a, b, not_taken);
    c.pending_branch = not_taken;
}

// Ends the block opened by emit_branch_condition: the skipping jump lands here, and clearing the
// label allows the next branch. Without an open block there is nothing to bind, which is an error.
void LiveGenerator::emit_branch_close() const {
    LiveGeneratorContext& c = *context;
    if (!c.pending_branch) {
        errored = true;
        return;
    }
    compiler->bind(*c.pending_branch);
    c.pending_branch.reset();
}

// The hook is run before leave, while the frame and the registers it is given still hold.
void LiveGenerator::emit_return(const Context&, size_t function_index) const {
    auto hook = inputs.return_func_hooks.find(function_index);
    if (hook != inputs.return_func_hooks.end()) {
        LiveEmission(inputs, *compiler, errored).run_hook(hook->second);
    }
    compiler->leave();
}

// The register holds the address of an entry in the guest's jump table. Taking off the table's
// address gives 4 times the index, which is checked and then used to fetch a host address from a
// parallel table. That table is filled in after emission, once the labels have addresses.
void LiveGenerator::emit_switch(const Context& context_, const JumpTable& table, int reg) const {
    LiveGeneratorContext& c = *context;
    live::Emitter& e = *compiler;
    if (table.by_target) {
        emit_switch_by_target(context_, table, reg);
        return;
    }
    // Only the names are stored; finish_body turns them into labels at the end of the body.
    std::vector<std::string>& names = c.switch_label_names.emplace_back();
    for (uint32_t target : table.targets) {
        names.push_back(fmt::format("L_{:08X}", target));
    }
    size_t entries = table.targets.size();
    auto addresses = std::make_unique<void*[]>(entries);

    const Opnd r0 = Opnd::reg(Reg::R0);
    const Opnd r1 = Opnd::reg(Reg::R1);
    e.mov(MoveOp::Mov, r0, jump_register(reg));
    const Section* section = table.section_index < context_.sections.size() ? &context_.sections[table.section_index] : nullptr;
    if (section != nullptr && section->relocatable) {
        if (inputs.local_section_addresses == nullptr) {
            errored = true;
            return;
        }
        // Without an index map the section's own number is used; otherwise the low 16 bits of its
        // mapped value select the run-time address.
        size_t index = inputs.section_address_indices.empty()
                           ? table.section_index
                           : (inputs.section_address_indices[table.section_index] & 0xFFFF);
        LiveEmission(inputs, e, errored).section_address(inputs.local_section_addresses, index, Reg::R1);
        // R1 holds where the section starts at run time. For a table at 0x80002100 in a section
        // linked at 0x80002000, adding 0x100 gives where the table lies now.
        if (table.address != section->vram) {
            e.op2(IntOp::Add, false, r1, r1, Opnd::imm(static_cast<int64_t>(table.address - section->vram)));
        }
        e.op2(IntOp::Sub, false, r0, r0, r1);
    } else {
        // The signed cast widens the address just as the guest register holds it; unsigned,
        // 0x80002100 would leave the upper halves unequal and the difference far out of range.
        e.op2(IntOp::Sub, false, r0, r0, Opnd::imm(static_cast<int32_t>(table.address)));
    }
    LabelId out_of_range = e.new_label();
    // The comparison is unsigned, so an address below the table wraps to a huge value and is
    // caught as well. With 3 entries the offsets 0, 4 and 8 pass and 12 does not.
    e.jump_if(Cond::AboveEqual, r0, Opnd::imm(static_cast<int64_t>(4 * entries)), out_of_range);
    // The label is not bound here: it is recorded with the details of the switch, so that the
    // error code can be placed elsewhere.
    c.switch_error_jumps.push_back({c.function_name, table.jump_site, table.address, out_of_range});
    // Guest entries take 4 bytes and host pointers 8, so the offset is doubled: index 2 goes from
    // 8 to 16.
    e.op2(IntOp::Add, false, r0, r0, r0);
    e.mov(MoveOp::Mov, r1, Opnd::imm(reinterpret_cast<intptr_t>(addresses.get())));
    e.mov(MoveOp::Mov, r0, Opnd::mem_index(Reg::R1, Reg::R0));
    e.jump_to(Reg::R0);
    // The code already contains the array's address, so ownership passes on instead of ending with
    // this method; the move does not relocate the array.
    c.pending_jump_tables.push_back(std::move(addresses));
}

// The register holds the address jumped to: its offset in the function's section (where that
// section lies at run time) is compared with each target's. No target is an index out of range,
// or, when the register holds something else on some ways in, the driver's jump that follows.
void LiveGenerator::emit_switch_by_target(const Context& context_, const JumpTable& table, int reg) const {
    LiveGeneratorContext& c = *context;
    live::Emitter& e = *compiler;
    const Opnd r0 = Opnd::reg(Reg::R0);
    const Opnd r1 = Opnd::reg(Reg::R1);
    if (table.code_section_index >= context_.sections.size()) {
        errored = true;
        return;
    }
    const Section& section = context_.sections[table.code_section_index];
    e.mov(MoveOp::Mov, r0, jump_register(reg));
    if (section.relocatable) {
        if (inputs.local_section_addresses == nullptr) {
            errored = true;
            return;
        }
        size_t index = inputs.section_address_indices.empty()
                           ? table.code_section_index
                           : (inputs.section_address_indices[table.code_section_index] & 0xFFFF);
        LiveEmission(inputs, e, errored).section_address(inputs.local_section_addresses, index, Reg::R1);
        // The offset is computed on 32 bits, and the constants compared with it are unsigned
        // 32-bit differences, so the upper half of the register plays no part.
        e.op2(IntOp::Sub, true, r0, r0, r1);
    } else {
        e.op2(IntOp::Sub, true, r0, r0, Opnd::imm(static_cast<int32_t>(section.vram)));
    }
    for (uint32_t target : table.targets) {
        LabelId label = guest_label(c, e, fmt::format("L_{:08X}", target));
        // The targets are tested one after another: with a section at 0x80001000, target
        // 0x80001040 is matched by offset 0x40. The labels are requested here directly, so no
        // table of host addresses is needed.
        e.jump_if(Cond::Equal, r0, Opnd::imm(static_cast<int64_t>(target - section.vram)), label);
    }
    if (table.calls_otherwise) {
        return; // the driver's jump through the register follows
    }
    LabelId out_of_range = e.new_label();
    c.switch_error_jumps.push_back({c.function_name, table.jump_site, table.address, out_of_range});
    // No comparison matched, so the jump is unconditional and uses the same error record as a
    // failed range check in emit_switch.
    e.jump(out_of_range);
}

// A switch is complete after emit_switch: the cases are reached through its table or comparisons,
// and the error path through switch_error_jumps. These steps therefore add no code.
void LiveGenerator::emit_jtbl_addend_declaration(const JumpTable&, int) const {}
void LiveGenerator::emit_jtbl_addend_variable(const JumpTable&) const {}
void LiveGenerator::emit_case(uint32_t, const std::string&) const {}
void LiveGenerator::emit_switch_error(uint32_t, uint32_t) const {}
void LiveGenerator::emit_switch_close() const {}
void LiveGenerator::emit_check_fr(int) const {}
void LiveGenerator::emit_check_nan(int, bool) const {}
void LiveGenerator::emit_comment(const std::string&) const {}

// ---- Calls and traps

void LiveGenerator::emit_function_call(const Context&, size_t function_index) const {
    // Calls a function by its index, in whichever order the two are emitted: a callee not emitted
    // yet gets its label here, and emit_function_start binds it later.
    LiveGeneratorContext& c = *context;
    if (function_index >= c.func_labels.size()) {
        errored = true;
        return;
    }
    std::optional<LabelId>& label = c.func_labels[function_index];
    if (!label) {
        label = compiler->new_label();
    }
    // A complete callee whose calls reach only summarized functions says which cached words it
    // leaves alone.
    if (const std::optional<live::CallSummary>& summary = c.call_summaries[function_index]) {
        LiveEmission emit(inputs, *compiler, errored);
        compiler->call_summarized(*label, *summary, {emit.guest_base(), Opnd::reg(Reg::S1)});
    } else {
        LiveEmission(inputs, *compiler, errored).game_call(*label);
    }
    // Recorded for both kinds of call, so the list holds one entry per call and may repeat a
    // callee.
    c.inner_calls.push_back(function_index);
}

void LiveGenerator::emit_function_call_reference_symbol(const Context&, uint16_t section_index, size_t symbol_index,
                                                        uint32_t target_section_offset) const {
    // The callee lies outside this code and its address is not known yet. The call goes through a
    // slot that starts with a placeholder, and the slot is recorded so that the real address can
    // be stored later. Imports are recorded by symbol, other references by section and offset.
    LiveGeneratorContext& c = *context;
    Opnd base = LiveEmission(inputs, *compiler, errored).guest_base();
    bool import = section_index == section_import;
    LabelId slot = compiler->call_through_slot(import ? import_placeholder : reference_placeholder,
                                               {base, Opnd::reg(Reg::S1)});
    if (import) {
        c.import_jumps.emplace(symbol_index, slot);
    } else {
        c.reference_symbol_jumps.push_back({ReferenceJumpDetails{section_index, target_section_offset}, slot});
    }
}

void LiveGenerator::emit_function_call_lookup(uint32_t address) const {
    LiveEmission(inputs, *compiler, errored).game_call_by_address(Opnd::imm(address), *context);
}

void LiveGenerator::emit_function_call_by_register(int reg) const {
    LiveEmission(inputs, *compiler, errored).game_call_by_address(jump_register(reg), *context);
}

// Saves the register so that a later jump still goes to the old value if the register changes in
// between. Passing kept_jump_target as the register number makes jump_register read the saved
// copy.
void LiveGenerator::emit_keep_jump_target(int reg) const {
    compiler->mov(MoveOp::Mov, jump_register(kept_jump_target), gpr(reg));
}

void LiveGenerator::emit_named_function_call(const std::string&) const {
    errored = true; // there is no lookup by name
}

void LiveGenerator::emit_cop0_status_read(int reg) const {
    // A write to register 0 has no effect, so the call is left out as well.
    if (reg == 0) {
        return;
    }
    live::Emitter& e = *compiler;
    e.call(required(inputs.cop0_status_read, errored), {Opnd::reg(Reg::S1)});
    e.mov(MoveOp::MovU32, Opnd::reg(Reg::R0), Opnd::reg(Reg::R0));
    e.mov(MoveOp::Mov, gpr(reg), Opnd::reg(Reg::R0));
}

void LiveGenerator::emit_cop0_status_write(int reg) const {
    live::Emitter& e = *compiler;
    // The value goes to R1, since the context pointer takes the first argument.
    e.mov(MoveOp::Mov32, Opnd::reg(Reg::R1), gpr(reg));
    e.call(required(inputs.cop0_status_write, errored), {Opnd::reg(Reg::S1), Opnd::reg(Reg::R1)});
    // The write may have switched the float mode.
    if (context->odd_float_pointer) {
        // Done only if S5 holds the pointer; otherwise it may hold a cached context word, which
        // this load would destroy.
        LiveEmission(inputs, e, errored).reload_odd_float_pointer();
    }
}

void LiveGenerator::emit_cop1_cs_read(int reg) const {
    if (reg == 0) {
        return;
    }
    live::Emitter& e = *compiler;
    e.call(address_of(&get_cop1_cs), {});
    // The helper's result is a 32-bit value, so the register is widened from its low word before
    // it is stored.
    e.mov(MoveOp::MovS32, Opnd::reg(Reg::R0), Opnd::reg(Reg::R0));
    e.mov(MoveOp::Mov, gpr(reg), Opnd::reg(Reg::R0));
}

// Register 0 is not skipped here, unlike in the read: it is a source, and writing zero is a real
// change.
void LiveGenerator::emit_cop1_cs_write(int reg) const {
    live::Emitter& e = *compiler;
    e.mov(MoveOp::Mov32, Opnd::reg(Reg::R0), gpr(reg));
    e.call(address_of(&set_cop1_cs), {Opnd::reg(Reg::R0)});
}

void LiveGenerator::emit_syscall(uint32_t instr_vram) const {
    live::Emitter& e = *compiler;
    // Without a handler the emitted call prints the guest address and ends the program, so the
    // code after it is not reached.
    if (inputs.syscall == nullptr) {
        e.call(address_of(&unhandled_syscall), {Opnd::imm(instr_vram)});
        return;
    }
    e.call(required(inputs.syscall, errored),
           {LiveEmission(inputs, e, errored).guest_base(), Opnd::reg(Reg::S1), Opnd::imm(instr_vram)});
}

void LiveGenerator::emit_do_break(uint32_t instr_vram) const {
    compiler->call(required(inputs.do_break, errored), {Opnd::imm(instr_vram)});
}

void LiveGenerator::emit_pause_self() const {
    live::Emitter& e = *compiler;
    e.call(required(inputs.pause_self, errored), {LiveEmission(inputs, e, errored).guest_base()});
}

void LiveGenerator::emit_trigger_event(uint32_t event_index) const {
    live::Emitter& e = *compiler;
    // Event numbers in the code count from this module's own start: with a base of 32, event 3 is
    // triggered as 35. The sum is fixed when the code is generated.
    uint32_t index = event_index + inputs.base_event_index;
    e.call(required(inputs.trigger_event, errored),
           {LiveEmission(inputs, e, errored).guest_base(), Opnd::reg(Reg::S1), Opnd::imm(index)});
}

} // namespace Crucible
