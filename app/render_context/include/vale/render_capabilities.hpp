// What the renderer reported about itself after its setup, for the menus and the game's functions.
#pragma once

namespace vale::renderer {

// Whether the renderer draws with its high-precision colour format. False until a render context
// has been set up.
bool GleamHighPrecisionFBEnabled();

} // namespace vale::renderer
