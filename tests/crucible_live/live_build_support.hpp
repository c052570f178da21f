// Shared by the live generator's tests: builds every function of a context with the live
// generator and resolves functions by name.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crucible/context.hpp"
#include "crucible/live_generator.hpp"

namespace live_test {

// Translates every function of `context`; a function that fails fails the test.
inline Crucible::LiveGeneratorOutput build_all(const Crucible::Context& context,
                                               const Crucible::LiveGeneratorInputs& inputs,
                                               bool mark_reference_relocs = false) {
    Crucible::LiveGenerator generator(context.functions.size(), inputs);
    std::vector<std::vector<uint32_t>> static_functions(context.sections.size());
    for (size_t i = 0; i < context.functions.size(); i++) {
        std::ostringstream text;
        EXPECT_TRUE(Crucible::recompile_function_live(generator, context, i, text, static_functions,
                                                      mark_reference_relocs))
            << context.functions[i].name;
    }
    return generator.finish();
}

inline kiln_func_t by_name(const Crucible::Context& context, const Crucible::LiveGeneratorOutput& output,
                           const std::string& name) {
    auto found = context.functions_by_name.find(name);
    return found == context.functions_by_name.end() ? nullptr : output.functions[found->second];
}

} // namespace live_test
