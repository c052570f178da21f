// Shared by the recompiler's fuzz targets: runs both generators over every function of a
// context, the way a build does, with every runtime service present (none is ever called).
#pragma once

#include <cstdint>
#include <sstream>
#include <vector>

#include "crucible/context.hpp"
#include "crucible/live_generator.hpp"
#include "crucible/recompiler.hpp"
#include "fuzz_check.hpp"

namespace fuzz_support {

inline void stub_status_write(kiln_context*, uint32_t) {}
inline uint32_t stub_status_read(kiln_context*) {
    return 0;
}
inline void stub_switch_error(const char*, uint32_t, uint32_t) {}
inline void stub_break(uint32_t) {}
inline kiln_func_t stub_lookup(int32_t) {
    return nullptr;
}
inline void stub_syscall(uint8_t*, kiln_context*, uint32_t) {}
inline void stub_pause(uint8_t*) {}
inline void stub_event(uint8_t*, kiln_context*, uint32_t) {}
inline void stub_hook(uint8_t*, kiln_context*, size_t) {}

inline Crucible::LiveGeneratorInputs live_inputs() {
    static const int32_t section_addresses[256] = {};
    Crucible::LiveGeneratorInputs inputs{};
    inputs.cop0_status_write = stub_status_write;
    inputs.cop0_status_read = stub_status_read;
    inputs.switch_error = stub_switch_error;
    inputs.do_break = stub_break;
    inputs.get_function = stub_lookup;
    inputs.syscall = stub_syscall;
    inputs.pause_self = stub_pause;
    inputs.trigger_event = stub_event;
    inputs.reference_section_addresses = section_addresses;
    inputs.local_section_addresses = section_addresses;
    inputs.run_hook = stub_hook;
    return inputs;
}

// Translates every function with the C generator, then builds them all live. A build whose
// functions all translated and that finished good gives an entry to each of them; a build with
// a refused function is not good.
inline void translate_all(const Crucible::Context& context) {
    std::vector<std::vector<uint32_t>> static_functions(context.sections.size());
    std::vector<bool> translated(context.functions.size());
    for (size_t i = 0; i < context.functions.size(); i++) {
        std::ostringstream text;
        translated[i] = Crucible::recompile_function(context, i, text, static_functions, false);
    }

    Crucible::LiveGenerator generator(context.functions.size(), live_inputs());
    bool all = true;
    for (size_t i = 0; i < context.functions.size(); i++) {
        std::ostringstream text;
        std::vector<std::vector<uint32_t>> live_static_functions(context.sections.size());
        bool live = Crucible::recompile_function_live(generator, context, i, text, live_static_functions, false);
        // The driver decides alone what it refuses: both generators agree.
        SV_FUZZ_CHECK(live == translated[i]);
        all = all && live;
    }
    Crucible::LiveGeneratorOutput output = generator.finish();
    if (!all) {
        SV_FUZZ_CHECK(!output.good);
    }
    if (output.good) {
        SV_FUZZ_CHECK(output.functions.size() == context.functions.size());
    }
}

} // namespace fuzz_support
