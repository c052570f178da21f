// Work other threads hand to the present thread: queued here from any thread, run by
// kilnui::drain_posted_calls.
#pragma once

#include <cstdint>

namespace kilnui {

using PostedFunction = void (*)(uint32_t argument);
void post_to_menus(PostedFunction function, uint32_t argument = 0);

} // namespace kilnui
