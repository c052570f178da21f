// What the ray-tracing tests and the benchmark share: the trace pipeline of the test programs
// (trace.rgen, trace.rmiss, trace.rchit: one ray per pixel along +z, the hit's instance, triangle
// and barycentrics written to an image) with its binding table, and structures built from meshes.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gleam_rhi_builders.hpp"
#include "vulkan_test_support.hpp"

namespace Gleam::test {

inline std::unique_ptr<RenderBuffer> makeBuffer(RenderDevice &device, uint64_t size, RenderHeapType heapType, RenderBufferFlags flags) {
    RenderBufferDesc desc;
    desc.size = size;
    desc.heapType = heapType;
    desc.flags = flags;
    return device.createBuffer(desc);
}

inline std::unique_ptr<RenderBuffer> uploadBuffer(RenderDevice &device, const void *data, uint64_t size, RenderBufferFlags flags) {
    std::unique_ptr<RenderBuffer> buffer = makeBuffer(device, size, RenderHeapType::UPLOAD, flags);
    memcpy(buffer->map(), data, size);
    buffer->unmap();
    return buffer;
}

// A structure sized by the interface, with its buffer.
struct BuiltStructure {
    std::unique_ptr<RenderBuffer> buffer;
    std::unique_ptr<RenderAccelerationStructure> structure;

    bool create(RenderDevice &device, RenderAccelerationStructureType type, uint64_t size) {
        buffer = makeBuffer(device, size, RenderHeapType::DEFAULT, RenderBufferFlag::ACCELERATION_STRUCTURE);
        if (buffer == nullptr) return false;
        structure = device.createAccelerationStructure({type, {buffer.get(), 0}, size});
        return structure != nullptr;
    }
};

// One set (binding 0 the scene, binding 1 the image of hits), the pipeline of the three programs
// ("RayGen", "Miss", "HitGroup" over "ClosestHit") and its binding table in a buffer.
struct TracePipeline {
    RenderDescriptorSetBuilder setBuilder;
    std::unique_ptr<RenderDescriptorSet> set;
    std::unique_ptr<RenderPipelineLayout> layout;
    std::unique_ptr<RenderShader> shaders[3];
    std::unique_ptr<RenderPipeline> pipeline;
    RenderShaderBindingTableInfo tableInfo;
    std::unique_ptr<RenderBuffer> tableBuffer;
    uint32_t sceneIndex = 0;
    uint32_t hitsIndex = 0;

    bool create(RenderDevice &device) {
        setBuilder.begin();
        sceneIndex = setBuilder.addAccelerationStructure(0);
        hitsIndex = setBuilder.addReadWriteTexture(1);
        setBuilder.end();
        set = setBuilder.create(&device);
        RenderPipelineLayoutBuilder layoutBuilder;
        layoutBuilder.begin();
        layoutBuilder.addDescriptorSet(setBuilder);
        layoutBuilder.end();
        layout = layoutBuilder.create(&device);
        shaders[0] = loadShader(device, "trace.rgen");
        shaders[1] = loadShader(device, "trace.rmiss");
        shaders[2] = loadShader(device, "trace.rchit");
        if (set == nullptr || layout == nullptr || !shaders[0] || !shaders[1] || !shaders[2]) return false;

        using Symbol = RenderRaytracingPipelineLibrarySymbolType;
        const RenderRaytracingPipelineLibrarySymbol symbols[] = {
            {"main", Symbol::RAYGEN, "RayGen"}, {"main", Symbol::MISS, "Miss"}, {"main", Symbol::CLOSEST_HIT, "ClosestHit"}};
        const RenderRaytracingPipelineLibrary libraries[] = {
            {shaders[0].get(), &symbols[0], 1}, {shaders[1].get(), &symbols[1], 1}, {shaders[2].get(), &symbols[2], 1}};
        const RenderRaytracingPipelineHitGroup hitGroup = {"HitGroup", "ClosestHit", nullptr, nullptr};
        RenderRaytracingPipelineDesc desc;
        desc.libraries = libraries;
        desc.librariesCount = 3;
        desc.hitGroups = &hitGroup;
        desc.hitGroupsCount = 1;
        desc.pipelineLayout = layout.get();
        desc.maxPayloadSize = 16;
        pipeline = device.createRaytracingPipeline(desc);
        if (pipeline == nullptr) return false;

        const uint32_t rayGen[] = {pipeline->getProgram("RayGen").programIndex};
        const uint32_t miss[] = {pipeline->getProgram("Miss").programIndex};
        const uint32_t hit[] = {pipeline->getProgram("HitGroup").programIndex};
        RenderShaderBindingGroups groups;
        groups.rayGen = {rayGen, 1};
        groups.miss = {miss, 1};
        groups.hitGroup = {hit, 1};
        device.setShaderBindingTableInfo(tableInfo, groups, pipeline.get(), nullptr, 0);
        if (tableInfo.tableBufferData.empty()) return false;
        tableBuffer = uploadBuffer(device, tableInfo.tableBufferData.data(), tableInfo.tableBufferData.size(), RenderBufferFlag::SHADER_BINDING_TABLE);
        return tableBuffer != nullptr;
    }

    // Records the trace of width x height rays into hits (in the general layout) over the scene.
    void record(RenderCommandList &commandList, const RenderAccelerationStructure *scene, const RenderTexture *hits, uint32_t width, uint32_t height) {
        set->setAccelerationStructure(sceneIndex, scene);
        set->setTexture(hitsIndex, hits, RenderTextureLayout::GENERAL);
        commandList.setPipeline(pipeline.get());
        commandList.setRaytracingPipelineLayout(layout.get());
        commandList.setRaytracingDescriptorSet(set.get(), 0);
        commandList.traceRays(width, height, 1, {tableBuffer.get(), 0}, tableInfo.groups);
    }
};

} // namespace Gleam::test
