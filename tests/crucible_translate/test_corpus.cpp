// End to end: the corpus functions translated to C at build time, run on the inputs that qemu ran
// them on, and the cases where the translator's rules decide instead of qemu.

#include <algorithm>
#include <cfenv>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "c_runtime_hooks.h"
#include "corpus_runner.hpp"

extern "C" {
extern const TranslatedFunction mips_corpus_c_functions[];
extern const size_t mips_corpus_c_function_count;

c_runtime_func (*c_runtime_function_lookup)(uint32_t vram) = nullptr;
int c_runtime_pause_self_calls = 0;
}

namespace {

kiln_func_t translated(const std::string& name) {
    const TranslatedFunction* begin = mips_corpus_c_functions;
    const TranslatedFunction* end = begin + mips_corpus_c_function_count;
    auto found = std::find_if(begin, end, [&](const auto& entry) { return name == entry.name; });
    return found != end ? found->function : nullptr;
}

class TranslatedCorpus : public testing::Test {
protected:
    static void SetUpTestSuite() {
        context_ = std::make_unique<Crucible::Context>();
        ASSERT_TRUE(mips_corpus::load_context(*context_));
        machine_ = std::make_unique<mips_corpus::Machine>(*context_, translated);
        c_runtime_function_lookup = [](uint32_t vram) { return machine_->lookup(vram); };
    }
    static void TearDownTestSuite() {
        c_runtime_function_lookup = nullptr;
        machine_.reset();
        context_.reset();
    }

    static inline std::unique_ptr<Crucible::Context> context_;
    static inline std::unique_ptr<mips_corpus::Machine> machine_;
};

TEST_F(TranslatedCorpus, MatchesQemuOnEveryFunctionAndInput) {
    std::vector<std::string> reference = mips_corpus::read_reference();
    std::vector<std::string> results = machine_->run_cases();
    ASSERT_FALSE(reference.empty()) << mips_corpus::reference_path();
    ASSERT_EQ(results.size(), reference.size());
    for (size_t i = 0; i < results.size(); i++) {
        EXPECT_EQ(results[i], reference[i]);
    }
}

TEST_F(TranslatedCorpus, FollowsTheTranslatorsRulesWhereQemuIsNoOracle) {
    int pauses = c_runtime_pause_self_calls;
    for (const mips_corpus::RuleCase& rule : mips_corpus::rule_cases()) {
        EXPECT_EQ(mips_corpus::run_rule(*machine_, rule), "")
            << rule.function << " a0=" << rule.a0 << " a1=" << rule.a1 << " f12=" << rule.f12;
    }
    EXPECT_EQ(fegetround(), FE_TONEAREST);
    EXPECT_EQ(c_runtime_pause_self_calls, pauses + 1);
}

} // namespace
