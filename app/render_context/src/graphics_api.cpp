/*
 * Translates the API setting with one switch per direction. D3D12, Vulkan and automatic survive a
 * round trip, but an OS-layer Metal goes in as Automatic, while a renderer Metal still comes out
 * as Metal.
 */
#include "vale/graphics_api.hpp"

namespace vale::renderer {

using GleamApi = Gleam::UserConfiguration::GraphicsAPI;
using hostos::renderer::GraphicsApi;

GleamApi to_gleam(GraphicsApi api) {
    switch (api) {
    case GraphicsApi::D3D12: return GleamApi::D3D12;
    case GraphicsApi::Vulkan: return GleamApi::Vulkan;
    case GraphicsApi::Auto:
    case GraphicsApi::Metal: break;
    }
    return GleamApi::Automatic;
}

GraphicsApi to_hostos(GleamApi api) {
    switch (api) {
    case GleamApi::D3D12: return GraphicsApi::D3D12;
    case GleamApi::Vulkan: return GraphicsApi::Vulkan;
    case GleamApi::Metal: return GraphicsApi::Metal;
    case GleamApi::Automatic: break;
    }
    return GraphicsApi::Auto;
}

} // namespace vale::renderer
