// The renderer's application object behind the render context's interface. The program
// registers it once before the runtime starts; render contexts made afterwards own a real
// renderer on the Vulkan back-end.
#pragma once

#include <memory>

#include "vale/renderer_application.hpp"

namespace Gleam {
struct Application;
}

namespace vale::renderer {

// A renderer application over the given guest side. `core.window` is the host's SDL window (null:
// the renderer opens a window of its own).
std::unique_ptr<RendererApplication> make_gleam_application(const ApplicationCore &core,
                                                            const ApplicationConfiguration &configuration);

// The renderer's own object behind an application that make_gleam_application made; null for any
// other. For tests and tools that look inside the running renderer.
Gleam::Application *gleam_application_of(RendererApplication &application);

// Registers make_gleam_application as the render contexts' application factory.
void register_gleam_application();

// Runs the window work the renderer's threads queued for the main thread (SDL's video calls
// belong there). The program calls it from the main thread each time it pumps SDL events; the
// renderer's set-up waits for it.
void run_renderer_main_thread_tasks();

} // namespace vale::renderer
