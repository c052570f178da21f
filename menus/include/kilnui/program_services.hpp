// What the program entry hands the OS layer of the menus besides the menu services: the Gfx
// thread's callback once a render context is valid, which takes the device's capabilities for the
// graphics menu.
#pragma once

namespace kilnui {

// What the device offers the graphics menu, taken from the render context's published
// capabilities.
struct SupportedOptions {
    bool msaa2x = false;
    bool msaa4x = false;
    bool msaa8x = false;
    bool sample_positions = false;
};
// The Gfx thread's callback once a render context is valid: takes the published capabilities.
void update_supported_options();
SupportedOptions get_supported_options();

} // namespace kilnui
