// A warning about the game's data, attached to a recorded command and shown by the debugger.
#pragma once

#include <cstdint>
#include <string>

namespace Gleam {

struct CommandWarning {
    enum class IndexType : uint32_t {
        LoadOperation,
        TextureTile,
        GameCall,
    };

    IndexType indexType = IndexType::LoadOperation;
    std::string message;

    union {
        struct {
            uint32_t index;
        } loadOperation;

        struct {
            uint32_t index;
        } textureTile;

        struct {
            uint32_t fbPairIndex;
            uint32_t projectionIndex;
            uint32_t callIndex;
        } gameCall;
    };

    CommandWarning() : gameCall{} {}

    // A warning whose message is the formatted text, in full. The caller sets the location.
    [[gnu::format(printf, 1, 2)]] static CommandWarning format(const char *format, ...);
};

} // namespace Gleam
