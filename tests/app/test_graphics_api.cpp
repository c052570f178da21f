/*
 * Checks both directions of the mapping between the OS layer's graphics API enum and the
 * renderer's, with tables that pair an input with its expected result. The casts of 4 and -1 pin
 * the fallback: both directions must turn them into the automatic choice.
 */
#include "vale/graphics_api.hpp"

#include <gtest/gtest.h>

namespace {

using GleamApi = Gleam::UserConfiguration::GraphicsAPI;
using hostos::renderer::GraphicsApi;
using vale::renderer::to_gleam;
using vale::renderer::to_hostos;

TEST(GraphicsApiMapping, EveryOsLayerValue) {
    const struct {
        GraphicsApi os;
        GleamApi renderer;
    } cases[] = {
        {GraphicsApi::Auto, GleamApi::Automatic},
        {GraphicsApi::D3D12, GleamApi::D3D12},
        {GraphicsApi::Vulkan, GleamApi::Vulkan},
        {GraphicsApi::Metal, GleamApi::Automatic}, // not built here: the renderer chooses
        {static_cast<GraphicsApi>(4), GleamApi::Automatic},
        {static_cast<GraphicsApi>(-1), GleamApi::Automatic},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_gleam(c.os), c.renderer) << static_cast<int>(c.os);
    }
}

// The two directions are not inverses: the renderer's Metal stays Metal here, while to_gleam turns
// the OS layer's Metal into Automatic.
TEST(GraphicsApiMapping, EveryRendererValue) {
    const struct {
        GleamApi renderer;
        GraphicsApi os;
    } cases[] = {
        {GleamApi::D3D12, GraphicsApi::D3D12},
        {GleamApi::Vulkan, GraphicsApi::Vulkan},
        {GleamApi::Metal, GraphicsApi::Metal},
        {GleamApi::Automatic, GraphicsApi::Auto},
        {static_cast<GleamApi>(4), GraphicsApi::Auto},
        {static_cast<GleamApi>(-1), GraphicsApi::Auto},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_hostos(c.renderer), c.os) << static_cast<int>(c.renderer);
    }
}

// What the renderer resolves Automatic to comes back to the OS layer as that API.
TEST(GraphicsApiMapping, TheResolvedApiComesBackUnderItsOwnName) {
    // Auto goes in as Automatic and must come out as Vulkan, so this expectation rests on a
    // platform where the renderer resolves Automatic to Vulkan.
    for (GraphicsApi api : {GraphicsApi::Auto, GraphicsApi::Vulkan}) {
        GleamApi resolved = Gleam::UserConfiguration::resolveGraphicsAPI(to_gleam(api));
        EXPECT_EQ(to_hostos(resolved), GraphicsApi::Vulkan);
    }
}

} // namespace
