// The program's icon, drawn in code: the window's icon and the icon file the desktop entry names
// (written at build time by icon_png) are made from it.
#pragma once

#include <cstdint>
#include <vector>

namespace vale {

// The icon (a gold star in a light watch ring on a dark blue tile with rounded corners, the
// outside transparent), `size` x `size` pixels, 4 bytes each in R, G, B, A order, row by row
// from the top.
std::vector<uint8_t> draw_icon(int size);

} // namespace vale
