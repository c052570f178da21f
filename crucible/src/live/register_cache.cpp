// Which guest registers a function keeps in host registers while it runs.

#include <algorithm>
#include <array>
#include <bitset>
#include <span>
#include <vector>

#include "crucible/analysis.hpp"
#include "crucible/decoder.hpp"
#include "crucible/recompiler.hpp"
#include "crucible/unaligned_pairs.hpp"
#include "live/generation.hpp"

namespace Crucible {

namespace {

// A function's instructions, decoded.
std::vector<Instruction> decoded(const Function& function) {
    std::vector<Instruction> instructions;
    instructions.reserve(function.words.size());
    for (size_t i = 0; i < function.words.size(); i++) {
        instructions.emplace_back(__builtin_bswap32(function.words[i]), function.vram + static_cast<uint32_t>(4 * i));
    }
    return instructions;
}

// Weights of a function's instructions: 1, times 8 for each loop around the instruction.
std::vector<uint64_t> loop_weights(const Function& function, std::span<const Instruction> instructions) {
    constexpr uint64_t loop_weight = 8;
    constexpr uint64_t most_weight = uint64_t{1} << 40;
    size_t n = instructions.size();
    std::vector<uint64_t> weights(n, 1);
    for (size_t i = 0; i < n; i++) {
        const Instruction& instruction = instructions[i];
        if (!instruction.is_branch() && instruction.id() != InstrId::j) {
            continue;
        }
        uint32_t target = instruction.branch_target();
        if (target >= function.vram && target <= instruction.vram()) {
            // A loop: its body, and the branch's delay slot.
            for (size_t k = (target - function.vram) / 4; k <= i + 1 && k < n; k++) {
                weights[k] = std::min(weights[k] * loop_weight, most_weight);
            }
        }
    }
    return weights;
}

// The context offsets of the `count` registers used most (and at least twice), most used first.
std::vector<int32_t> most_used(const std::array<uint64_t, 32>& uses, size_t count, int32_t (*offset)(int)) {
    // Of equally used registers, the lowest numbered first: an insertion sort of the registers
    // used twice or more (a stable sort of at most 32 without the buffer std::stable_sort takes).
    std::array<uint8_t, 32> order;
    size_t candidates = 0;
    for (size_t i = 0; i < order.size(); i++) {
        if (uses[i] < 2) {
            continue;
        }
        size_t at = candidates++;
        for (; at > 0 && uses[order[at - 1]] < uses[i]; at--) {
            order[at] = order[at - 1];
        }
        order[at] = static_cast<uint8_t>(i);
    }
    std::vector<int32_t> offsets;
    offsets.reserve(std::min(count, candidates));
    for (size_t i = 0; i < count && i < candidates; i++) {
        offsets.push_back(offset(order[i]));
    }
    return offsets;
}

// What an instruction needs of the registers that a function may leave spare.
enum SpareNeeds : uint8_t {
    needs_hi_lo = 1 << 0,
    needs_coprocessor = 1 << 1,
    needs_r2 = 1 << 2,
    needs_r3 = 1 << 3,
    needs_all = needs_hi_lo | needs_coprocessor | needs_r2 | needs_r3,
};

// The needs of every instruction id, worked out once from its facts; `jr` needs R3 as well when
// it may call, which only its register tells.
const std::array<uint8_t, instruction_id_count>& spare_needs_by_id() {
    static const std::array<uint8_t, instruction_id_count> needs = [] {
        std::array<uint8_t, instruction_id_count> table{};
        for (size_t i = 0; i < table.size(); i++) {
            auto id = static_cast<InstrId>(i);
            if (id == InstrId::invalid) {
                table[i] = needs_all;
                continue;
            }
            const InstructionFacts& facts = instruction_facts(id);
            uint8_t needs = 0;
            if (facts.hi_lo) {
                needs |= needs_hi_lo;
            }
            if (facts.coprocessor) {
                needs |= needs_coprocessor;
            }
            if (facts.divides || (facts.multiplies && facts.doubleword) || facts.unaligned_load ||
                facts.unaligned_store) {
                needs |= needs_r2;
            }
            if (facts.unaligned_store || facts.links || id == InstrId::j) {
                needs |= needs_r3;
            }
            table[i] = needs;
        }
        return table;
    }();
    return needs;
}

// The registers that a function's code never names, besides R0, R1 and S0, S1: hi and lo (S3,
// S4) without multiplies, divisions and moves from or to them; the float condition and the
// odd-float pointer (S2, S5) without coprocessor instructions (a status register write reloads
// the pointer); R2 without divisions, doubleword multiplies and unaligned accesses; R3 without
// unaligned stores and calls. An instruction the decoder does not know needs all of them.
std::vector<Reg> spare_registers(std::span<const Instruction> instructions) {
    const std::array<uint8_t, instruction_id_count>& needs_by_id = spare_needs_by_id();
    uint8_t needs = 0;
    for (const Instruction& instruction : instructions) {
        InstrId id = instruction.id();
        auto index = static_cast<size_t>(id);
        needs |= needs_by_id[index < needs_by_id.size() ? index : 0];
        if (id == InstrId::jr && instruction.may_call()) {
            needs |= needs_r3;
        }
    }
    std::vector<Reg> spare;
    if ((needs & needs_r2) == 0) {
        spare.push_back(Reg::R2);
    }
    if ((needs & needs_r3) == 0) {
        spare.push_back(Reg::R3);
    }
    if ((needs & needs_hi_lo) == 0) {
        spare.insert(spare.end(), {Reg::S3, Reg::S4});
    }
    if ((needs & needs_coprocessor) == 0) {
        spare.insert(spare.end(), {Reg::S2, Reg::S5});
    }
    return spare;
}

// Every `RegisterField` bit.
constexpr uint32_t all_fields = field_rs | field_rt | field_rd | field_sa;

// The FPU registers that a function may access as 64-bit values: those that its double and long
// operations, doubleword moves and doubleword loads and stores name, or every one when it has an
// instruction the decoder does not know.
std::array<bool, 32> wide_float_registers(std::span<const Instruction> instructions) {
    std::array<bool, 32> wide{};
    for (const Instruction& instruction : instructions) {
        if (!instruction.valid()) {
            wide.fill(true);
            break;
        }
        // The fields named (rs, rt, rd, sa), lowest bit first.
        for (uint32_t fields = instruction.facts().fpr_wide & all_fields; fields != 0; fields &= fields - 1) {
            wide[instruction.field(static_cast<RegisterField>(fields & ~(fields - 1)))] = true;
        }
    }
    return wide;
}

// The general and FPU registers that a function's instructions name most often, inside loops
// counting more: the ones worth keeping in host registers.
void choose_cached_registers(const Function& function, std::span<const Instruction> instructions,
                             size_t integer_count, size_t float_count, std::vector<int32_t>& integer_words,
                             std::vector<int32_t>& float_words) {
    std::vector<uint64_t> weights = loop_weights(function, instructions);
    std::array<uint64_t, 32> gpr_uses{};
    std::array<uint64_t, 32> fpr_uses{};
    for (size_t i = 0; i < instructions.size(); i++) {
        const Instruction& instruction = instructions[i];
        const InstructionFacts& facts = instruction.facts();
        uint8_t gprs = facts.gpr_reads | facts.gpr_writes;
        uint8_t fprs = facts.fpr_reads | facts.fpr_writes;
        if ((gprs | fprs) == 0) {
            continue;
        }
        uint64_t weight = weights[i];
        const uint32_t numbers[] = {instruction.rs(), instruction.rt(), instruction.rd(), instruction.sa()};
        // Fields in the order of `RegisterField`'s bits; only those named are visited.
        for (uint32_t fields = gprs & all_fields; fields != 0; fields &= fields - 1) {
            gpr_uses[numbers[__builtin_ctz(fields)]] += weight;
        }
        for (uint32_t fields = fprs & all_fields; fields != 0; fields &= fields - 1) {
            fpr_uses[numbers[__builtin_ctz(fields)]] += weight;
        }
    }
    gpr_uses[0] = 0;
    integer_words = most_used(gpr_uses, integer_count, gpr_offset);
    float_words = most_used(fpr_uses, float_count, fpr_offset);
}

// The context words that the complete callees of a function's direct calls touch, as far as
// their summaries say.
std::bitset<context_slots> words_of_callees(const Context& context, std::span<const Instruction> instructions,
                                            const LiveGeneratorContext& c) {
    std::bitset<context_slots> words;
    for (const Instruction& instruction : instructions) {
        if (instruction.id() != InstrId::jal) {
            continue;
        }
        auto found = context.functions_by_vram.find(instruction.branch_target());
        if (found == context.functions_by_vram.end()) {
            continue;
        }
        for (size_t index : found->second) {
            if (index < c.call_summaries.size() && c.call_summaries[index]) {
                words |= c.call_summaries[index]->words;
            }
        }
    }
    return words;
}

// A loop's first instruction: the target of a branch or jump at or after it.
std::vector<size_t> loop_starts(std::span<const Instruction> instructions) {
    std::vector<size_t> starts;
    for (const Instruction& instruction : instructions) {
        if ((instruction.is_branch() || instruction.id() == InstrId::j) && instruction.branch_target() <= instruction.vram()) {
            if (std::optional<size_t> start = instruction_index(instructions, instruction.branch_target())) {
                starts.push_back(*start);
            }
        }
    }
    return starts;
}

// Whether the function can be emitted twice: its last instruction is the delay slot of a jump
// that does not return (a body emitted in front of another cannot run into it then), and no jump
// or branch leaves it (the translation of a tail call reports it, once is enough).
bool can_be_emitted_twice(std::span<const Instruction> instructions) {
    if (instructions.size() < 2) {
        return false;
    }
    InstrId id = instructions[instructions.size() - 2].id();
    if (id != InstrId::jr && id != InstrId::j && id != InstrId::b) {
        return false;
    }
    uint32_t start = instructions[0].vram();
    uint32_t end = start + 4 * static_cast<uint32_t>(instructions.size());
    for (const Instruction& instruction : instructions) {
        bool jumps = instruction.is_branch() || instruction.id() == InstrId::j;
        if (jumps && !instruction.facts().links &&
            (instruction.branch_target() < start || instruction.branch_target() >= end)) {
            return false;
        }
    }
    return true;
}

// Whether some `jr ra` is a switch (ra holding a loaded table entry), which the word analysis,
// taking every `jr ra` for a return, does not follow. Only code that writes ra with something
// other than a call or a load from the stack is looked at closer.
bool switches_through_ra(const Context& context, const Function& function, std::span<const Instruction> instructions) {
    bool ra_as_data = std::any_of(instructions.begin(), instructions.end(), [](const Instruction& instruction) {
        const InstructionFacts& facts = instruction.facts();
        bool writes_ra = (instruction.gpr_set(facts.gpr_writes) & (RegisterSet{1} << 31)) != 0;
        bool restores_ra = instruction.id() == InstrId::lw && instruction.rs() == 29;
        return writes_ra && !restores_ra && !facts.links && instruction.id() != InstrId::jalr;
    });
    if (!ra_as_data) {
        return false;
    }
    FunctionStats stats;
    if (!analyze_function(context, function, instructions, stats, false)) {
        return true; // the translation refuses the function anyway
    }
    return std::any_of(stats.tables.begin(), stats.tables.end(), [&](const JumpTable& table) {
        std::optional<size_t> index = instruction_index(instructions, table.jump_site);
        return index && instructions[*index].rs() == 31;
    });
}

// The unaligned pairs that the translation of a function whose flow the word analysis follows
// makes one access each: its labels are the targets of its branches and jumps, placed as the
// translation places them.
std::vector<UnalignedPair> translated_pairs(const Context& context, const Function& function,
                                            std::span<const Instruction> instructions) {
    size_t n = instructions.size();
    std::vector<uint32_t> targets;
    for (const Instruction& instruction : instructions) {
        if (instruction.is_branch() || instruction.id() == InstrId::j) {
            targets.push_back(instruction.branch_target());
        }
    }
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    std::vector<bool> labelled(n);
    auto next = targets.begin();
    for (size_t i = 0; i < n && next != targets.end(); i++) {
        if (instructions[i].vram() >= *next) {
            labelled[i] = true;
            ++next;
        }
    }
    std::vector<bool> relocated(n);
    if (function.section_index < context.sections.size()) {
        // The section's relocations are in address order.
        const std::vector<Reloc>& relocs = context.sections[function.section_index].relocs;
        uint32_t end = function.vram + 4 * static_cast<uint32_t>(n);
        for (auto reloc = std::lower_bound(relocs.begin(), relocs.end(), function.vram,
                                           [](const Reloc& r, uint32_t address) { return r.address < address; });
             reloc != relocs.end() && reloc->address < end; ++reloc) {
            if (reloc->address >= function.vram) {
                relocated[(reloc->address - function.vram) / 4] = true;
            }
        }
    }
    return find_unaligned_pairs(instructions, labelled, relocated);
}

// Which registers hold words where, and whether the function is worth a variant for registers
// that arrive as words: when its loops then keep more of their cached registers as words.
void plan_words(const Context& context, const Function& function, std::span<const Instruction> instructions,
                std::span<const UnalignedPair> pairs,
                LiveGeneratorContext& c) {
    c.variant = LiveGeneratorContext::Variant::Only;
    c.guarded = 0;
    c.words.clear();
    c.general_words.clear();
    c.words_start = instructions.empty() ? 0 : instructions[0].vram();
    // Without loops the few words kept across forward labels do not repay the analysis.
    std::vector<size_t> loops = loop_starts(instructions);
    if (loops.empty()) {
        return;
    }
    std::optional<WordAnalysis> analysis = WordAnalysis::of(instructions, pairs);
    if (!analysis || switches_through_ra(context, function, instructions)) {
        return;
    }
    // Only words that the function computes with 32-bit operations are ever left in their low
    // halves: the others would be extended again after every label. A register that nothing
    // reads before it is written again may be left as it is, too.
    RegisterSet computed = computed_words(instructions);
    std::vector<RegisterSet> live = analysis->live();
    auto with_dead = [&](const std::vector<RegisterSet>& words) {
        std::vector<LiveGeneratorContext::KnownWords> known(words.size());
        for (size_t i = 0; i < words.size(); i++) {
            known[i].stale = (words[i] & computed) | (~live[i] & ~RegisterSet{1});
            known[i].whole = words[i] & ~known[i].stale;
        }
        return known;
    };
    c.words = with_dead(analysis->words(0));
    if (!can_be_emitted_twice(instructions)) {
        return;
    }
    RegisterSet cached = 0;
    for (int32_t offset : c.cached_words) {
        if (offset >= 0 && offset < 8 * 32) {
            cached |= RegisterSet{1} << (offset / 8);
        }
    }
    // The return address is read by the return alone.
    RegisterSet guarded = analysis->read_before_written() & ~(RegisterSet{1} << 31);
    if (guarded == 0) {
        return;
    }
    std::vector<LiveGeneratorContext::KnownWords> hopeful = with_dead(analysis->words(guarded));
    for (size_t start : loops) {
        if ((hopeful[start].stale & cached & ~c.words[start].stale) != 0) {
            c.variant = LiveGeneratorContext::Variant::Guarded;
            c.guarded = guarded;
            c.general_words = std::move(c.words);
            c.words = std::move(hopeful);
            return;
        }
    }
}

} // namespace

bool recompile_function_live(LiveGenerator& generator, const Context& context, size_t function_index,
                             std::ostream& output, std::span<std::vector<uint32_t>> static_functions,
                             bool mark_reference_relocs) {
    // Decoded once for the choices below and for the translation.
    std::vector<Instruction> instructions;
    if (function_index < context.functions.size() && generator.compiler != nullptr) {
        live::Emitter& e = *generator.compiler;
        const Function& function = context.functions[function_index];
        LiveGeneratorContext& c = *generator.context;
        c.return_at_end = function.stubbed;
        c.address_labels_start = function.vram;
        c.address_labels.assign(function.words.size(), {});
        instructions = decoded(function);
        c.spare_registers = spare_registers(instructions);
        c.makes_calls = std::any_of(instructions.begin(), instructions.end(),
                                    [](const Instruction& instruction) { return instruction.may_call(); });
        c.reads_hi = std::any_of(instructions.begin(), instructions.end(), [](const Instruction& instruction) {
            return instruction.id() == InstrId::mfhi || !instruction.valid();
        });
        std::vector<int32_t> float_words;
        choose_cached_registers(function, instructions, e.register_cache_size(false) + c.spare_registers.size(),
                                e.register_cache_size(true), c.cached_words, float_words);
        std::array<bool, 32> wide = wide_float_registers(instructions);
        c.cached_float_words.clear();
        for (int32_t offset : float_words) {
            int reg = (offset - fpr_offset(0)) / 8;
            c.cached_float_words.push_back({offset, !wide[reg]});
        }
        if (c.makes_calls) {
            // The words that callees leave alone come first: they get the registers that calls
            // keep.
            std::bitset<context_slots> callee_words = words_of_callees(context, instructions, c);
            auto untouched = [&](int32_t offset) { return !callee_words.test(static_cast<size_t>(offset) / 8); };
            std::stable_partition(c.cached_words.begin(), c.cached_words.end(), untouched);
            std::stable_partition(c.cached_float_words.begin(), c.cached_float_words.end(),
                                  [&](const CachedFloatWord& word) { return untouched(word.offset); });
        }
        if (!function.stubbed) {
            bool loads_pairs = std::any_of(instructions.begin(), instructions.end(),
                                           [](const Instruction& instruction) { return instruction.facts().unaligned_load; });
            plan_words(context, function, instructions, loads_pairs ? translated_pairs(context, function, instructions) : std::vector<UnalignedPair>{}, c);
        }
    }
    LiveGeneratorContext* c = generator.context.get();
    bool twice = c != nullptr && c->variant == LiveGeneratorContext::Variant::Guarded;
    // A function the driver refused may stop anywhere in its code: the build is not good then.
    bool translated = recompile_function_custom(generator, context, function_index, output, static_functions,
                                                mark_reference_relocs, instructions);
    if (translated && twice) {
        // The general variant: the same translation without what the guarded registers promise.
        // What the first one recorded of the function's static callees stands.
        std::vector<std::vector<uint32_t>> recorded(static_functions.size());
        c->words = std::move(c->general_words);
        c->variant = LiveGeneratorContext::Variant::General;
        translated = recompile_function_custom(generator, context, function_index, output, recorded,
                                               mark_reference_relocs, instructions);
    }
    if (c != nullptr) {
        c->variant = LiveGeneratorContext::Variant::Only;
        c->words.clear();
    }
    if (!translated) {
        generator.errored = true;
        return false;
    }
    return true;
}

} // namespace Crucible
