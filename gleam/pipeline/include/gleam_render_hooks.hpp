// Functions through which a client (the menus) draws into the renderer's output without the
// renderer knowing it. One set for the process, installed before the renderer starts.
#pragma once

namespace Gleam {

class RenderInterface;
class RenderDevice;
class RenderCommandList;
class RenderFramebuffer;

// Called once after the render device is created.
using RenderHookInit = void (*)(RenderInterface *renderInterface, RenderDevice *device);
// Called by the present thread for every shown frame, while its command list records into the
// swap-chain framebuffer.
using RenderHookDraw = void (*)(RenderCommandList *commandList, RenderFramebuffer *framebuffer);
// Called when the renderer ends, after its queue threads are gone.
using RenderHookDeinit = void (*)();

// Any may be null; replaces the earlier hooks.
void SetRenderHooks(RenderHookInit init, RenderHookDraw draw, RenderHookDeinit deinit);
RenderHookInit GetRenderHookInit();
RenderHookDraw GetRenderHookDraw();
RenderHookDeinit GetRenderHookDeinit();

} // namespace Gleam
