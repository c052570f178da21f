// Switches for how faithfully the console's output path is reproduced. Never stored.
#pragma once

namespace Gleam {

struct EmulatorConfiguration {
    // Dither
    bool ditherPostBlendNoise = true;
    bool ditherPostBlendNoiseNegative = false;
    // Framebuffer
    bool framebufferRenderToRAM = true;
    bool framebufferCopyWithGPU = true;
};

} // namespace Gleam
