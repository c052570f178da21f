// Fixes beyond the console's behaviour and the presentation mode. Never stored.
#pragma once

#include <cstdint>

namespace Gleam {

struct EnhancementConfiguration {
    enum class PresentationMode : int32_t {
        // Show the framebuffer at the VI origin.
        Console,
        // Show the newest rendered colour image that matches one of the last VI states.
        SkipBuffering,
        // Present a frame as soon as its display list completes.
        PresentEarly,
    };

    bool framebufferReinterpretationFixULS = true;
    PresentationMode presentationMode = PresentationMode::SkipBuffering;
    bool rectFixLRWithScissor = true;
    bool f3dexForceBranch = false;
    bool s2dexFixBilerpMismatch = true;
    bool s2dexFramebufferFastPath = true;
    bool texturesScaleLOD = false;
};

} // namespace Gleam
