// The host side of the translation oracle (README.md): guest memory holding the corpus image, and
// the runs of translated corpus functions whose results are compared with qemu's reference lines
// and with the translator's own rules.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <kiln/context.hpp>

#include "crucible/context.hpp"

namespace mips_corpus {

// The corpus's flat image, its symbol context and qemu's reference output, as built.
std::filesystem::path image_path();
std::filesystem::path context_path();
std::filesystem::path reference_path();

// Reads the corpus's symbol context together with its image. False after a message.
bool load_context(Crucible::Context& context);

// qemu's result lines, in order.
std::vector<std::string> read_reference();

// Finds the translated function of a corpus function name; null when there is none.
using FunctionResolver = std::function<kiln_func_t(const std::string& name)>;

// Guest memory with the corpus image loaded at its guest addresses, and calls into it.
class Machine {
public:
    Machine(const Crucible::Context& context, FunctionResolver resolve);

    uint8_t* rdram() { return memory_.data(); }
    // The translated function at a guest address (for calls through registers); null if none.
    kiln_func_t lookup(uint32_t vram) const;
    // A zeroed register context in float mode FR=0, with the stack pointer at the top of the stack.
    kiln_context fresh_context() const;
    // Calls a corpus function by name; false when it has no translation.
    bool call(const std::string& name, kiln_context& ctx);

    // Runs every case of corpus_cases.h: one line per function and input, as qemu prints them.
    std::vector<std::string> run_cases();

private:
    void reset_scratch();
    std::vector<uint8_t> scratch_bytes();

    const Crucible::Context& context_;
    FunctionResolver resolve_;
    std::vector<uint8_t> memory_;
    uint32_t scratch_address_ = 0;
};

// A case of rules.s: inputs in a0-a3 and f12, the expected 64-bit v0 and v1.
struct RuleCase {
    const char* function;
    int64_t a0;
    int64_t a1;
    double f12;
    bool f12_is_double; // otherwise f12 holds a float
    uint64_t v0;
    std::optional<uint64_t> v1;
};

std::span<const RuleCase> rule_cases();

// Runs a rule case; returns "" when v0 and v1 are as expected, else what differs.
std::string run_rule(Machine& machine, const RuleCase& rule);

// The checks every translation of the corpus passes, as GoogleTest expectations.
// Every function on every input gives qemu's reference line.
void expect_matches_reference(Machine& machine);
// Every rule case gives its expected registers, the rounding mode is back to nearest afterwards,
// and the one case that pauses its thread calls the pause hook once (`pause_self_calls` reads how
// many calls the hook has had).
void expect_follows_rules(Machine& machine, const std::function<int()>& pause_self_calls);

} // namespace mips_corpus
