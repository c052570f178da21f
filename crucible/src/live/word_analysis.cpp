// Which guest registers hold sign-extended words where: a forward analysis over the function's
// instructions, and the reads that the function's start can matter to.

#include "live/word_analysis.hpp"


namespace Crucible::live {

namespace {

// 32-bit arithmetic and shifts: their result is a word whatever their sources hold.
bool word_arithmetic(InstrId id) {
    // An instruction missing from this list costs precision only: its destination stops counting
    // as a word unless another test claims it. A wrong entry would make the analysis claim words
    // that are not there.
    switch (id) {
    case InstrId::addu: case InstrId::addiu: case InstrId::add: case InstrId::addi:
    case InstrId::subu: case InstrId::sub: case InstrId::negu:
    case InstrId::sll: case InstrId::srl: case InstrId::sra:
    case InstrId::sllv: case InstrId::srlv: case InstrId::srav:
        return true;
    default:
        return false;
    }
}

// Operations whose result is a word whatever their sources hold.
bool writes_word(InstrId id) {
    // The zero-extending loads and andi give at most 0xFFFF and the comparisons give 0 or 1, so
    // bit 31 and everything above it are 0, which is also a valid sign extension.
    switch (id) {
    case InstrId::lui: case InstrId::lw: case InstrId::lh: case InstrId::lhu: case InstrId::lb: case InstrId::lbu:
    case InstrId::slt: case InstrId::slti: case InstrId::sltu: case InstrId::sltiu:
    case InstrId::andi: case InstrId::mfc1: case InstrId::cfc1:
        return true;
    default:
        return word_arithmetic(id);
    }
}

// Bitwise operations: a word when every register source holds one (a 16-bit immediate is
// zero-extended and leaves bit 31 and above alone).
bool keeps_words(InstrId id) {
    // In a word, bits 31 to 63 are all equal. Combining two such runs bit by bit gives equal bits
    // again, and nor merely inverts the run.
    switch (id) {
    case InstrId::and_: case InstrId::or_: case InstrId::xor_: case InstrId::nor:
    case InstrId::ori: case InstrId::xori:
        return true;
    default:
        return false;
    }
}

// Instructions that run code of the runtime, which may change any register.
bool runs_the_runtime(InstrId id) {
    // Here an omission is the dangerous side: an instruction not listed is judged by its own
    // facts, so words the runtime may have changed would still count as known.
    switch (id) {
    case InstrId::syscall: case InstrId::break_: case InstrId::eret: case InstrId::cache:
    case InstrId::tge: case InstrId::tgeu: case InstrId::tlt: case InstrId::tltu: case InstrId::teq: case InstrId::tne:
    case InstrId::tgei: case InstrId::tgeiu: case InstrId::tlti: case InstrId::tltiu: case InstrId::teqi:
    case InstrId::tnei:
    case InstrId::mfc0: case InstrId::dmfc0: case InstrId::cfc0: case InstrId::mtc0: case InstrId::dmtc0:
    case InstrId::ctc0: case InstrId::tlbr: case InstrId::tlbwi: case InstrId::tlbwr: case InstrId::tlbp:
        return true;
    default:
        return false;
    }
}

// The registers holding words after `instruction`, from those before it.
RegisterSet words_after(const Instruction& instruction, RegisterSet words) {
    if (!instruction.valid() || runs_the_runtime(instruction.id())) {
        return 0;
    }
    const InstructionFacts& facts = instruction.facts();
    if (facts.links) {
        words &= ~(RegisterSet{1} << 31);
    }
    RegisterSet written = instruction.gpr_set(facts.gpr_writes);
    RegisterSet read = instruction.gpr_set(facts.gpr_reads);
    // The sources are tested against the set from before the write, so a destination that is also
    // a source is handled correctly. For xor of r4 and r5, read is 0x30; if words holds only 0x10,
    // 0x20 is left over and the destination loses its bit.
    if (writes_word(instruction.id()) || (keeps_words(instruction.id()) && (read & ~words) == 0)) {
        return words | written;
    }
    return words & ~written;
}

} // namespace

std::optional<WordAnalysis> WordAnalysis::of(std::span<const Instruction> instructions,
                                             std::span<const UnalignedPair> pairs) {
    size_t n = instructions.size();
    // The walks start at element 0 and keep indices as uint32_t, so an empty function or one too
    // long for that type gets no analysis.
    if (n == 0 || n > UINT32_MAX) {
        return std::nullopt;
    }
    std::vector<Role> roles(n, Role::Own);
    for (const UnalignedPair& pair : pairs) {
        // Pairs with an index out of range are ignored, and pairs that do not begin with an
        // unaligned load keep Role::Own for both halves.
        if (pair.first < n && pair.second < n && instructions[pair.first].facts().unaligned_load) {
            roles[pair.first] = Role::PairLoad;
            roles[pair.second] = Role::Nothing;
        }
    }
    FunctionFlow flow = function_flow(instructions);
    // With a way missing, words() could report a register as a word although that way brings
    // something else, so an incomplete flow gives no result at all.
    if (!flow.complete) {
        return std::nullopt;
    }
    WordAnalysis analysis;
    // This is a view, not a copy: the caller's instructions must outlive the analysis.
    analysis.instructions_ = instructions;
    analysis.edges_ = std::move(flow.edges);
    analysis.roles_ = std::move(roles);
    return analysis;
}

RegisterSet WordAnalysis::after(size_t index, RegisterSet words) const {
    const Instruction& instruction = instructions_[index];
    switch (roles_[index]) {
    case Role::Nothing:
        return words;
    case Role::PairLoad: {
        RegisterSet written = instruction.gpr_set(instruction.facts().gpr_writes);
        bool word = instruction.id() == InstrId::lwl || instruction.id() == InstrId::lwr;
        return word ? words | written : words & ~written;
    }
    case Role::Own:
        break;
    }
    return words_after(instruction, words);
}

RegisterSet WordAnalysis::reads_of(size_t index) const {
    const Instruction& instruction = instructions_[index];
    switch (roles_[index]) {
    case Role::Nothing:
        return 0;
    case Role::PairLoad:
        return RegisterSet{1} << instruction.rs(); // the base alone: the pair replaces the whole register
    case Role::Own:
        break;
    }
    return instruction.gpr_set(instruction.facts().gpr_reads);
}

RegisterSet WordAnalysis::writes_of(size_t index) const {
    const Instruction& instruction = instructions_[index];
    // The first half of a pair counts as a full write here while reads_of leaves out its
    // destination, so the register's old value is not live before the pair.
    return roles_[index] == Role::Nothing ? 0 : instruction.gpr_set(instruction.facts().gpr_writes);
}

std::vector<RegisterSet> WordAnalysis::words(RegisterSet entry) const {
    std::span<const Instruction> instructions = instructions_;
    size_t n = instructions.size();
    // The zeros are placeholders until `reached` is set, not a finding that no register holds a
    // word.
    std::vector<RegisterSet> words(n, 0);
    std::vector<bool> reached(n, false);
    std::vector<bool> queued(n, false);
    std::vector<uint32_t> pending = {0};
    words[0] = entry;
    reached[0] = true;
    queued[0] = true;
    while (!pending.empty()) {
        uint32_t i = pending.back();
        pending.pop_back();
        queued[i] = false;
        RegisterSet out = after(i, words[i]);
        for (const Edge& edge : edges_[i]) {
            // After a call nothing is known, whatever held before it.
            RegisterSet arriving = edge.after_call ? 0 : out;
            // When the known set is already contained in the arriving one, nothing changes. With
            // 0b0110 known, 0b1110 arriving is skipped, while 0b0100 narrows the set to 0b0100 and
            // queues the target again. Sets only shrink after the first arrival, so loops settle.
            if (reached[edge.to] && (words[edge.to] & arriving) == words[edge.to]) {
                continue;
            }
            // The first arrival is taken whole, because intersecting it with the placeholder would
            // always give the empty set.
            words[edge.to] = reached[edge.to] ? words[edge.to] & arriving : arriving;
            reached[edge.to] = true;
            if (!queued[edge.to]) {
                queued[edge.to] = true;
                pending.push_back(edge.to);
            }
        }
    }
    for (RegisterSet& set : words) {
        set &= ~RegisterSet{1}; // r0 reads 0 whatever is known
    }
    return words;
}

RegisterSet computed_words(std::span<const Instruction> instructions) {
    RegisterSet computed = 0;
    for (const Instruction& instruction : instructions) {
        // Loads, lui and comparisons are left out although they write words. Bitwise results are
        // included without checking their sources, so membership here does not prove that a
        // register holds a word.
        if (word_arithmetic(instruction.id()) || keeps_words(instruction.id())) {
            computed |= instruction.gpr_set(instruction.facts().gpr_writes);
        }
    }
    return computed;
}

RegisterSet WordAnalysis::read_before_written() const {
    // With nothing read beyond the function, calls, exits and runtime instructions end each way,
    // leaving just the function's own reads ahead of them.
    return reads(0)[0] & ~RegisterSet{1};
}

std::vector<RegisterSet> WordAnalysis::live() const {
    return reads(~RegisterSet{0});
}

std::vector<RegisterSet> WordAnalysis::reads(RegisterSet beyond) const {
    std::span<const Instruction> instructions = instructions_;
    size_t n = instructions.size();
    // The ways into each instruction, packed: those of k at predecessors[first[k]] on.
    std::vector<uint32_t> first(n + 1, 0);
    for (const Edges& edges : edges_) {
        for (const Edge& edge : edges) {
            // Counts go one slot late so that the running sum turns them into start positions. For
            // edges 0 to 1, 0 to 2 and 1 to 2, the counts {0,0,1,2} become {0,0,1,3}: the
            // predecessors of 2 sit at positions 1 and 2.
            first[edge.to + 1]++;
        }
    }
    for (size_t k = 0; k < n; k++) {
        first[k + 1] += first[k];
    }
    std::vector<uint32_t> predecessors(first[n]);
    // These are moving write positions; `first` itself must stay intact for the lookups below.
    std::vector<uint32_t> filled(first.begin(), first.end() - 1);
    for (size_t k = 0; k < n; k++) {
        for (const Edge& edge : edges_[k]) {
            predecessors[filled[edge.to]++] = static_cast<uint32_t>(k);
        }
    }
    // Every set only grows, by at most 32 registers: the work is linear in the instructions.
    std::vector<RegisterSet> read(n, 0);
    std::vector<uint32_t> pending(n);
    // Every instruction starts queued, since each has to contribute its own reads at least once,
    // even when no way reaches it.
    std::vector<bool> queued(n, true);
    for (size_t k = 0; k < n; k++) {
        pending[k] = static_cast<uint32_t>(k); // the last instruction comes off first
    }
    while (!pending.empty()) {
        uint32_t k = pending.back();
        pending.pop_back();
        queued[k] = false;
        const Instruction& instruction = instructions[k];
        RegisterSet out = 0;
        // Whatever follows in the function is ignored here: `beyond` alone stands for what may be
        // read after an exit, an undecodable instruction or the runtime.
        if (edges_[k].empty() || !instruction.valid() || runs_the_runtime(instruction.id())) {
            out = beyond;
        } else {
            for (const Edge& edge : edges_[k]) {
                out |= edge.after_call ? beyond : read[edge.to];
            }
        }
        // Writes are removed before reads are added, so an instruction that both reads and writes
        // r4, such as an increment, still needs r4 on the way in.
        RegisterSet in = reads_of(k) | (out & ~writes_of(k));
        if (in == read[k]) {
            continue;
        }
        read[k] = in;
        // A change matters only to the instructions leading here. The `queued` flag keeps each
        // index in the list at most once.
        for (uint32_t p = first[k]; p < first[k + 1]; p++) {
            if (!queued[predecessors[p]]) {
                queued[predecessors[p]] = true;
                pending.push_back(predecessors[p]);
            }
        }
    }
    return read;
}

} // namespace Crucible::live
