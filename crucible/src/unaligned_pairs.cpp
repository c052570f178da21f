// The search for unaligned access pairs (unaligned_pairs.hpp).

#include "crucible/unaligned_pairs.hpp"

#include <algorithm>
#include <optional>

#include "crucible/instruction_tables.hpp"

namespace Crucible {
namespace {

// How far after the first half the second one is looked for.
constexpr size_t max_distance = 8;

// One half of an unaligned access.
struct Half {
    bool store = false;
    bool doubleword = false;
    bool left = false;
};

// The fields are store, doubleword, left, in that order. Any other instruction gives nullopt,
// which ends both the test for a first half and completes().
std::optional<Half> half_of(InstrId id) {
    switch (id) {
    case InstrId::lwl: return Half{false, false, true};
    case InstrId::lwr: return Half{false, false, false};
    case InstrId::ldl: return Half{false, true, true};
    case InstrId::ldr: return Half{false, true, false};
    case InstrId::swl: return Half{true, false, true};
    case InstrId::swr: return Half{true, false, false};
    case InstrId::sdl: return Half{true, true, true};
    case InstrId::sdr: return Half{true, true, false};
    default: return std::nullopt;
    }
}

// jr and jalr are named on their own beside the instructions that has_target() reports.
bool is_transfer(const Instruction& instruction) {
    return instruction.has_target() || instruction.id() == InstrId::jr || instruction.id() == InstrId::jalr;
}

// The pair that the first half at `first` is looking for.
struct Search {
    Half half;
    uint32_t base;
    uint32_t data;

    // Base 4 and data 8 give 0x110. Bit 0 is cleared because register 0 is constant and a write to
    // it changes nothing.
    uint32_t kept() const { return (1u << base | 1u << data) & ~1u; }

    // Whether `instruction` leaves both halves' registers and the memory they access alone.
    bool touches_registers(const Instruction& instruction) const {
        const InstructionFacts& facts = instruction.facts();
        // A new base would move the second half's address, and a new data register would spoil the
        // value being loaded or stored.
        if ((instruction.gpr_set(facts.gpr_writes) & kept()) != 0) {
            return true;
        }
        // A linking call writes its return address to register 31, so neither register may be that
        // one.
        if (facts.links && (base == 31 || data == 31)) {
            return true;
        }
        // Between two load halves the data register is only partly merged, so reading it there
        // would see an unfinished value. A store pair leaves it unchanged, and reads are harmless.
        return !half.store && (instruction.gpr_set(facts.gpr_reads) & (1u << data) & ~1u) != 0;
    }

    // A computation or (for a load pair) a load that may run between the halves.
    bool may_come_between(const Instruction& instruction) const {
        if (instruction.id() == InstrId::nop) {
            return true;
        }
        const InstructionTableEntries& entries = table_entries(instruction.id());
        bool computes = entries.unary != nullptr;
        if (entries.binary != nullptr) {
            BinaryOpType type = entries.binary->type;
            bool loads = type >= BinaryOpType::LoadDoubleword && type <= BinaryOpType::LoadWordRight;
            // A load between two store halves could read the memory being written, so it is
            // accepted only for a load pair.
            computes = !loads || !half.store;
        }
        return computes && !touches_registers(instruction);
    }

    // A control transfer whose delay slot, the second half, runs on every path out of it.
    bool may_own_second_half(const Instruction& instruction) const {
        InstrId id = instruction.id();
        if (id == InstrId::j || id == InstrId::b) {
            if (instruction.branch_target() == instruction.vram()) {
                return false; // the idle loop waits before its slot runs
            }
        } else if (id != InstrId::jal && id != InstrId::jr && id != InstrId::jalr) {
            const ConditionalBranchOp* branch = table_entries(id).branch;
            // A likely branch skips its slot when not taken, so the second half would be missing
            // on that path.
            if (branch == nullptr || branch->likely) {
                return false;
            }
        }
        return !touches_registers(instruction);
    }

    // True for the opposite half of the same kind, with the same registers, at the matching
    // offset. A word's left half at 0 needs its right half at 3; a doubleword's right half at 15
    // needs its left half at 8. The sums are 32-bit, so an offset near the int16_t limit can't
    // wrap into a match.
    bool completes(const Instruction& instruction, int16_t offset) const {
        std::optional<Half> other = half_of(instruction.id());
        if (!other || other->store != half.store || other->doubleword != half.doubleword ||
            other->left == half.left || instruction.rs() != base || instruction.rt() != data) {
            return false;
        }
        int32_t span = half.doubleword ? 7 : 3;
        int32_t other_offset = static_cast<int16_t>(instruction.immediate());
        return half.left ? other_offset == offset + span : other_offset == offset - span;
    }
};

} // namespace

// Tries each instruction as a first half, in either order of left and right, and scans forward
// until the second half is found or something rules it out. Both flag vectors are indexed like
// `instructions` and must be at least as long. Pairs come out in ascending order of `first`.
std::vector<UnalignedPair> find_unaligned_pairs(std::span<const Instruction> instructions,
                                                const std::vector<bool>& labelled,
                                                const std::vector<bool>& relocated) {
    std::vector<UnalignedPair> pairs;
    std::vector<bool> taken(instructions.size());
    for (size_t first = 0; first < instructions.size(); first++) {
        const Instruction& instruction = instructions[first];
        std::optional<Half> half = half_of(instruction.id());
        // A first half in a delay slot is passed over, since control may leave before the
        // instructions after it. A relocated immediate isn't a final offset to compare. A label on
        // the first half itself is fine: whoever jumps there still runs both halves.
        if (!half || taken[first] || relocated[first] || (first > 0 && is_transfer(instructions[first - 1]))) {
            continue;
        }
        Search search{*half, instruction.rs(), instruction.rt()};
        // The first load would overwrite the base that the second one needs. Stores write no
        // register, so they may use the same one for both.
        if (!half->store && search.base == search.data) {
            continue;
        }
        int16_t offset = static_cast<int16_t>(instruction.immediate());
        auto record = [&](size_t second) {
            // The left half's offset is the lower of the two, whichever half comes first: a right
            // half at 3 followed by a left half at 0 records 0.
            int16_t left_offset = half->left ? offset : static_cast<int16_t>(instructions[second].immediate());
            pairs.push_back({first, second, left_offset});
            taken[second] = true;
        };
        size_t end = std::min(instructions.size(), first + 1 + max_distance);
        // With first = 10 this looks at 11 to 18, though a transfer at 18 may still take its slot
        // at 19. A label stops the scan because a jump to it would run the second half without the
        // first.
        for (size_t k = first + 1; k < end && !labelled[k]; k++) {
            const Instruction& next = instructions[k];
            if (search.completes(next, offset)) {
                // A relocated match is not recorded, yet it still ends the search.
                if (!relocated[k]) {
                    record(k);
                }
                break;
            }
            // The scan never goes past a transfer: its delay slot is the last place the second
            // half can be.
            if (is_transfer(next)) {
                size_t slot = k + 1;
                if (slot < instructions.size() && !labelled[slot] && !relocated[slot] &&
                    search.completes(instructions[slot], offset) && search.may_own_second_half(next)) {
                    record(slot);
                }
                break;
            }
            if (!search.may_come_between(next)) {
                break;
            }
        }
    }
    return pairs;
}

} // namespace Crucible
