// End to end: every corpus function translated live, run on the inputs that qemu-mips ran them on,
// and the cases where the translator's rules decide instead of qemu.
#include <memory>

#include <gtest/gtest.h>

#include <kiln/traps.hpp>

#include "corpus_runner.hpp"
#include "live_build_support.hpp"

namespace {

// The get_function callback is a lambda without captures, so it finds the machine through this
// global. It is set once the machine exists and is null again after the suite.
mips_corpus::Machine* running_machine = nullptr;
// Raised by the pause_self callback; the rules test reads it through a lambda, so it sees the
// current count.
int pause_self_calls = 0;

class LiveCorpus : public testing::Test {
protected:
    // Builds once for both tests, in order of need: the context is translated into the output, and
    // the machine looks functions up by name in both.
    static void SetUpTestSuite() {
        context_ = std::make_unique<Crucible::Context>();
        ASSERT_TRUE(mips_corpus::load_context(*context_));
        Crucible::LiveGeneratorInputs inputs{};
        inputs.get_function = [](int32_t vram) { return running_machine->lookup(static_cast<uint32_t>(vram)); };
        inputs.pause_self = [](uint8_t*) { pause_self_calls++; };
        inputs.switch_error = switch_error;
        inputs.do_break = do_break;
        output_ = std::make_unique<Crucible::LiveGeneratorOutput>(live_test::build_all(*context_, inputs));
        ASSERT_TRUE(output_->good);
        machine_ = std::make_unique<mips_corpus::Machine>(
            *context_, [](const std::string& name) { return live_test::by_name(*context_, *output_, name); });
        running_machine = machine_.get();
    }
    // Releases in reverse order, so that the machine goes before the output and context it uses.
    static void TearDownTestSuite() {
        running_machine = nullptr;
        machine_.reset();
        output_.reset();
        context_.reset();
    }

    static inline std::unique_ptr<Crucible::Context> context_;
    static inline std::unique_ptr<Crucible::LiveGeneratorOutput> output_;
    static inline std::unique_ptr<mips_corpus::Machine> machine_;
};

TEST_F(LiveCorpus, MatchesQemuOnEveryFunctionAndInput) {
    mips_corpus::expect_matches_reference(*machine_);
}

TEST_F(LiveCorpus, FollowsTheTranslatorsRulesWhereQemuIsNoOracle) {
    mips_corpus::expect_follows_rules(*machine_, [] { return pause_self_calls; });
}

} // namespace
