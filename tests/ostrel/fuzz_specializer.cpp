// Fuzz entry: parse any bytes as a module and, when that succeeds, specialize it with and without
// optimizing. A failure must leave the module cleared or the output empty.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ostrel.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<uint32_t> words((size + 3) / 4);
    if (size > 0) std::memcpy(words.data(), data, size);
    Ostrel::Shader shader;
    if (!shader.parse(words.data(), size)) {
        if (!shader.empty() || shader.words != nullptr) std::abort();
        return 0;
    }
    const Ostrel::SpecConstant constants[] = {{0, {2}}, {1, {4}}, {2, {9}}, {3, {0}}, {4, {5}}, {0xFFFFFFFFu, {1}}};
    for (Ostrel::Options options : {Ostrel::OptionOptimize, Ostrel::Options(0)}) {
        std::vector<uint8_t> output(3, 0);
        if (!Ostrel::Optimizer::run(shader, constants, 6, output, options)) {
            if (!output.empty()) std::abort();
        } else if (output.size() < 20 || output.size() > size) {
            std::abort();
        }
    }
    return 0;
}
