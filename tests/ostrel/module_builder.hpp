// Builds SPIR-V modules word by word, for inputs no assembler writes (broken headers, counts and
// ids).
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace Ostrel::test {

struct ModuleBuilder {
    std::vector<uint32_t> words;

    explicit ModuleBuilder(uint32_t bound, uint32_t version = 0x10500) : words{0x07230203u, version, 0, bound, 0} {}

    ModuleBuilder &op(uint32_t opcode, std::initializer_list<uint32_t> operands) {
        words.push_back(uint32_t((operands.size() + 1) << 16) | opcode);
        words.insert(words.end(), operands);
        return *this;
    }

    // A nul-terminated string in words.
    static std::vector<uint32_t> string(const std::string &text) {
        std::vector<uint32_t> result(text.size() / 4 + 1, 0);
        std::memcpy(result.data(), text.data(), text.size());
        return result;
    }

    ModuleBuilder &opWithString(uint32_t opcode, std::initializer_list<uint32_t> before, const std::string &text,
                                std::initializer_list<uint32_t> after = {}) {
        const std::vector<uint32_t> name = string(text);
        words.push_back(uint32_t((1 + before.size() + name.size() + after.size()) << 16) | opcode);
        words.insert(words.end(), before);
        words.insert(words.end(), name.begin(), name.end());
        words.insert(words.end(), after);
        return *this;
    }

    // The start of a fragment module: %1 main, %2 void, %3 void function type, %4 uint, %5 bool.
    ModuleBuilder &fragmentPreamble() {
        op(17, {1});                             // OpCapability Shader
        op(14, {0, 1});                          // OpMemoryModel Logical GLSL450
        opWithString(15, {4, 1}, "main");        // OpEntryPoint Fragment %1 "main"
        op(16, {1, 7});                          // OpExecutionMode %1 OriginUpperLeft
        return *this;
    }

    ModuleBuilder &types() {
        op(19, {2});           // %2 = OpTypeVoid
        op(33, {3, 2});        // %3 = OpTypeFunction %2
        op(21, {4, 32, 0});    // %4 = OpTypeInt 32 0
        op(20, {5});           // %5 = OpTypeBool
        return *this;
    }

    ModuleBuilder &functionStart(uint32_t label) {
        op(54, {2, 1, 0, 3});  // %1 = OpFunction %2 None %3
        op(248, {label});      // OpLabel
        return *this;
    }

    ModuleBuilder &functionEnd() {
        op(253, {});           // OpReturn
        op(56, {});            // OpFunctionEnd
        return *this;
    }

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> result(words.size() * 4);
        std::memcpy(result.data(), words.data(), result.size());
        return result;
    }
};

} // namespace Ostrel::test
