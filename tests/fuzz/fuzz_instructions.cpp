// Instruction words as a program: the first byte splits the words that follow into one to four
// functions of one section; decoding, analysis, the translation driver and both generators run
// over each of them.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "crucible/context.hpp"
#include "crucible_fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const size_t function_count = 1 + data[0] % 4;
    const size_t words = (size - 1) / 4;
    constexpr uint32_t base = 0x80000400;

    Crucible::Context context;
    context.rom.assign(data + 1, data + 1 + 4 * words);
    Crucible::Section& section = context.sections.emplace_back();
    section.name = ".text";
    section.vram = base;
    section.size = static_cast<uint32_t>(context.rom.size());
    context.section_functions.emplace_back();
    const size_t per_function = std::max<size_t>(1, words / function_count);
    for (size_t first = 0; first < words; first += per_function) {
        const size_t count = std::min(per_function, words - first);
        Crucible::Function function;
        function.vram = base + static_cast<uint32_t>(4 * first);
        function.rom = static_cast<uint32_t>(4 * first);
        function.name = "f_" + std::to_string(first);
        function.words.resize(count);
        std::memcpy(function.words.data(), context.rom.data() + 4 * first, 4 * count);
        const size_t index = context.functions.size();
        context.section_functions[0].push_back(index);
        context.functions_by_vram[function.vram].push_back(index);
        context.functions_by_name[function.name] = index;
        context.functions.push_back(std::move(function));
    }
    fuzz_support::translate_all(context);
    return 0;
}
