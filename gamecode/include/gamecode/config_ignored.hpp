// Labels inside the console OS's exception handler that the game's symbol context lists as
// functions. They are not functions: they get no code, no forwarder and no table record.
// Shared by the live build and the build-time generator.
#pragma once

#include <array>
#include <string_view>

namespace gamecode {

inline constexpr std::array<std::string_view, 12> config_ignored = {
    "next_interrupt", "IP6_Hdlr", "IP7_Hdlr", "counter", "cart", "rcp",
    "prenmi", "sw2", "swl", "redispatch", "enqueueRunning", "__osDispatchThreadSave",
};

} // namespace gamecode
