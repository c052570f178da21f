// End to end: the corpus functions translated to C at build time, run on the inputs that qemu ran
// them on, and the cases where the translator's rules decide instead of qemu.

#include <algorithm>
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
    mips_corpus::expect_matches_reference(*machine_);
}

TEST_F(TranslatedCorpus, FollowsTheTranslatorsRulesWhereQemuIsNoOracle) {
    mips_corpus::expect_follows_rules(*machine_, [] { return c_runtime_pause_self_calls; });
}

} // namespace
