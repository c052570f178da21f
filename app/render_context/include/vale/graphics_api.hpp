// The one mapping between the OS layer's graphics API setting and the renderer's.
//
// The two enumerations list the same APIs in different orders (the OS layer's starts with Auto,
// the renderer's ends with Automatic), so they are never converted by number.
#pragma once

#include "gleam_user_configuration.hpp"
#include "hostos/renderer.hpp"

namespace vale::renderer {

// The renderer's API for the OS layer's setting: D3D12 and Vulkan name themselves; Auto, Metal
// (which this platform does not build) and values outside the enumeration leave the renderer's
// default, Automatic.
Gleam::UserConfiguration::GraphicsAPI to_gleam(hostos::renderer::GraphicsApi api);

// The OS layer's name of a renderer API, for the chosen-API field: each API names itself and
// Automatic (or a value outside the enumeration) is Auto.
hostos::renderer::GraphicsApi to_hostos(Gleam::UserConfiguration::GraphicsAPI api);

} // namespace vale::renderer
