#include "crucible/analysis.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <queue>
#include <type_traits>
#include <unordered_map>

#include <fmt/core.h>

#include "flow.hpp"

namespace Crucible {

namespace {

constexpr uint32_t reg_v1 = 3;
constexpr uint32_t reg_gp = 28;
constexpr uint32_t reg_sp = 29;
constexpr uint32_t reg_ra = 31;
// hi and lo, tracked after the general registers: compilers park values there.
constexpr uint32_t reg_hi = 32;
constexpr uint32_t reg_lo = 33;

// Bounds of indexes above this are not followed: no table is that long.
constexpr uint32_t max_bound = 1u << 20;

// A buffer of the thread's, which keeps its memory from one function to the next (`Tag` tells
// buffers of one type apart).
template <typename T, int Tag>
std::vector<T>& thread_buffer() {
    thread_local std::vector<T> buffer;
    return buffer;
}

// A value is at most the value of origin `origin` shifted left by `scale` (origin 0: nothing).
struct Below {
    uint32_t origin : 27;
    uint32_t scale : 5;
    bool operator==(const Below&) const = default;
};
using Belows = std::array<Below, 2>;
// Origins that a Below holds: instruction indexes of any function a ROM image can hold.
constexpr uint32_t below_origins = 1u << 27;

// A set of table addresses other than the lowest, as their distances above the lowest one, which
// the record holds itself: ascending, unused ones 0. A register reached by ways that bring
// different tables holds one of them. Records hold the number of the set in the analysis's list
// of sets (0: none), so that they stay small.
constexpr size_t max_other_tables = 7;
using OtherTables = uint32_t;
using TableDistances = std::array<uint32_t, max_other_tables>;

// What is known about how the value of one register or one stack word was built. All fields
// zero: nothing.
struct RegState {
    // An address being built: `lui`, `addiu`, an added index; or a GOT entry.
    uint32_t upper;         // value loaded by `lui`
    uint32_t lower;         // sign-extended immediate added by `addiu`
    uint32_t add_site;      // the `addu` that added an index register
    uint32_t index_bytes;   // the added index stays below this (0: not known)
    uint32_t index_origin;  // the added index's origin, and what it is shifted from (see below)
    Belows index_below;
    uint32_t got_slot;      // gp-relative offset of the GOT entry the value came from
    uint8_t index_reg;      // the register that `addu` added
    bool index_checked;     // the index's bound comes from a bound check of the code (else a mask)
    bool has_upper;
    bool has_lower;
    bool has_index;
    bool from_got;
    bool maybe_table_address; // an address being built on some ways in, something else on others
    uint8_t unused_address = 0;
    OtherTables other_bases; // the other values upper (+ lower) holds on other ways in
    // A loaded table entry.
    uint32_t load_site;     // the `lw` that loaded it
    uint32_t load_add_site;
    uint32_t table_address; // for a GOT table: the low offset only
    uint32_t entry_bytes;   // the byte offset of the entry stays below this (0: not known)
    uint32_t entry_index_origin; // the byte offset's origin, and what it is shifted from
    Belows entry_index_below;
    uint8_t load_index_reg;
    bool entry_checked;
    bool is_table_entry;
    bool is_got_table_entry;
    bool maybe_table_entry; // a table entry on some ways in, something else on others
    bool fixed_address;     // loaded from a fixed address (an index the compiler folded): the
                            // word may be a pointer variable's rather than a table's
    std::array<uint8_t, 2> unused_entry{};
    OtherTables other_tables; // the other tables the entry comes from on other ways in; the
                              // load and add sites, and the index register, are 0 when the
                              // ways in differ in them
    // The value as an index.
    uint32_t origin;        // 1 + the index of the instruction that computed it, or past the
                            // instructions for a register's value at the start (0: not known)
    uint32_t bound;         // the value stays below this, unsigned (0: not known)
    Belows below;           // values this one is at most, shifted (`sll`, `andi`)
    uint32_t tested;        // `sltiu`: 1 when the value of origin `tested` is below test_bound, else 0
    uint32_t test_bound;
    bool bound_checked;
    std::array<uint8_t, 3> unused_value{};

