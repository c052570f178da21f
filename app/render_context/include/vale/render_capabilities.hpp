// What the renderer reported about itself after its setup, for the menus and the game's functions.
// Written once on the Gfx thread by a render context whose setup succeeded; 0 / false before.
#pragma once

namespace vale::renderer {

// The highest MSAA level the device can use: 0 none, 1 2x, 2 4x, 3 8x.
int GleamMaxMSAA();
// Whether the device has programmable sample locations.
bool GleamSamplePositionsSupported();
// Whether the renderer draws with its high-precision colour format.
bool GleamHighPrecisionFBEnabled();

// Written by the render context.
void publish_capabilities(int maxMSAA, bool samplePositions, bool highPrecision);

} // namespace vale::renderer
