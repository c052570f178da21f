// The debugger's settings that travel with every workload, and the default scene values the
// frame renderer draws with.
#pragma once

#include <cstdint>

#include "gleam_preset_base.hpp"
#include "gleam_vector_math.hpp"

namespace Gleam {

// View settings of the display-list debugger.
struct DebuggerRenderer {
    // Show the depth image of the viewed pair instead of its colour image.
    bool framebufferDepth = false;
    // Last framebuffer pair to draw; negative draws all.
    int32_t framebufferIndex = -1;
    uint32_t framebufferAddress = 0;
    // Last game call to draw, counted over the workload; negative draws all.
    int32_t drawCallIndex = -1;
    // The weight a repeated (paused) workload is drawn with.
    float interpolationWeight = 1.0f;
};

// The debugger's free camera. While enabled it replaces the views of the perspective scene
// numbered sceneIndex.
struct DebuggerCamera {
    bool enabled = false;
    uint32_t sceneIndex = 0;
    float4x4 viewMatrix = float4x4::identity();
    float4x4 invViewMatrix = {};
    float4x4 projMatrix = {};
    float nearPlane = 1.0f;
    float farPlane = 1000.0f;
    float fovRadians = 0.75f;
};

// Whole-scene lighting and tone values; the defaults are the scene preset the frames use.
struct PresetScene : PresetBase {
    bool estimateAmbientLight = true;
    float ambientLightIntensity = 0.03f;
    float3 ambientBaseColor = {0.03f, 0.03f, 0.03f};
    float3 ambientNoGIColor = {0.03f, 0.03f, 0.03f};
    float3 eyeLightDiffuseColor = {0.008f, 0.008f, 0.008f};
    float3 eyeLightSpecularColor = {0.004f, 0.004f, 0.004f};
    float giDiffuseStrength = 1.5f;
    float giBackgroundStrength = 0.5f;
    float tonemapExposure = 0.35f;
    float tonemapWhite = 1.05f;
    float tonemapBlack = 0.0f;
    float minLuminance = 0.3f;
    float luminanceRange = 0.0f;
    float lumaUpdateTime = 1.1f;

    // A key absent on reading takes its value from the file form's table, not from the defaults
    // above: black colours and zero numbers, except "estimateAmbientLight" (true) and
    // "ambientLightIntensity" (0.03).
    bool readJson(const nlohmann::json &j);
    bool writeJson(nlohmann::json &j) const;
};

using PresetSceneLibrary = PresetLibrary<PresetScene>;

} // namespace Gleam