    // The record has no padding (the unused bytes stay 0): records are equal when their bytes are.
    bool operator==(const RegState& other) const { return std::memcmp(this, &other, sizeof(RegState)) == 0; }
};
static_assert(std::has_unique_object_representations_v<RegState>);

using RegisterStates = std::array<RegState, 34>;

bool is_entry(const RegState& s) {
    return s.is_table_entry || s.is_got_table_entry;
}

bool same_address(const RegState& a, const RegState& b) {
    return a.upper == b.upper && a.lower == b.lower && a.add_site == b.add_site && a.got_slot == b.got_slot &&
           a.index_reg == b.index_reg && a.has_upper == b.has_upper && a.has_lower == b.has_lower &&
           a.has_index == b.has_index && a.from_got == b.from_got && a.index_origin == b.index_origin &&
           a.index_below == b.index_below && a.other_bases == b.other_bases;
}

bool same_entry(const RegState& a, const RegState& b) {
    return a.load_site == b.load_site && a.load_add_site == b.load_add_site && a.table_address == b.table_address &&
           a.got_slot == b.got_slot && a.load_index_reg == b.load_index_reg &&
           a.is_table_entry == b.is_table_entry && a.is_got_table_entry == b.is_got_table_entry &&
           a.entry_index_origin == b.entry_index_origin && a.entry_index_below == b.entry_index_below &&
           a.other_tables == b.other_tables && a.fixed_address == b.fixed_address;
}

// The sets of other tables of one analysis (OtherTables numbers them from 1), kept by the thread.
std::vector<TableDistances>& table_sets() {
    thread_local std::vector<TableDistances> sets;
    return sets;
}

// The table addresses of a set: `lowest`, then `lowest` plus each of `others`.
std::vector<uint32_t> table_set(uint32_t lowest, OtherTables others) {
    std::vector<uint32_t> set{lowest};
    if (others != 0) {
        for (uint32_t distance : table_sets()[others - 1]) {
            if (distance != 0) {
                set.push_back(lowest + distance);
            }
        }
    }
    return set;
}

// The union of two sets of table addresses, into `lowest` and `others`; false when it holds more
// than a set can.
bool merge_tables(uint32_t a, OtherTables a_others, uint32_t b, OtherTables b_others, uint32_t& lowest,
                  OtherTables& others) {
    std::vector<uint32_t> all = table_set(a, a_others);
    std::vector<uint32_t> more = table_set(b, b_others);
    all.insert(all.end(), more.begin(), more.end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    if (all.size() > max_other_tables + 1) {
        return false;
    }
    lowest = all[0];
    TableDistances distances{};
    for (size_t i = 1; i < all.size(); i++) {
        distances[i - 1] = all[i] - all[0];
    }
    others = 0;
    if (all.size() > 1) {
        std::vector<TableDistances>& sets = table_sets();
        auto found = std::find(sets.begin(), sets.end(), distances);
        if (found == sets.end()) {
            found = sets.insert(sets.end(), distances);
        }
        others = static_cast<OtherTables>(found - sets.begin()) + 1;
    }
    return true;
}

// Where the field is the same on both ways in, it; else 0.
template <typename T>
T same_or_zero(T a, T b) {
    return a == b ? a : T{};
}

// The larger of two bounds, when both are known.
uint32_t join_bound(uint32_t a, uint32_t b) {
    return a != 0 && b != 0 ? std::max(a, b) : 0;
}

// The smaller of two bounds, either of which may be unknown.
uint32_t tighter_bound(uint32_t a, uint32_t b) {
    return a == 0 ? b : b == 0 ? a : std::min(a, b);
}

// Some way in brings an address or a table entry that no set of tables can stand for, beside
// others: the value may be one, but which is not known. Joins keep it so (else a loop could bring
// the address back and lose it again on every turn).
bool address_unknown(const RegState& s) {
    return s.maybe_table_address && !(s.has_upper && !s.from_got);
}
bool entry_unknown(const RegState& s) {
    return s.maybe_table_entry && !s.is_table_entry;
}

// What holds on both of two ways into an instruction: never less than either way brings, so that
// the flow settles.
RegState join(const RegState& a, const RegState& b) {
    if (a == b) {
        return a;
    }
    RegState r{};
    auto copy_address = [&r](const RegState& from) {
        r.upper = from.upper;
        r.lower = from.lower;
        r.add_site = from.add_site;
        r.got_slot = from.got_slot;
        r.index_reg = from.index_reg;
        r.has_upper = from.has_upper;
        r.has_lower = from.has_lower;
        r.has_index = from.has_index;
        r.from_got = from.from_got;
        r.index_origin = from.index_origin;
        r.index_below = from.index_below;
        r.other_bases = from.other_bases;
        r.index_bytes = from.index_bytes;
        r.index_checked = from.index_checked;
    };
    auto copy_entry = [&r](const RegState& from) {
        r.load_site = from.load_site;
        r.load_add_site = from.load_add_site;
        r.table_address = from.table_address;
        r.got_slot = from.got_slot;
        r.load_index_reg = from.load_index_reg;
        r.is_table_entry = from.is_table_entry;
        r.is_got_table_entry = from.is_got_table_entry;
        r.entry_index_origin = from.entry_index_origin;
        r.entry_index_below = from.entry_index_below;
        r.other_tables = from.other_tables;
        r.entry_bytes = from.entry_bytes;
        r.entry_checked = from.entry_checked;
        r.fixed_address = from.fixed_address;
    };
    bool a_address = a.has_upper && !a.from_got;
    bool b_address = b.has_upper && !b.from_got;
    if (address_unknown(a) || address_unknown(b)) {
        r.maybe_table_address = true; // no later way in makes the address known again
    } else if (same_address(a, b)) {
        copy_address(a);
        r.index_bytes = join_bound(a.index_bytes, b.index_bytes);
        r.index_checked = r.index_bytes != 0 && a.index_checked && b.index_checked;
    } else if (a_address && b_address && a.has_lower == b.has_lower && a.has_index == b.has_index &&
               merge_tables(a.upper + a.lower, a.other_bases, b.upper + b.lower, b.other_bases, r.upper,
                            r.other_bases)) {
        // Addresses of different tables, built alike: one of them.
        r.lower = 0;
        r.has_upper = true;
        r.has_lower = a.has_lower;
        r.has_index = a.has_index;
        r.add_site = same_or_zero(a.add_site, b.add_site);
        r.index_reg = same_or_zero(a.index_reg, b.index_reg);
        r.index_origin = same_or_zero(a.index_origin, b.index_origin);
        r.index_below = same_or_zero(a.index_below, b.index_below);
        r.index_bytes = join_bound(a.index_bytes, b.index_bytes);
        r.index_checked = r.index_bytes != 0 && a.index_checked && b.index_checked;
    } else if (a_address != b_address && !a.from_got && !b.from_got) {
        // An address being built on some ways in, something else on the others. Its index's bound
        // holds, but a check further on bounds it no more: the ways that bring it may come around
        // a loop, past the instructions its index was computed from, and the check is of the
        // value they computed then.
        copy_address(a_address ? a : b);
        r.index_origin = 0;
        r.index_below = {};
        r.maybe_table_address = true;
    } else {
        r.maybe_table_address = a.has_upper || b.has_upper || a.from_got || b.from_got;
    }
    r.maybe_table_address = r.maybe_table_address || a.maybe_table_address || b.maybe_table_address;
    if (entry_unknown(a) || entry_unknown(b)) {
        r.maybe_table_entry = true;
    } else if (same_entry(a, b)) {
        copy_entry(a);
        r.entry_bytes = join_bound(a.entry_bytes, b.entry_bytes);
        r.entry_checked = r.entry_bytes != 0 && a.entry_checked && b.entry_checked;
    } else if (a.is_table_entry && b.is_table_entry &&
               merge_tables(a.table_address, a.other_tables, b.table_address, b.other_tables, r.table_address,
                            r.other_tables)) {
        // Entries of different tables, or loaded by different instructions: one of them.
        r.is_table_entry = true;
        r.load_site = same_or_zero(a.load_site, b.load_site);
        r.load_add_site = same_or_zero(a.load_add_site, b.load_add_site);
        r.load_index_reg = same_or_zero(a.load_index_reg, b.load_index_reg);
        r.entry_index_origin = same_or_zero(a.entry_index_origin, b.entry_index_origin);
        r.entry_index_below = same_or_zero(a.entry_index_below, b.entry_index_below);
        r.entry_bytes = join_bound(a.entry_bytes, b.entry_bytes);
        r.entry_checked = r.entry_bytes != 0 && a.entry_checked && b.entry_checked;
        r.fixed_address = a.fixed_address || b.fixed_address;
    } else if (a.is_table_entry != b.is_table_entry && !a.is_got_table_entry && !b.is_got_table_entry) {
        // A table entry on some ways in, something else on the others: the entry is kept, and
        // the dispatch jumps to a target it holds, else as any other `jr` does. As for an address
        // on some ways, a check further on bounds its index no more.
        copy_entry(a.is_table_entry ? a : b);
        r.entry_index_origin = 0;
        r.entry_index_below = {};
        r.maybe_table_entry = true;
    } else {
        r.maybe_table_entry = is_entry(a) || is_entry(b);
    }
    r.maybe_table_entry = r.maybe_table_entry || a.maybe_table_entry || b.maybe_table_entry;
    if (a.origin == b.origin) {
        r.origin = a.origin;
    }
    r.bound = join_bound(a.bound, b.bound);
    r.bound_checked = r.bound != 0 && a.bound_checked && b.bound_checked;
    if (a.below == b.below) {
        r.below = a.below;
    }
    if (a.tested == b.tested && a.test_bound == b.test_bound) {
        r.tested = a.tested;
        r.test_bound = a.test_bound;
    }
    return r;
}

// The stack words that hold something known, by slot (offset / 4), in slot order.
class StackWords {
public:
    void clear() { words_.clear(); }
    size_t size() const { return words_.size(); }
    RegState get(uint32_t slot) const {
        auto found = find(slot);
        return found != words_.end() && found->first == slot ? found->second : RegState{};
    }
    void set(uint32_t slot, const RegState& state) {
        auto found = find(slot);
        bool present = found != words_.end() && found->first == slot;
        if (state == RegState{}) {
            if (present) {
                words_.erase(found);
            }
        } else if (present) {
            found->second = state;
        } else {
            words_.insert(found, {slot, state});
        }
    }
    // Forgets what the words hold as values (as indexes and checks of indexes) and keeps what they
    // hold as table addresses and entries, and the return address of origin `return_address`: a
    // store through a pointer into the frame may have written a local, but compilers keep those
    // in words of their own, never written through a pointer.
    void forget_values(uint32_t return_address) {
        for (auto& word : words_) {
            RegState& r = word.second;
            if (r.origin == return_address) {
                continue;
            }
            r.origin = r.bound = r.tested = r.test_bound = 0;
            r.below = {};
            r.bound_checked = false;
        }
        std::erase_if(words_, [](const auto& word) { return word.second == RegState{}; });
    }
    template <typename F>
    void update_all(F f) {
        for (auto& word : words_) {
            f(word.second);
        }
    }
    // What holds on both of two ways in: words known on one way only are not.
    static StackWords join(const StackWords& a, const StackWords& b);

    bool operator==(const StackWords&) const = default;

private:
    std::vector<std::pair<uint32_t, RegState>>::iterator find(uint32_t slot) {
        return std::lower_bound(words_.begin(), words_.end(), slot,
                                [](const auto& word, uint32_t s) { return word.first < s; });
    }
    std::vector<std::pair<uint32_t, RegState>>::const_iterator find(uint32_t slot) const {
        return std::lower_bound(words_.begin(), words_.end(), slot,
                                [](const auto& word, uint32_t s) { return word.first < s; });
    }
    std::vector<std::pair<uint32_t, RegState>> words_;
};

StackWords StackWords::join(const StackWords& a, const StackWords& b) {
    StackWords r;
    auto i = a.words_.begin();
    auto k = b.words_.begin();
    while (i != a.words_.end() || k != b.words_.end()) {
        uint32_t slot;
        RegState joined;
        if (k == b.words_.end() || (i != a.words_.end() && i->first < k->first)) {
            slot = i->first;
            joined = Crucible::join(i->second, RegState{});
            ++i;
        } else if (i == a.words_.end() || k->first < i->first) {
            slot = k->first;
            joined = Crucible::join(RegState{}, k->second);
            ++k;
        } else {
            slot = i->first;
            joined = Crucible::join(i->second, k->second);
            ++i;
            ++k;
        }
        if (!(joined == RegState{})) {
            r.words_.emplace_back(slot, joined);
        }
    }
    return r;
}

// The registers and stack words at one point of the flow, and the bound check of a conditional
// branch on its way through its delay slot.
struct State {
    RegisterStates regs{};
    StackWords stack;
    uint32_t test_branch = 0;  // 1 + the index of the branch (0: no check on the way)
    uint32_t test_origin = 0;  // the value checked
    uint32_t test_bound = 0;   // against this bound
    uint32_t taken_index = 0;  // the branch's target
    bool below_when_taken = false;

    bool operator==(const State&) const = default;
};

void clear_test(State& s) {
    s.test_branch = s.test_origin = s.test_bound = s.taken_index = 0;
    s.below_when_taken = false;
}

// Joins what `arriving` brings into `at`: true when `at` changed. A register whose ways in bring
// values of different origins holds a value of its own there, of origin `phi_origins` + the
// register (0: none), so that a bound check of it further on still bounds what is built from it.
bool join_into(State& at, const State& arriving, uint32_t phi_origins) {
    constexpr size_t count = std::tuple_size_v<RegisterStates>;
    // The origin each register holds on the ways that reached the block before, and after the join.
    std::array<uint32_t, count> before{}, after{};
    for (size_t j = 0; j < count; j++) {
        const RegState &a = at.regs[j], &b = arriving.regs[j];
        before[j] = a.origin;
        after[j] = a.origin == b.origin ? a.origin : phi_origins != 0 ? phi_origins + static_cast<uint32_t>(j) : 0;
    }
    bool changed = false;
    for (size_t i = 0; i < count; i++) {
        if (!(at.regs[i] == arriving.regs[i])) {
            const RegState &a = at.regs[i], &b = arriving.regs[i];
            RegState joined = join(a, b);
            joined.origin = after[i];
            // The ways that reached the block before bring a check of the value register `held`
            // holds here (the block's own origin for it); a way around a loop that has changed the
            // register since brings the check of its earlier value, which bounds nothing it holds.
            if (uint32_t held = joined.tested - phi_origins;
                phi_origins != 0 && joined.tested >= phi_origins && held < count &&
                arriving.regs[held].origin != joined.tested) {
                joined.tested = 0;
                joined.test_bound = 0;
            }
            // Each way brings the outcome of the same bound check of the value one register holds
            // there, computed apart (two `sltiu`s of values of different origins): the joined
            // outcome checks the register's joined value.
            if (joined.tested == 0 && a.tested != 0 && b.tested != 0 && a.test_bound == b.test_bound) {
                for (size_t j = 0; j < count; j++) {
                    if (before[j] == a.tested && arriving.regs[j].origin == b.tested && after[j] != 0) {
                        joined.tested = after[j];
                        joined.test_bound = a.test_bound;
                        break;
                    }
                }
            }
            if (!(joined == at.regs[i])) {
                at.regs[i] = joined;
                changed = true;
            }
        }
    }
    if (!(at.stack == arriving.stack)) {
        StackWords joined = StackWords::join(at.stack, arriving.stack);
        if (!(joined == at.stack)) {
            at.stack = std::move(joined);
            changed = true;
        }
    }
    bool same_test = at.test_branch == arriving.test_branch && at.test_origin == arriving.test_origin &&
                     at.test_bound == arriving.test_bound && at.taken_index == arriving.taken_index &&
                     at.below_when_taken == arriving.below_when_taken;
    if (!same_test && at.test_branch != 0) {
        clear_test(at);
        changed = true;
    }
    return changed;
}

// The bound that a value of origin `origin` below `bound` gives a value of origin `value_origin`
// that is at most the values of `below`, or 0.
uint32_t bound_of(uint32_t origin, uint32_t bound, uint32_t value_origin, const Belows& below) {
    uint32_t result = value_origin == origin ? bound : 0;
    for (const Below& link : below) {
        if (link.origin == origin && link.scale < 32 && (uint64_t{bound} << link.scale) <= max_bound) {
            result = tighter_bound(result, bound << link.scale);
        }
    }
    return result;
}

// What a value shifted left by `scale` from `from` (or, with scale 0, masked from it) is at most.
Belows below_of(const RegState& from, uint32_t scale) {
    Belows below{};
    if (from.origin != 0 && from.origin < below_origins && scale < 32) {
        below[0].origin = from.origin;
        below[0].scale = scale;
    }
    if (from.below[0].origin != 0 && from.below[0].scale + scale < 32) {
        below[1].origin = from.below[0].origin;
        below[1].scale = from.below[0].scale + scale;
    }
    return below;
}

// The value of origin `origin` is below `bound`: so are the values shifted from it, and so are
// the indexes that addresses and table entries were built with.
void refine(State& s, uint32_t origin, uint32_t bound) {
    auto tighten = [](uint32_t& current, bool& checked, uint32_t checked_bound) {
        if (checked_bound != 0) {
            current = tighter_bound(current, checked_bound);
            checked = true;
        }
    };
    auto apply = [&](RegState& r) {
        tighten(r.bound, r.bound_checked, bound_of(origin, bound, r.origin, r.below));
        if (r.has_index) {
            tighten(r.index_bytes, r.index_checked, bound_of(origin, bound, r.index_origin, r.index_below));
        }
        if (is_entry(r)) {
            tighten(r.entry_bytes, r.entry_checked,
                    bound_of(origin, bound, r.entry_index_origin, r.entry_index_below));
        }
    };
    for (RegState& r : s.regs) {
        apply(r);
    }
    s.stack.update_all(apply);
}

// How stores through other registers than sp, and calls, may change the stack words.
struct FrameWrites {
    bool taken = false;          // the function takes its frame's address: they may write its words
    uint32_t return_address = 0; // the origin of ra's value at the start, whose saved word they do not
};

// What a call changes: the result in v0, ra, hi and lo, and v1 unless the callee keeps it (a
// doubleword result's low half is in v1). Compilers that see the callee keep other registers across
// a call, and their own stack words (o32 callees may store their arguments to the words at the
// bottom of the caller's frame, where no caller keeps anything); the values those hold not when the
// function takes its frame's address (`frame`).
void forget_after_call(State& s, bool keeps_v1, const FrameWrites& frame) {
    if (frame.taken) {
        // The callee may write the frame through an address passed to it.
        s.stack.forget_values(frame.return_address);
    }
    s.regs[2] = RegState{};
    if (!keeps_v1) {
        s.regs[reg_v1] = RegState{};
    }
    s.regs[reg_ra] = RegState{};
    s.regs[reg_hi] = RegState{};
    s.regs[reg_lo] = RegState{};
}

// Which callees keep v1, as a compiler that sees them knows: a function keeps it when neither it nor
// any function it calls or jumps to writes v1. A call or jump through a register, or to an address
// that is no function, may write it; so may callees that reach more than `max_functions` functions,
// which are not followed.
class CalleesKeepingV1 {
public:
    explicit CalleesKeepingV1(const Context& context) : context_(context) {}

    bool keeps_v1(uint32_t callee) {
        auto [known, inserted] = keeps_.try_emplace(callee, false);
        if (inserted) {
            known->second = follow(callee);
        }
        return known->second;
    }

private:
    static constexpr size_t max_functions = 64;

    bool follow(uint32_t callee) {
        std::vector<uint32_t> waiting = {callee};
        std::vector<uint32_t> seen = {callee};
        while (!waiting.empty()) {
            auto found = context_.functions_by_vram.find(waiting.back());
            waiting.pop_back();
            if (found == context_.functions_by_vram.end() || found->second.empty()) {
                return false;
            }
            const Function& function = context_.functions[found->second.front()];
            uint32_t end = function.vram + 4 * static_cast<uint32_t>(function.words.size());
            for (size_t i = 0; i < function.words.size(); i++) {
                Instruction instr(__builtin_bswap32(function.words[i]), function.vram + 4 * static_cast<uint32_t>(i));
                if ((instr.gpr_set(instr.facts().gpr_writes) & (1u << reg_v1)) != 0 || instr.id() == InstrId::jalr ||
                    (instr.id() == InstrId::jr && instr.rs() != reg_ra)) {
                    return false;
                }
                if (!instr.has_target()) {
                    continue;
                }
                uint32_t target = instr.branch_target();
                bool elsewhere = instr.facts().links || instr.id() == InstrId::jal || target < function.vram || target >= end;
                if (elsewhere && std::find(seen.begin(), seen.end(), target) == seen.end()) {
                    if (seen.size() == max_functions) {
                        return false;
                    }
                    seen.push_back(target);
                    waiting.push_back(target);
                }
            }
        }
        return true;
    }

    const Context& context_;
    std::unordered_map<uint32_t, bool> keeps_;
};

// The slot of an `sp`-relative `lw` or `sw`, or nothing (after the message) for an offset the
// analysis cannot model.
std::optional<uint32_t> stack_slot(const Instruction& instr, const char* access, bool report) {
    int16_t offset = static_cast<int16_t>(instr.immediate());
    if (offset % 4 != 0) {
        if (report) {
            fmt::print(stderr, "Invalid alignment on offset for {}: {}\n", access, offset);
        }
        return std::nullopt;
    }
    if (offset < 0) {
        if (report) {
            fmt::print(stderr, "Negative offset for {}: {}\n", access, offset);
        }
        return std::nullopt;
    }
    return static_cast<uint32_t>(offset) / 4;
}

bool is_load(InstrId id) {
    switch (id) {
    case InstrId::lb: case InstrId::lbu: case InstrId::lh: case InstrId::lhu: case InstrId::lw: case InstrId::lwu:
    case InstrId::ld: case InstrId::lwl: case InstrId::lwr: case InstrId::ldl: case InstrId::ldr: case InstrId::ll:
    case InstrId::lld: case InstrId::lwc1: case InstrId::ldc1: case InstrId::lwc2: case InstrId::ldc2:
        return true;
    default:
        return false;
    }
}

bool is_other_store(InstrId id) {
    switch (id) {
    case InstrId::sb: case InstrId::sh: case InstrId::swl: case InstrId::swr: case InstrId::sdl: case InstrId::sdr:
    case InstrId::sd: case InstrId::sc: case InstrId::scd: case InstrId::swc1: case InstrId::sdc1: case InstrId::swc2:
    case InstrId::sdc2:
        return true;
    default:
        return false;
    }
}

// Another store to the stack: the words it covers hold nothing known any more (a byte or a
// halfword only its own word; swl and swr stay inside the aligned word of their address, sdl and sdr
// inside its aligned doubleword).
void forget_stored_words(const Instruction& instr, StackWords& stack) {
    int16_t offset = static_cast<int16_t>(instr.immediate());
    if (offset < 0) {
        return;
    }
    uint32_t start = static_cast<uint32_t>(offset);
    uint32_t bytes = 4;
    switch (instr.id()) {
    case InstrId::sb:
        bytes = 1;
        break;
    case InstrId::sh:
        bytes = 2;
        break;
    case InstrId::swl: case InstrId::swr:
        start &= ~3u;
        break;
    case InstrId::sdl: case InstrId::sdr:
        start &= ~7u;
        bytes = 8;
        break;
    case InstrId::sd: case InstrId::sdc1: case InstrId::sdc2: case InstrId::scd:
        bytes = 8;
        break;
    default:
        break;
    }
    uint32_t first = start / 4;
    uint32_t last = (start + bytes - 1) / 4;
    for (uint32_t slot = first; slot <= last; slot++) {
        stack.set(slot, RegState{});
    }
}

// Whether the function puts an address inside its frame in a register or in memory (a local array
// indexed by a register, a local whose address a callee gets, a frame pointer): its stack words
// may then be written by stores through other registers than sp and by the functions it calls. sp
// as the base of a load or store, and sp moved on (the frame made, given back or grown), take none.
bool takes_frame_address(std::span<const Instruction> instructions) {
    for (const Instruction& instr : instructions) {
        if ((instr.gpr_set(instr.facts().gpr_reads) & (1u << reg_sp)) == 0) {
            continue;
        }
        InstrId id = instr.id();
        bool store = id == InstrId::sw || is_other_store(id);
        if (store || is_load(id)) {
            if (instr.rs() == reg_sp && !(store && instr.rt() == reg_sp)) {
                continue;
            }
            return true;
        }
        if (instr.gpr_set(instr.facts().gpr_writes) != 1u << reg_sp) {
            return true;
        }
    }
    return false;
}

// The big-endian word of the ROM image at an offset, or nothing past the image's end.
std::optional<uint32_t> rom_word(const std::vector<uint8_t>& rom, uint64_t offset) {
    if (offset + 4 > rom.size()) {
        return std::nullopt;
    }
    const uint8_t* p = rom.data() + offset;
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// The words of the image that a load from a fixed address reads: an entry of a table whose index
// the compiler folded to a constant is an address inside the function.
class FixedWords {
public:
    FixedWords(const Context& context, const Function& function)
        : context_(context), start_(function.vram),
          end_(uint64_t{function.vram} + 4 * uint64_t{function.words.size()}) {}

    // Whether the image holds an address inside the function at `address`.
    bool holds_code_address(uint32_t address) const {
        if (address % 4 != 0) {
            return false;
        }
        if (last_ == nullptr || address < last_->vram || address - last_->vram >= last_->size) {
            auto found = std::find_if(context_.sections.begin(), context_.sections.end(), [&](const Section& s) {
                return s.vram <= address && address - s.vram < s.size;
            });
            if (found == context_.sections.end()) {
                return false;
            }
            last_ = &*found;
        }
        auto word = rom_word(context_.rom, uint64_t{address} - last_->vram + last_->rom);
        return word && *word % 4 == 0 && *word >= start_ && *word < end_;
    }

private:
    const Context& context_;
    uint32_t start_;
    uint64_t end_;
    mutable const Section* last_ = nullptr; // the section of the last address looked at
};

void analyze_addu(const Instruction& instr, RegisterStates& regs, uint32_t site) {
    const RegState a = regs[instr.rs()];
    const RegState b = regs[instr.rt()];
    RegState& out = regs[instr.rd()];
    if (instr.rs() == 0 || instr.rt() == 0) {
        out = instr.rs() == 0 ? b : a; // a move
        return;
    }
    // The register that carries the state and the register added to it as an index.
    auto take_with_index = [&](bool from_rs) {
        const RegState& base = from_rs ? a : b;
        const RegState& index = from_rs ? b : a;
        out = RegState{};
        out.upper = base.upper;
        out.lower = base.lower;
        out.got_slot = base.got_slot;
        out.has_upper = base.has_upper;
        out.has_lower = base.has_lower;
        out.from_got = base.from_got;
        out.other_bases = base.other_bases;
        out.maybe_table_address = base.maybe_table_address;
        out.add_site = instr.vram();
        out.index_reg = static_cast<uint8_t>(from_rs ? instr.rt() : instr.rs());
        out.index_bytes = index.bound;
        out.index_checked = index.bound_checked;
        out.index_origin = index.origin;
        out.index_below = index.below;
        out.has_index = true;
        out.origin = site;
    };
    if (a.from_got != b.from_got) {
        take_with_index(a.from_got);
    } else if ((instr.rs() == reg_gp || instr.rt() == reg_gp) && a.is_got_table_entry != b.is_got_table_entry) {
        // Adding gp to a GOT-relative entry keeps it an entry.
        out = a.is_got_table_entry ? a : b;
    } else if (a.has_upper != b.has_upper && !a.has_index && !b.has_index) {
        take_with_index(a.has_upper);
    } else if (a.has_upper && b.has_upper && a.maybe_table_address && b.maybe_table_address && !a.from_got &&
               !b.from_got && !a.has_index && !b.has_index && a.has_lower == b.has_lower) {
        // Each the base on some ways in and the index on the others (one dispatch block reached
        // with base and index in either register): a base plus an index not known.
        take_with_index(true);
        if (!merge_tables(a.upper + a.lower, a.other_bases, b.upper + b.lower, b.other_bases, out.upper,
                          out.other_bases)) {
            out = RegState{};
            out.origin = site;
            out.maybe_table_address = true;
            return;
        }
        out.lower = 0;
        out.has_lower = a.has_lower;
        out.index_reg = 0;
        out.index_bytes = 0;
        out.index_checked = false;
        out.index_origin = 0;
        out.index_below = {};
        out.maybe_table_address = true;
    } else {
        out = RegState{};
        out.origin = site;
        out.maybe_table_address = a.maybe_table_address || b.maybe_table_address;
    }
}

// Whether a load at `offset` from a constant address (one of several) reads an address inside the
// function.
bool fixed_code_address(const RegState& base, int16_t offset, const FixedWords& fixed) {
    uint32_t address = base.upper + base.lower + static_cast<uint32_t>(offset);
    if (fixed.holds_code_address(address)) {
        return true;
    }
    if (base.other_bases == 0) {
        return false;
    }
    const TableDistances& distances = table_sets()[base.other_bases - 1];
    return std::any_of(distances.begin(), distances.end(), [&](uint32_t distance) {
        return distance != 0 && fixed.holds_code_address(address + distance);
    });
}

void analyze_table_load(const Instruction& instr, RegisterStates& regs, bool section_has_got, const FixedWords& fixed,
                        uint32_t site) {
    const RegState base = regs[instr.rs()];
    RegState& out = regs[instr.rt()];
    int16_t simm = static_cast<int16_t>(instr.immediate());
    uint32_t uimm = instr.immediate();
    out = RegState{};
    out.origin = site;
    if (base.has_upper && base.has_index) {
        uint32_t table_address;
        if (simm == 0) {
            table_address = base.upper + base.lower;
        } else if (base.has_lower) {
            return;
        } else {
            table_address = base.upper + static_cast<uint32_t>(simm);
        }
        out.load_site = instr.vram();
        out.load_add_site = base.add_site;
        out.table_address = table_address;
        out.load_index_reg = base.index_reg;
        out.entry_bytes = base.index_bytes;
        out.entry_checked = base.index_checked;
        out.entry_index_origin = base.index_origin;
        out.entry_index_below = base.index_below;
        out.other_tables = base.other_bases;
        out.is_table_entry = true;
        out.maybe_table_entry = base.maybe_table_address;
    } else if (base.from_got && base.has_index) {
        out.load_site = instr.vram();
        out.load_add_site = base.add_site;
        out.table_address = uimm;
        out.load_index_reg = base.index_reg;
        out.entry_bytes = base.index_bytes;
        out.entry_checked = base.index_checked;
        out.entry_index_origin = base.index_origin;
        out.entry_index_below = base.index_below;
        out.got_slot = base.got_slot;
        out.is_got_table_entry = true;
    } else if (instr.rs() == reg_gp && section_has_got) {
        out.from_got = true;
        out.got_slot = uimm;
    } else if (base.has_upper && !base.from_got && fixed_code_address(base, simm, fixed)) {
        // An entry at a fixed address: one word of its table (or of something else at that
        // address, a pointer variable's).
        out.load_site = instr.vram();
        out.table_address = base.upper + base.lower + static_cast<uint32_t>(simm);
        out.other_tables = base.other_bases;
        out.entry_bytes = 4;
        out.entry_checked = true;
        out.is_table_entry = true;
        out.fixed_address = true;
        out.maybe_table_entry = base.maybe_table_address;
    } else if (base.maybe_table_address) {
        out.maybe_table_entry = true;
    }
}

// Updates the register and stack-word states for one instruction (the `index`th); with
// `frame.taken`, a store through another register than sp forgets the values of the stack words.
// False (after a message on standard error) for a stack access at a negative or unaligned offset.
bool analyze_instruction(const Instruction& instr, uint32_t index, State& s, bool section_has_got,
                         const FixedWords& fixed, const FrameWrites& frame, bool report) {
    RegisterStates& regs = s.regs;
    uint32_t site = index + 1;
    int16_t simm = static_cast<int16_t>(instr.immediate());
    auto fresh = [&] {
        RegState r{};
        r.origin = site;
        return r;
    };
    switch (instr.id()) {
    case InstrId::lui: {
        RegState r = fresh();
        r.upper = static_cast<uint32_t>(simm) << 16;
        r.has_upper = true;
        regs[instr.rt()] = r;
        break;
    }
    case InstrId::addiu: {
        const RegState from = regs[instr.rs()];
        RegState r = fresh();
        if (!from.has_lower) {
            r.upper = from.upper;
            r.add_site = from.add_site;
            r.index_bytes = from.index_bytes;
            r.index_checked = from.index_checked;
            r.index_origin = from.index_origin;
            r.index_below = from.index_below;
            r.got_slot = from.got_slot;
            r.index_reg = from.index_reg;
            r.has_upper = from.has_upper;
            r.has_index = from.has_index;
            r.from_got = from.from_got;
            r.maybe_table_address = from.maybe_table_address;
            r.other_bases = from.other_bases;
            r.lower = static_cast<uint32_t>(simm);
            r.has_lower = true;
        }
        regs[instr.rt()] = r;
        break;
    }
    case InstrId::addu:
        analyze_addu(instr, regs, site);
        break;
    case InstrId::or_:
    case InstrId::daddu:
        if (instr.rs() == 0) {
            regs[instr.rd()] = regs[instr.rt()];
        } else if (instr.rt() == 0) {
            regs[instr.rd()] = regs[instr.rs()];
        } else {
            regs[instr.rd()] = fresh();
        }
        break;
    case InstrId::andi: {
        const RegState from = regs[instr.rs()];
        RegState r = fresh();
        r.bound = tighter_bound(uint32_t{instr.immediate()} + 1, from.bound);
        r.bound_checked = from.bound_checked && from.bound != 0 && from.bound <= uint32_t{instr.immediate()} + 1;
        r.below = below_of(from, 0);
        regs[instr.rt()] = r;
        break;
    }
    case InstrId::sll: {
        const RegState from = regs[instr.rt()];
        RegState r = fresh();
        r.below = below_of(from, instr.sa());
        if (from.bound != 0 && (uint64_t{from.bound} << instr.sa()) <= max_bound) {
            r.bound = from.bound << instr.sa();
            r.bound_checked = from.bound_checked;
        }
        regs[instr.rd()] = r;
        break;
    }
    case InstrId::sltiu: {
        const RegState from = regs[instr.rs()];
        RegState r = fresh();
        r.bound = 2;
        uint32_t bound = static_cast<uint32_t>(static_cast<int32_t>(simm));
        if (from.origin != 0 && bound != 0 && bound <= max_bound) {
            r.tested = from.origin;
            r.test_bound = bound;
        }
        regs[instr.rt()] = r;
        break;
    }
    case InstrId::lw:
        if (instr.rs() == reg_sp) {
            auto slot = stack_slot(instr, "lw from stack", report);
            if (!slot) {
                return false;
            }
            regs[instr.rt()] = s.stack.get(*slot);
            if (regs[instr.rt()].origin == 0) {
                regs[instr.rt()].origin = site; // a value of its own
            }
        } else {
            analyze_table_load(instr, regs, section_has_got, fixed, site);
        }
        break;
    case InstrId::sw:
        if (instr.rs() == reg_sp) {
            auto slot = stack_slot(instr, "sw to stack", report);
            if (!slot) {
                return false;
            }
            s.stack.set(*slot, regs[instr.rt()]);
        } else if (frame.taken) {
            s.stack.forget_values(frame.return_address); // the address may be one in the frame
        }
        break;
    case InstrId::mthi:
    case InstrId::mtlo:
        regs[instr.id() == InstrId::mthi ? reg_hi : reg_lo] = regs[instr.rs()];
        break;
    case InstrId::mfhi:
    case InstrId::mflo: {
        // A product's or quotient's half is a value of its own.
        RegState r = regs[instr.id() == InstrId::mfhi ? reg_hi : reg_lo];
        if (r.origin == 0) {
            r.origin = site;
        }
        regs[instr.rd()] = r;
        break;
    }
    case InstrId::mult: case InstrId::multu: case InstrId::div: case InstrId::divu:
    case InstrId::dmult: case InstrId::dmultu: case InstrId::ddiv: case InstrId::ddivu:
        regs[reg_hi] = RegState{};
        regs[reg_lo] = RegState{};
        break;
    default:
        if (is_other_store(instr.id())) {
            if (instr.rs() == reg_sp) {
                forget_stored_words(instr, s.stack);
            } else if (frame.taken) {
                s.stack.forget_values(frame.return_address);
            }
            break;
        }
        if (instr.writes_rd()) {
            regs[instr.rd()] = fresh();
        }
        if (instr.writes_rt()) {
            regs[instr.rt()] = fresh();
        }
        if (instr.facts().links) {
            regs[reg_ra] = fresh();
        }
        break;
    }
    regs[0] = RegState{};
    return true;
}

// A conditional branch on whether a register is zero, where the register holds the result of an
// `sltiu` bound check: the check travels with the state into the delay slot.
void start_test(const Instruction& instr, size_t index, std::span<const Instruction> instructions, State& s) {
    clear_test(s);
    InstrId id = instr.id();
    bool equal = id == InstrId::beq || id == InstrId::beql;
    if (!equal && id != InstrId::bne && id != InstrId::bnel) {
        return;
    }
    if (instr.rs() != 0 && instr.rt() != 0) {
        return;
    }
    const RegState& condition = s.regs[instr.rs() != 0 ? instr.rs() : instr.rt()];
    std::optional<size_t> target = instruction_index(instructions, instr.branch_target());
    if (condition.tested == 0 || !target) {
        return;
    }
    s.test_branch = static_cast<uint32_t>(index + 1);
    s.test_origin = condition.tested;
    s.test_bound = condition.test_bound;
    s.taken_index = static_cast<uint32_t>(*target);
    // beq with zero jumps when the check failed; bne when it held.
    s.below_when_taken = !equal;
}

// Whether the state on an edge may differ from the state out of the instruction.
bool changes_along(const State& s, const FlowEdge& edge) {
    return s.test_branch != 0 || edge.after_call;
}

// The state on an edge out of instruction `from`, from the state out of it: the bound check
// applies on the ways out of the branch's delay slot (or past a likely branch's skipped slot), and
// calls forget (v1 too, unless `keeps_v1`; the values of the stack words too, with `frame.taken`).
void along(State& s, size_t from, const FlowEdge& edge, bool keeps_v1, const FrameWrites& frame) {
    if (s.test_branch != 0) {
        bool at_branch = s.test_branch == from + 1;
        if (!(at_branch && edge.to == from + 1)) {
            bool taken = !at_branch && edge.to == s.taken_index;
            if (taken == s.below_when_taken) {
                refine(s, s.test_origin, s.test_bound);
            }
            clear_test(s);
        }
    }
    if (edge.after_call) {
        forget_after_call(s, keeps_v1, frame);
    }
}

// The origin of the value a register holds when the function starts.
uint32_t entry_origin(size_t instruction_count, uint32_t reg) {
    return static_cast<uint32_t>(instruction_count) + 1 + reg;
}

// The flow analysis takes at most this many steps per instruction of a function, whatever the
// function: what real code needs is a few. An instruction followed and a way into a block taken
// are a step each. Work on the stack words of a state (a copy or a join of the state, a store into
// its sorted words) is free up to `free_stack_words` of them, a frame as compilers make them, and
// takes a step more for every `stack_words_per_step` beyond: the time stays linear in the
// function however many stack words its flow keeps.
constexpr size_t flow_steps_per_instruction = 64;
constexpr size_t free_stack_words = 64;
constexpr size_t stack_words_per_step = 8;
// The states at the blocks' starts hold at most this many stack words per instruction of the
// function between them, and a state at most `max_stack_words` (4 KiB of a frame at constant
// offsets, far more than compilers' frames hold): a flow that needs more is not followed to its
// end either.
constexpr size_t kept_stack_words_per_instruction = 32;
constexpr size_t max_stack_words = 1024;

// Whether an instruction writes ra (as a register it names).
bool slot_writes_ra(const Instruction& instr) {
    return (instr.gpr_set(instr.facts().gpr_writes) & (uint32_t{1} << reg_ra)) != 0;
}

// The `jr`s whose register the flow analysis follows.
struct FollowedJumps {
    bool others = false;  // those through another register than ra
    bool returns = false; // every `jr ra`, not only those whose delay slot writes ra
    bool any = false;     // the function has a `jr` to follow: else the flow need not run
};

// Which `jr`s may jump through a loaded table entry or a constant address, or are a `jr ra` whose
// delay slot writes ra (a return only while ra holds the return address), which the flow
// analysis is there to find. An entry is loaded by a `lw` not from the stack, from an address
// built by `lui` or read from the GOT; a constant address is built by `lui`: without either, no
// register holds one. A `jr` through ra may take either only when something other than a call or
// the reload of ra's own stack word writes ra (else ra holds the address the function returns to
// or nothing known). The flow runs when a `jr` through another register may hold one of them, or
// ra may hold a table entry, or a `jr ra` has such a slot. Nothing (after the message) for an
// `sp`-relative `lw` or `sw` at an offset the analysis cannot model.
std::optional<FollowedJumps> jumps_to_follow(std::span<const Instruction> instructions, bool has_got, bool report) {
    bool builds = false;
    bool loads = false;
    bool jumps = false;
    bool ra_written = false;
    bool ra_slot = false;
    std::vector<uint32_t>& ra_slots = thread_buffer<uint32_t, 0>();    // stack words ra is reloaded from
    std::vector<uint32_t>& other_slots = thread_buffer<uint32_t, 1>(); // stack words another register is saved to
    ra_slots.clear();
    other_slots.clear();
    for (size_t k = 0; k < instructions.size(); k++) {
        const Instruction& instr = instructions[k];
        InstrId id = instr.id();
        // Only a register an instruction names in a field may be written as ra.
        bool names_ra = instr.rs() == reg_ra || instr.rt() == reg_ra || instr.rd() == reg_ra;
        bool writes_ra = names_ra && slot_writes_ra(instr);
        if (writes_ra && k > 0 && instructions[k - 1].id() == InstrId::jr && instructions[k - 1].rs() == reg_ra) {
            ra_slot = true;
        }
        switch (id) {
        case InstrId::lui:
            builds = true;
            break;
        case InstrId::lw:
            if (instr.rs() == reg_sp) {
                if (!stack_slot(instr, "lw from stack", report)) {
                    return std::nullopt;
                }
                if (instr.rt() == reg_ra) {
                    ra_slots.push_back(instr.immediate());
                    writes_ra = false;
                }
            } else {
                loads = true;
                builds = builds || (instr.rs() == reg_gp && has_got);
            }
            break;
        case InstrId::sw:
            if (instr.rs() == reg_sp) {
                if (!stack_slot(instr, "sw to stack", report)) {
                    return std::nullopt;
                }
                if (instr.rt() != reg_ra) {
                    other_slots.push_back(instr.immediate());
                }
            }
            break;
        case InstrId::jr:
            jumps = jumps || instr.rs() != reg_ra;
            break;
        default:
            break;
        }
        if (writes_ra && !instr.facts().links && id != InstrId::jalr && id != InstrId::jal) {
            ra_written = true;
        }
    }
    FollowedJumps followed;
    if (builds) {
        std::sort(other_slots.begin(), other_slots.end());
        bool ra_reloads_other = std::any_of(ra_slots.begin(), ra_slots.end(), [&](uint32_t slot) {
            return std::binary_search(other_slots.begin(), other_slots.end(), slot);
        });
        followed.others = jumps;
        followed.returns = ra_written || ra_reloads_other;
        followed.any = jumps || ra_written || (loads && ra_reloads_other);
    }
    followed.any = followed.any || ra_slot;
    return followed;
}

// A dispatch found by the flow analysis, before its table is read.
struct Dispatch {
    JumpTable table;
    std::vector<uint32_t> other_tables; // the tables the entry may come from besides table.address
    uint32_t entry_limit; // the entries the index's bound allows (0: not known)
    bool checked;         // the bound comes from a check of the code, not a mask
    bool through_ra;      // the `jr` jumps through ra
    bool fixed;           // the entry comes from a fixed address, which may hold no table's entry
    bool constant;        // a jump to a constant address: its targets are known, there is no table
    bool forces_by_target; // by target, through loads that may be other dispatches' too
};

// What the register of one `jr` holds on every way in (when a way reaches it).
struct JumpState {
    uint32_t index; // of the `jr`
    bool reached;
    RegState state;
};

// A `jr` through a register that holds a constant address (`lui`, `addiu`; one of several on
// several ways in) is a dispatch to the addresses inside the function; the others are tail calls.
void add_constant_dispatch(const Function& function, const Instruction& instr, const RegState& state,
                           std::vector<Dispatch>& dispatches) {
    if (!state.has_upper || state.has_index || state.from_got || state.maybe_table_address ||
        state.maybe_table_entry) {
        return;
    }
    uint64_t end = uint64_t{function.vram} + 4 * uint64_t{function.words.size()};
    std::vector<uint32_t> targets;
    bool elsewhere = false;
    for (uint32_t address : table_set(state.upper + state.lower, state.other_bases)) {
        if (address % 4 == 0 && address >= function.vram && address < end) {
            targets.push_back(address);
        } else {
            elsewhere = true;
        }
    }
    if (targets.empty()) {
        return;
    }
    Dispatch& dispatch = dispatches.emplace_back();
    dispatch.constant = true;
    dispatch.through_ra = instr.rs() == reg_ra;
    JumpTable& table = dispatch.table;
    table.address = targets[0];
    table.jump_site = instr.vram();
    table.section_index = function.section_index;
    table.targets = std::move(targets);
    table.by_target = true;
    table.calls_otherwise = elsewhere;
    table.code_section_index = function.section_index;
}

// Follows the flow of one function, with the switches found so far as edges from their delay
// slots to their targets. States are kept per block (a run of instructions entered at its first
// only), and blocks are taken in address order, the lowest waiting one first: loops settle before
// the code after them is followed.
class FlowAnalysis {
public:
    enum class Outcome { settled, failed, gave_up };

    FlowAnalysis(const Context& context, const Function& function, std::span<const Instruction> instructions,
                 bool has_got, const FollowedJumps& followed, bool report)
        : instructions_(instructions), flow_(function_flow(instructions, false)), has_got_(has_got),
          frame_{takes_frame_address(instructions), entry_origin(instructions.size(), reg_ra)},
          fixed_words_(context, function), callees_(context),
          report_(report) {
        size_t n = instructions.size();
        dispatch_of_.assign(n, ~0u);
        is_target_.assign(n, 0);
        for (size_t k = 0; k < n; k++) {
            if (instructions[k].id() != InstrId::jr) {
                continue;
            }
            bool through_ra = instructions[k].rs() == reg_ra;
            if (through_ra ? followed.returns || (k + 1 < n && slot_writes_ra(instructions[k + 1])) : followed.others) {
                jumps_.push_back({static_cast<uint32_t>(k), false, RegState{}});
            }
        }
    }
    ~FlowAnalysis() {
        if (at_.size() > kept_states) {
            at_ = {}; // a large function's states are not kept for the next
        }
    }
    FlowAnalysis(const FlowAnalysis&) = delete;
    FlowAnalysis& operator=(const FlowAnalysis&) = delete;

    // Runs the analysis to its fixed point; then jumps() holds, for every `jr` followed, what its
    // register holds. Only the blocks from which one is reached are followed: the others change
    // nothing that it holds. Each instruction followed and each way into a block takes one of
    // `steps`: gave_up when they run out (the flow has not settled). Failed after a message for a
    // stack access the analysis cannot model.
    Outcome run(size_t& steps);

    const std::vector<JumpState>& jumps() const { return jumps_; }
    // Adds edges from a switch's delay slot to its targets; true when one is new.
    bool add_dispatch_edges(size_t jr_index, const std::vector<uint32_t>& targets);
    // Whether an edge added since the last run leads to a block from which a `jr` followed is
    // reached: else another run finds what the last one found.
    bool added_edges_followed() const;

private:
    template <typename F>
    void for_each_edge(size_t k, F f) const {
        for (const FlowEdge& edge : flow_.edges[k]) {
            f(edge);
        }
        if (uint32_t dispatch = dispatch_of_[k]; dispatch != ~0u) {
            for (uint32_t to : dispatch_edges_[dispatch]) {
                f(FlowEdge{to, false});
            }
        }
    }
    void find_blocks();
    // Follows one block from the state at its start; false after a message.
    bool process_block(uint32_t block, size_t& steps);
    // Whether v1 keeps its value on an edge out of instruction `from`: on the way past a call, only
    // when the call is a `jal` to a function that keeps it.
    bool keeps_v1(size_t from, const FlowEdge& edge) {
        if (!edge.after_call) {
            return true;
        }
        if (from == 0) {
            return false;
        }
        const Instruction& call = instructions_[from - 1];
        return call.id() == InstrId::jal && callees_.keeps_v1(call.branch_target());
    }
    // Brings `arriving` into the block that starts at instruction `to`.
    void arrive(size_t to, const State& arriving, uint32_t region, size_t& steps);
    // Takes `cost` of `steps`, and a step for every stack_words_per_step words of `stack_words`
    // beyond the free ones.
    static void spend(size_t& steps, size_t stack_words, size_t cost = 1) {
        if (stack_words > free_stack_words) {
            cost += (stack_words - free_stack_words) / stack_words_per_step;
        }
        steps = steps > cost ? steps - cost : 0;
    }
    // The first origin of the values that the registers hold at a block's start where their ways
    // in bring different ones: past those of the instructions and of the registers at the start
    // (entry_origin), one for each register of each block. 0 past what origins may hold.
    uint32_t phi_origins(uint32_t block) const {
        uint64_t first = uint64_t{instructions_.size()} + 1 + std::tuple_size_v<RegisterStates> +
                         uint64_t{block} * std::tuple_size_v<RegisterStates>;
        return first + std::tuple_size_v<RegisterStates> <= below_origins ? static_cast<uint32_t>(first) : 0;
    }
    uint32_t block_holding(size_t index) const {
        while (block_of_[index] == ~0u) {
            index--;
        }
        return block_of_[index];
    }
    JumpState* jump_at(size_t index) {
        auto found = std::lower_bound(jumps_.begin(), jumps_.end(), index,
                                      [](const JumpState& jump, size_t k) { return jump.index < k; });
        return found != jumps_.end() && found->index == index ? &*found : nullptr;
    }

    std::span<const Instruction> instructions_;
    FunctionFlow flow_;
    bool has_got_;
    FrameWrites frame_;
    FixedWords fixed_words_;
    CalleesKeepingV1 callees_;
    bool report_;
    std::vector<std::vector<uint32_t>> dispatch_edges_; // the targets of each switch, each once
    std::vector<uint32_t>& dispatch_of_ = thread_buffer<uint32_t, 9>(); // by delay slot: its switch's, or none (~0)
    std::vector<uint8_t>& is_target_ = thread_buffer<uint8_t, 4>(); // by instruction, while edges are added
    std::vector<uint32_t> added_; // the targets of the edges added since the last run
    // The thread's buffers, which keep their memory from one function to the next. By
    // instruction: the block it starts, or none (~0); whether the only way on is to the next. By
    // block: its first instruction; whether a `jr` followed is reached from it.
    std::vector<uint32_t>& block_of_ = thread_buffer<uint32_t, 2>();
    std::vector<uint8_t>& falls_through_ = thread_buffer<uint8_t, 0>();
    std::vector<uint32_t>& block_start_ = thread_buffer<uint32_t, 3>();
    std::vector<uint8_t>& followed_ = thread_buffer<uint8_t, 2>();
    // At the start of each block reached: the thread's buffer, which keeps its states' memory
    // from one function to the next.
    std::vector<State>& at_ = state_buffers().at;
    // The piece of code that reached the block first (0: none yet).
    std::vector<uint32_t>& region_ = thread_buffer<uint32_t, 4>();
    std::vector<uint8_t>& queued_ = thread_buffer<uint8_t, 1>();
    std::priority_queue<uint32_t, std::vector<uint32_t>, std::greater<>> pending_;
    std::vector<JumpState> jumps_;
    size_t kept_stack_words_ = 0; // in the states at the blocks' starts, this run
    State& current_ = state_buffers().current;
    State& scratch_ = state_buffers().scratch;

    static constexpr size_t kept_states = 1024;
    // The thread's states: the current one, a copy, and those at the blocks' starts.
    struct StateBuffers {
        State current;
        State scratch;
        std::vector<State> at;
    };
    static StateBuffers& state_buffers() {
        thread_local StateBuffers buffers;
        return buffers;
    }
};

bool FlowAnalysis::add_dispatch_edges(size_t jr_index, const std::vector<uint32_t>& targets) {
    size_t from = jr_index + 1 < instructions_.size() ? jr_index + 1 : jr_index;
    if (dispatch_of_[from] == ~0u) {
        dispatch_of_[from] = static_cast<uint32_t>(dispatch_edges_.size());
        dispatch_edges_.emplace_back();
    }
    std::vector<uint32_t>& edges = dispatch_edges_[dispatch_of_[from]];
    // A table may name a target many times: each is marked once, in time linear in the table.
    for (uint32_t to : edges) {
        is_target_[to] = 1;
    }
    bool added = false;
    for (uint32_t target : targets) {
        std::optional<size_t> to = instruction_index(instructions_, target);
        if (to && is_target_[*to] == 0) {
            is_target_[*to] = 1;
            edges.push_back(static_cast<uint32_t>(*to));
            added_.push_back(static_cast<uint32_t>(*to));
            added = true;
        }
    }
    for (uint32_t to : edges) {
        is_target_[to] = 0;
    }
    return added;
}

// A way that the new edges open to a `jr` followed ends with a stretch of the old flow from one of
// their targets to it, which the block that held the target (as the blocks were) reaches too.
bool FlowAnalysis::added_edges_followed() const {
    return std::any_of(added_.begin(), added_.end(), [&](uint32_t to) { return followed_[block_holding(to)] != 0; });
}

void FlowAnalysis::find_blocks() {
    size_t n = instructions_.size();
    // An instruction starts a block unless its only way in is from the one before it.
    std::vector<uint8_t>& ways_in = thread_buffer<uint8_t, 3>(); // counted up to 2
    ways_in.assign(n, 0);
    falls_through_.assign(n, 0);
    for (size_t k = 0; k < n; k++) {
        size_t count = 0;
        bool next = false;
        for_each_edge(k, [&](const FlowEdge& edge) {
            ways_in[edge.to] = static_cast<uint8_t>(std::min(ways_in[edge.to] + 1, 2));
            count++;
            next = next || (edge.to == k + 1 && !edge.after_call);
        });
        falls_through_[k] = count == 1 && next;
    }
    block_of_.assign(n, ~0u);
    block_start_.clear();
    for (size_t k = 0; k < n; k++) {
        if (k == 0 || ways_in[k] != 1 || !falls_through_[k - 1]) {
            block_of_[k] = static_cast<uint32_t>(block_start_.size());
            block_start_.push_back(static_cast<uint32_t>(k));
        }
    }

    // The blocks from which a `jr` followed is reached, back from the blocks holding one along
    // the ways into each block. A block runs up to the start of the next; its last instruction's
    // edges lead to the starts of blocks.
    size_t blocks = block_start_.size();
    auto block_end = [&](size_t block) { return block + 1 < blocks ? block_start_[block + 1] - 1 : n - 1; };
    std::vector<uint32_t>& first_in = thread_buffer<uint32_t, 5>(); // by block: where its ways in start in `from`
    first_in.assign(blocks + 1, 0);
    for (size_t block = 0; block < blocks; block++) {
        for_each_edge(block_end(block), [&](const FlowEdge& edge) { first_in[block_of_[edge.to] + 1]++; });
    }
    for (size_t block = 0; block < blocks; block++) {
        first_in[block + 1] += first_in[block];
    }
    std::vector<uint32_t>& from = thread_buffer<uint32_t, 6>();
    from.resize(first_in[blocks]);
    std::vector<uint32_t>& filled = thread_buffer<uint32_t, 7>();
    filled.assign(first_in.begin(), first_in.end() - 1);
    for (size_t block = 0; block < blocks; block++) {
        for_each_edge(block_end(block),
                      [&](const FlowEdge& edge) { from[filled[block_of_[edge.to]]++] = static_cast<uint32_t>(block); });
    }
    followed_.assign(blocks, 0);
    std::vector<uint32_t>& reached = thread_buffer<uint32_t, 8>();
    reached.clear();
    for (const JumpState& jump : jumps_) {
        uint32_t block = block_holding(jump.index);
        if (!followed_[block]) {
            followed_[block] = 1;
            reached.push_back(block);
        }
    }
    while (!reached.empty()) {
        uint32_t block = reached.back();
        reached.pop_back();
        for (uint32_t k = first_in[block]; k < first_in[block + 1]; k++) {
            if (!followed_[from[k]]) {
                followed_[from[k]] = 1;
                reached.push_back(from[k]);
            }
        }
    }
}

FlowAnalysis::Outcome FlowAnalysis::run(size_t& steps) {
    size_t n = instructions_.size();
    find_blocks();
    added_.clear();
    size_t blocks = block_start_.size();
    if (at_.size() < blocks) {
        at_.resize(blocks); // states are set when a block is first reached
    }
    region_.assign(blocks, 0);
    queued_.assign(blocks, 0);
    kept_stack_words_ = 0;
    for (JumpState& jump : jumps_) {
        jump.reached = false;
        jump.state = RegState{};
    }

    // From the function's start; then each piece of code that no way reaches, from a state where
    // nothing is known, never changing what is known where the earlier pieces reach.
    uint32_t region = 0;
    for (uint32_t seed = 0; seed < blocks; seed++) {
        if (region_[seed] != 0 || !followed_[seed]) {
            continue;
        }
        // Each register holds a value of its own at the start.
        State& start = at_[seed];
        start.regs.fill(RegState{});
        for (uint32_t r = 1; r < 32; r++) {
            start.regs[r].origin = entry_origin(n, r);
        }
        start.stack.clear();
        clear_test(start);
        region_[seed] = ++region;
        pending_.push(seed);
        queued_[seed] = 1;
        while (!pending_.empty()) {
            uint32_t block = pending_.top();
            pending_.pop();
            queued_[block] = 0;
            if (!process_block(block, steps)) {
                pending_ = {};
                return Outcome::failed;
            }
            if (steps == 0) {
                pending_ = {};
                return Outcome::gave_up;
            }
        }
    }
    return Outcome::settled;
}

void FlowAnalysis::arrive(size_t to, const State& arriving, uint32_t region, size_t& steps) {
    uint32_t block = block_of_[to];
    if (!followed_[block]) {
        return; // reaches no `jr` followed
    }
    if (region_[block] != 0 && region_[block] < region) {
        return; // reached from the start or an earlier piece
    }
    State& at = at_[block];
    spend(steps, arriving.stack.size(), 0);
    bool first = region_[block] == 0;
    size_t kept_before = first ? 0 : at.stack.size();
    bool changed = true;
    if (first) {
        at = arriving;
        region_[block] = region;
    } else {
        changed = join_into(at, arriving, phi_origins(block));
    }
    kept_stack_words_ = kept_stack_words_ - kept_before + at.stack.size();
    if (kept_stack_words_ > kept_stack_words_per_instruction * instructions_.size()) {
        steps = 0; // more than the states may hold: not followed to the end
    }
    if (!changed) {
        return;
    }
    if (!queued_[block]) {
        queued_[block] = 1;
        pending_.push(block);
    }
}

bool FlowAnalysis::process_block(uint32_t block, size_t& steps) {
    size_t n = instructions_.size();
    State& s = current_;
    s = at_[block];
    spend(steps, s.stack.size(), 0);
    uint32_t region = region_[block];
    for (size_t k = block_start_[block]; k < n; k++) {
        const Instruction& instr = instructions_[k];
        // A store to the stack, or one that forgets what its words hold, takes each of them.
        bool stores_to_stack = (instr.rs() == reg_sp || frame_.taken) &&
                               (instr.id() == InstrId::sw || is_other_store(instr.id()));
        spend(steps, stores_to_stack ? s.stack.size() : 0);
        if (instr.id() == InstrId::jr) {
            if (JumpState* jump = jump_at(k)) {
                jump->reached = true;
                jump->state = s.regs[instr.rs()];
            }
        }
        if (!analyze_instruction(instr, static_cast<uint32_t>(k), s, has_got_, fixed_words_, frame_, report_)) {
            return false;
        }
        if (s.stack.size() > max_stack_words) {
            steps = 0;
            return true;
        }
        if (instr.is_branch()) {
            start_test(instr, k, instructions_, s);
        } else if (s.test_branch != 0 && s.test_branch != k) {
            clear_test(s); // not the branch's delay slot
        }
        if (k + 1 < n && falls_through_[k] && block_of_[k + 1] == ~0u) {
            FlowEdge edge{static_cast<uint32_t>(k + 1), false};
            if (changes_along(s, edge)) {
                spend(steps, s.stack.size(), 0);
                along(s, k, edge, keeps_v1(k, edge), frame_);
            }
            continue;
        }
        // The state out of the block goes along its last way as it is, changed in place.
        size_t edges = 0;
        for_each_edge(k, [&](const FlowEdge&) { edges++; });
        for_each_edge(k, [&](const FlowEdge& edge) {
            bool last = --edges == 0;
            bool changes = changes_along(s, edge);
            spend(steps, 0);
            if (changes) {
                // A change along the way may refine every stack word, and a copy takes them all.
                spend(steps, s.stack.size(), 0);
                if (!last) {
                    spend(steps, s.stack.size(), 0);
                }
            }
            if (last) {
                if (changes) {
                    along(s, k, edge, keeps_v1(k, edge), frame_);
                }
                arrive(edge.to, s, region, steps);
            } else if (!changes) {
                arrive(edge.to, s, region, steps);
            } else {
                scratch_ = s;
                along(scratch_, k, edge, keeps_v1(k, edge), frame_);
                arrive(edge.to, scratch_, region, steps);
            }
        });
        return true;
    }
    return true;
}

// The section holding a table, its ROM offset, and its targets: as many entries as the index's
// bound check allows when the code has one, else up to the next table (and no more than a mask of
// the index allows); in either case up to the first word that is not an address inside the
// function or the end of the ROM image.
bool read_table(const Context& context, const Function& function, Dispatch& dispatch, uint64_t next_table,
                uint32_t got, bool report) {
    JumpTable& table = dispatch.table;
    auto section = std::find_if(context.sections.begin(), context.sections.end(), [&](const Section& s) {
        return s.vram <= table.address && table.address < uint64_t{s.vram} + s.size;
    });
    size_t section_index = static_cast<size_t>(section - context.sections.begin());
    if (section == context.sections.end() || section_index >= 0xFFFF) {
        if (report) {
            fmt::print("Failed to find section for jump table at 0x{:08X}\n", table.address);
        }
        return false;
    }
    table.section_index = static_cast<uint16_t>(section_index);
    table.rom_address = table.address - section->vram + section->rom;

    uint64_t func_end = uint64_t{function.vram} + 4 * uint64_t{function.words.size()};
    // A checked bound is the extent; a mask's bound may reach into the next table.
    uint64_t limit = next_table;
    if (dispatch.entry_limit != 0) {
        uint64_t bounded = uint64_t{table.address} + 4 * uint64_t{dispatch.entry_limit};
        limit = dispatch.checked ? bounded : std::min(bounded, next_table);
    }
    table.targets.clear();
    for (uint64_t cursor = table.address; cursor < limit; cursor += 4) {
        auto word = rom_word(context.rom, uint32_t(cursor - section->vram + section->rom));
        if (!word) {
            break;
        }
        uint32_t target = *word + (table.got_slot ? got : 0);
        if (target < function.vram || target >= func_end) {
            break;
        }
        table.targets.push_back(target);
    }
    if (table.targets.empty()) {
        if (report) {
            fmt::print("Failed to determine size of jump table at 0x{:08X} for instruction at 0x{:08X}\n",
                       table.address, table.jump_site);
        }
        return false;
    }
    return true;
}

// The dispatches: the `jr`s whose register holds a loaded table entry on every way in, with
// their tables' addresses, and those whose register holds a constant address inside the function,
// with their targets. False after a message for a `jr` that is a dispatch on some ways in only, or
// for a GOT entry outside the ROM image.
bool find_dispatches(const Context& context, const Function& function, std::span<const Instruction> instructions,
                     const std::vector<JumpState>& jumps, std::vector<Dispatch>& dispatches, bool report) {
    const Section& func_section = context.sections[function.section_index];
    dispatches.clear();
    for (const JumpState& jump : jumps) {
        if (!jump.reached) {
            continue;
        }
        const RegState& state = jump.state;
        const Instruction& instr = instructions[jump.index];
        // A table entry on some ways in only: through ra (a return on the other ways, which a
        // jump inside the function cannot stand for), or without the entries' tables.
        if (state.maybe_table_entry && (!state.is_table_entry || instr.rs() == reg_ra)) {
            if (report) {
                fmt::print("Cannot tell a jump table from a tail call at 0x{:08X} ({}): the register holds a "
                           "table entry on some ways there only\n",
                           instr.vram(), instr.disassemble());
            }
            return false;
        }
        if (!is_entry(state)) {
            add_constant_dispatch(function, instr, state, dispatches);
            continue;
        }
        Dispatch& dispatch = dispatches.emplace_back();
        JumpTable& table = dispatch.table;
        table.address = state.table_address;
        table.index_reg = state.load_index_reg;
        table.load_site = state.load_site;
        table.add_site = state.load_add_site;
        table.jump_site = instr.vram();
        dispatch.entry_limit = state.entry_bytes != 0 ? (state.entry_bytes + 3) / 4 : 0;
        dispatch.checked = state.entry_checked;
        std::vector<uint32_t> tables = table_set(state.table_address, state.other_tables);
        dispatch.other_tables.assign(tables.begin() + 1, tables.end());
        // The ways in bring entries of several tables, or loaded by several instructions: the
        // translation compares the address jumped to with every entry of every table.
        table.by_target = !dispatch.other_tables.empty() || state.load_site == 0 || state.load_add_site == 0 ||
                          state.load_index_reg == 0 || state.maybe_table_entry;
        table.calls_otherwise = state.maybe_table_entry || state.fixed_address;
        dispatch.through_ra = instr.rs() == reg_ra;
        dispatch.fixed = state.fixed_address;
        // Entries loaded by one instruction from fixed addresses on every way in: that load is
        // no other dispatch's, so the others may keep their indexes.
        dispatch.forces_by_target = table.by_target && !(state.fixed_address && !state.maybe_table_entry &&
                                                         state.load_site != 0);
        table.code_section_index = function.section_index;
        if (state.is_got_table_entry) {
            // A GOT-relative table's address is the section's base plus its low offset plus its
            // GOT entry.
            table.got_slot = state.got_slot;
            uint32_t got = *func_section.got_address;
            uint32_t offset = function.rom + got + state.got_slot - function.vram;
            auto entry = rom_word(context.rom, offset);
            if (!entry) {
                if (report) {
                    fmt::print("GOT entry at 0x{:08X} for jump table at instruction 0x{:08X} lies outside the ROM "
                               "image\n",
                               got + state.got_slot, table.jump_site);
                }
                return false;
            }
            table.address = func_section.vram + table.address + *entry;
        }
    }
    return true;
}

// Reads the tables of the dispatches in address order. A table without a bound check ends at the
// next table at another address: dispatches through one table share it. A dispatch through
// several tables gets the entries of all of them, each once; when a function has one whose loads
// may be another dispatch's, all its dispatches compare the address jumped to with their targets
// (the loads of their entries stay loads, as an instruction may load the entry for more than one
// of them). A dispatch through a word at a fixed address that is no table's is none.
bool read_tables(const Context& context, const Function& function, std::vector<Dispatch>& dispatches, bool report) {
    const Section& func_section = context.sections[function.section_index];
    uint32_t got = func_section.got_address.value_or(0);
    std::stable_sort(dispatches.begin(), dispatches.end(),
                     [](const Dispatch& a, const Dispatch& b) { return a.table.address < b.table.address; });
    // A dispatch by target may leave out a table that cannot be one (unaligned, or without
    // entries inside the function): the addresses that the ways bringing it hold are jumped to as
    // through any other register. Tables left out end no other table; the reading starts again
    // whenever one more is left out.
    std::vector<uint32_t> left_out;
    auto is_left_out = [&](uint32_t address) {
        return std::find(left_out.begin(), left_out.end(), address) != left_out.end();
    };
    std::vector<Dispatch> read;
    bool again = true;
    while (again) {
        again = false;
        std::vector<uint64_t> starts;
        for (const Dispatch& dispatch : dispatches) {
            // A word at a fixed address may lie inside another table, which it does not end.
            if (dispatch.constant || dispatch.fixed) {
                continue;
            }
            starts.push_back(dispatch.table.address);
            starts.insert(starts.end(), dispatch.other_tables.begin(), dispatch.other_tables.end());
        }
        starts.erase(std::remove_if(starts.begin(), starts.end(),
                                    [&](uint64_t address) { return is_left_out(static_cast<uint32_t>(address)); }),
                     starts.end());
        std::sort(starts.begin(), starts.end());
        auto next_table = [&](uint32_t address) {
            auto next = std::upper_bound(starts.begin(), starts.end(), uint64_t{address});
            return next != starts.end() ? *next : uint64_t{0xFFFFFFFF};
        };
        read = dispatches;
        for (Dispatch& dispatch : read) {
            if (dispatch.constant) {
                continue;
            }
            bool may_leave_out = dispatch.table.by_target && (!dispatch.through_ra || dispatch.fixed);
            std::vector<uint32_t> tables{dispatch.table.address};
            tables.insert(tables.end(), dispatch.other_tables.begin(), dispatch.other_tables.end());
            std::vector<uint32_t> targets;
            bool any = false;
            for (uint32_t address : tables) {
                Dispatch alone = dispatch;
                alone.table.address = address;
                if (may_leave_out && (is_left_out(address) || address % 4 != 0 ||
                                      !read_table(context, function, alone, next_table(address), got, false))) {
                    dispatch.table.calls_otherwise = true;
                    if (!is_left_out(address)) {
                        left_out.push_back(address);
                        again = true;
                    }
                    continue;
                }
                if (!may_leave_out && !read_table(context, function, alone, next_table(address), got, report)) {
                    return false;
                }
                if (!any) {
                    dispatch.table = alone.table; // the first table stands for the dispatch
                }
                any = true;
                targets.insert(targets.end(), alone.table.targets.begin(), alone.table.targets.end());
            }
            if (!any && dispatch.fixed) {
                // No table: the word is a pointer's, jumped through as any other register.
                dispatch.table.targets.clear();
                continue;
            }
            if (!any) {
                if (report) {
                    fmt::print("Failed to determine size of jump table at 0x{:08X} for instruction at 0x{:08X}\n",
                               dispatch.table.address, dispatch.table.jump_site);
                }
                return false;
            }
            dispatch.table.targets = std::move(targets);
        }
    }
    dispatches.clear();
    for (Dispatch& dispatch : read) {
        if (!dispatch.table.targets.empty()) {
            dispatches.push_back(std::move(dispatch));
        }
    }
    bool all_by_target = std::any_of(dispatches.begin(), dispatches.end(),
                                     [](const Dispatch& dispatch) { return dispatch.forces_by_target; });
    for (Dispatch& dispatch : dispatches) {
        if (!all_by_target && !dispatch.table.by_target) {
            continue;
        }
        std::vector<uint32_t>& targets = dispatch.table.targets;
        std::vector<uint32_t> unique;
        for (uint32_t target : targets) {
            if (std::find(unique.begin(), unique.end(), target) == unique.end()) {
                unique.push_back(target);
            }
        }
        targets = std::move(unique);
        dispatch.table.by_target = true;
    }
    return true;
}

} // namespace

bool analyze_function(const Context& context, const Function& function,
                      std::span<const Instruction> instructions, FunctionStats& stats, bool report) {
    stats.tables.clear();
    stats.ra_jumps.clear();
    if (instructions.empty()) {
        return true;
    }
    const Section& func_section = context.sections[function.section_index];
    bool has_got = func_section.got_address.has_value();
    std::optional<FollowedJumps> followed = jumps_to_follow(instructions, has_got, report);
    if (!followed) {
        return false;
    }
    if (!followed->any) {
        return true;
    }
    table_sets().clear();
    FlowAnalysis flow(context, function, instructions, has_got, *followed, report);
    std::vector<Dispatch> dispatches;
    size_t steps = flow_steps_per_instruction * instructions.size();
    // Each round follows the flow with the switches found so far: a switch's targets may hold
    // more switches.
    while (true) {
        FlowAnalysis::Outcome outcome = flow.run(steps);
        if (outcome == FlowAnalysis::Outcome::gave_up) {
            // No table rather than one the flow has not settled on: a jump through another
            // register then goes where the register says. A `jr ra` followed may be a return or
            // a jump through ra, which only the flow tells: such a function is not translated.
            bool through_ra = std::any_of(flow.jumps().begin(), flow.jumps().end(), [&](const JumpState& jump) {
                return instructions[jump.index].rs() == reg_ra;
            });
            if (through_ra) {
                fmt::print(stderr,
                           "The flow of {} did not settle within what a function of {} instructions may take: its "
                           "jr ra cannot be told to be a return or a jump, and the function is not translated\n",
                           function.name, instructions.size());
                return false;
            }
            if (report) {
                fmt::print("The flow of {} did not settle within what a function of {} instructions may take: "
                           "translated without jump tables\n",
                           function.name, instructions.size());
            }
            return true;
        }
        if (outcome == FlowAnalysis::Outcome::failed ||
            !find_dispatches(context, function, instructions, flow.jumps(), dispatches, report) ||
            !read_tables(context, function, dispatches, report)) {
            return false;
        }
        bool added = false;
        for (const Dispatch& dispatch : dispatches) {
            size_t jr_index = (dispatch.table.jump_site - function.vram) / 4;
            added = flow.add_dispatch_edges(jr_index, dispatch.table.targets) || added;
        }
        if (!added || !flow.added_edges_followed()) {
            break;
        }
    }
    for (Dispatch& dispatch : dispatches) {
        stats.tables.push_back(std::move(dispatch.table));
    }
    // A `jr ra` whose delay slot writes ra goes to what ra held before the slot: a return only
    // when that is still the address the function returns to.
    size_t n = instructions.size();
    for (const JumpState& jump : flow.jumps()) {
        const Instruction& instr = instructions[jump.index];
        if (instr.rs() != reg_ra || !jump.reached || jump.index + 1 >= n ||
            !slot_writes_ra(instructions[jump.index + 1]) || jump.state.origin == entry_origin(n, reg_ra)) {
            continue;
        }
        bool dispatch = std::any_of(stats.tables.begin(), stats.tables.end(),
                                    [&](const JumpTable& table) { return table.jump_site == instr.vram(); });
        if (!dispatch) {
            stats.ra_jumps.push_back(instr.vram());
        }
    }
    return true;
}

} // namespace Crucible
