// The mod symbol reader on a symbol file and a code binary (the input: the symbol file's size as
// four little-endian bytes, the file, the binary). A refused file leaves the context empty; an
// accepted one writes back to a file that reads as the same context, and its functions build
// live.
#include <cstdint>
#include <cstring>
#include <span>
#include <unordered_map>
#include <vector>

#include "crucible/mod_symbols.hpp"
#include "crucible_fuzz_support.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) {
        return 0;
    }
    uint32_t symbols_size;
    std::memcpy(&symbols_size, data, 4);
    const std::span<const uint8_t> rest(data + 4, size - 4);
    const std::span<const uint8_t> symbols = rest.first(std::min<size_t>(symbols_size, rest.size()));
    const std::span<const uint8_t> binary = rest.subspan(symbols.size());
    static const std::unordered_map<uint32_t, uint16_t> base_sections = {{0x1000, 0}, {0x20000, 1}};

    Crucible::Context context;
    context.functions.emplace_back(); // stale content, gone whatever the result
    Crucible::ModSymbolsStatus status = Crucible::parse_mod_symbols(symbols, binary, base_sections, context);
    if (status != Crucible::ModSymbolsStatus::Ok) {
        SV_FUZZ_CHECK(context.functions.empty() && context.sections.empty() && context.exported_functions.empty());
        return 0;
    }

    // The writer takes what the reader leaves to the loader: each section's functions and the
    // base program's sections.
    auto give_writer_inputs = [](Crucible::Context& ctx) {
        ctx.section_functions.assign(ctx.sections.size(), {});
        for (size_t i = 0; i < ctx.functions.size(); i++) {
            ctx.section_functions.at(ctx.functions[i].section_index).push_back(i);
        }
        ctx.reference_sections = {{0x1000, 0x80001000, 0x1000, false}, {0x20000, 0x80020000, 0x1000, true}};
    };
    give_writer_inputs(context);
    const std::vector<uint8_t> written = Crucible::symbols_to_bin_v1(context);
    SV_FUZZ_CHECK(!written.empty());
    Crucible::Context again;
    SV_FUZZ_CHECK(Crucible::parse_mod_symbols(written, binary, base_sections, again) == Crucible::ModSymbolsStatus::Ok);
    give_writer_inputs(again);
    SV_FUZZ_CHECK(Crucible::symbols_to_bin_v1(again) == written);
    SV_FUZZ_CHECK(again.functions.size() == context.functions.size());
    for (size_t i = 0; i < context.functions.size(); i++) {
        SV_FUZZ_CHECK(again.functions[i].vram == context.functions[i].vram);
        SV_FUZZ_CHECK(again.functions[i].words == context.functions[i].words);
        SV_FUZZ_CHECK(again.functions[i].name == context.functions[i].name);
    }

    size_t words = 0;
    for (const Crucible::Function& function : context.functions) {
        words += function.words.size();
    }
    if (words <= 4096) {
        fuzz_support::translate_all(context);
    }
    return 0;
}
