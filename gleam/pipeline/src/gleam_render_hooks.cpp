#include "gleam_render_hooks.hpp"

#include <atomic>

namespace Gleam {

namespace {

// The draw hook may be changed while the present thread runs: atomics keep the read whole.
std::atomic<RenderHookInit> initHook = nullptr;
std::atomic<RenderHookDraw> drawHook = nullptr;
std::atomic<RenderHookDeinit> deinitHook = nullptr;

} // namespace

void SetRenderHooks(RenderHookInit init, RenderHookDraw draw, RenderHookDeinit deinit) {
    initHook = init;
    drawHook = draw;
    deinitHook = deinit;
}

RenderHookInit GetRenderHookInit() { return initHook.load(); }
RenderHookDraw GetRenderHookDraw() { return drawHook.load(); }
RenderHookDeinit GetRenderHookDeinit() { return deinitHook.load(); }

} // namespace Gleam
