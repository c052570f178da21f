// Builders that fix descriptor indices and set indices when a class is constructed: a class adds
// its ranges in a fixed order, keeps the first index each add returns, and later writes the
// descriptors of the created set at that index plus the element within the range.
#pragma once

#include <cassert>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "gleam_rhi.hpp"

namespace Gleam {

// Storage at stable addresses for the immutable-sampler arrays that ranges point at.
using RenderSamplerArrays = std::list<std::vector<const RenderSampler *>>;

struct RenderDescriptorSetBuilder {
    RenderSamplerArrays samplerArrays;
    std::vector<RenderDescriptorRange> descriptorRanges;
    RenderDescriptorSetDesc descriptorSetDesc;
    bool open = false;
    uint32_t descriptorCount = 0;

    RenderDescriptorSetBuilder() = default;
    // The description points into the builder, so a copy would point into the original.
    RenderDescriptorSetBuilder(const RenderDescriptorSetBuilder &) = delete;
    RenderDescriptorSetBuilder &operator=(const RenderDescriptorSetBuilder &) = delete;
    RenderDescriptorSetBuilder(RenderDescriptorSetBuilder &&) = default;
    RenderDescriptorSetBuilder &operator=(RenderDescriptorSetBuilder &&) = default;

    void begin() {
        samplerArrays.clear();
        descriptorRanges.clear();
        descriptorSetDesc = {};
        descriptorCount = 0;
        open = true;
    }

    // Returns the descriptor index of the range's first element.
    uint32_t addRange(const RenderDescriptorRange &range) {
        assert(open && "addRange outside begin and end");
        const uint32_t firstIndex = descriptorCount;
        descriptorRanges.push_back(range);
        descriptorSetDesc.descriptorRangesCount++;
        descriptorCount += range.count;
        return firstIndex;
    }

    uint32_t addRange(RenderDescriptorRangeType type, uint32_t binding, uint32_t count) {
        RenderDescriptorRange range;
        range.type = type;
        range.count = count;
        range.binding = binding;
        return addRange(range);
    }

    uint32_t addConstantBuffer(uint32_t binding, uint32_t count = 1) { return addRange(RenderDescriptorRangeType::CONSTANT_BUFFER, binding, count); }
    uint32_t addFormattedBuffer(uint32_t binding, uint32_t count = 1) { return addRange(RenderDescriptorRangeType::FORMATTED_BUFFER, binding, count); }
    uint32_t addReadWriteFormattedBuffer(uint32_t binding, uint32_t count = 1) {
        return addRange(RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER, binding, count);
    }
    uint32_t addTexture(uint32_t binding, uint32_t count = 1) { return addRange(RenderDescriptorRangeType::TEXTURE, binding, count); }
    uint32_t addReadWriteTexture(uint32_t binding, uint32_t count = 1) { return addRange(RenderDescriptorRangeType::READ_WRITE_TEXTURE, binding, count); }
    uint32_t addSampler(uint32_t binding, uint32_t count = 1) { return addRange(RenderDescriptorRangeType::SAMPLER, binding, count); }
    uint32_t addStructuredBuffer(uint32_t binding, uint32_t count = 1) { return addRange(RenderDescriptorRangeType::STRUCTURED_BUFFER, binding, count); }
    uint32_t addReadWriteStructuredBuffer(uint32_t binding, uint32_t count = 1) {
        return addRange(RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, binding, count);
    }
    uint32_t addByteAddressBuffer(uint32_t binding, uint32_t count = 1) { return addRange(RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER, binding, count); }
    uint32_t addReadWriteByteAddressBuffer(uint32_t binding, uint32_t count = 1) {
        return addRange(RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER, binding, count);
    }
    uint32_t addAccelerationStructure(uint32_t binding, uint32_t count = 1) {
        return addRange(RenderDescriptorRangeType::ACCELERATION_STRUCTURE, binding, count);
    }

    // A sampler range of one sampler that is baked into the layout.
    uint32_t addImmutableSampler(uint32_t binding, const RenderSampler *sampler) {
        const std::vector<const RenderSampler *> &array = samplerArrays.emplace_back(1, sampler);
        RenderDescriptorRange range;
        range.type = RenderDescriptorRangeType::SAMPLER;
        range.count = 1;
        range.binding = binding;
        range.immutableSampler = array.data();
        return addRange(range);
    }

    void end(bool lastRangeIsBoundless = false, uint32_t boundlessRangeSize = 0) {
        assert(open && "end without begin");
        descriptorSetDesc.lastRangeIsBoundless = lastRangeIsBoundless;
        descriptorSetDesc.boundlessRangeSize = boundlessRangeSize;
        descriptorSetDesc.descriptorRanges = descriptorRanges.data();
        open = false;
    }

    std::unique_ptr<RenderDescriptorSet> create(RenderDevice *device) const {
        assert(!open && "create before end");
        return device->createDescriptorSet(descriptorSetDesc);
    }
};

// The base of the renderer's descriptor-set classes: derived classes add their ranges to the
// builder at construction and keep the first indices.
struct RenderDescriptorSetBase {
    RenderDescriptorSetBuilder builder;
    // Declared after the builder so that it is released first.
    std::unique_ptr<RenderDescriptorSet> descriptorSet;

    virtual ~RenderDescriptorSetBase() = default;
    RenderDescriptorSet *get() const { return descriptorSet.get(); }
};

// Gathers push-constant ranges and copies of descriptor-set descriptions (their ranges and
// immutable-sampler arrays included), so the objects they came from may be gone before create.
struct RenderPipelineLayoutBuilder {
    std::vector<RenderPushConstantRange> pushConstantRanges;
    RenderSamplerArrays samplerArrays;
    std::vector<RenderDescriptorRange> descriptorRanges;
    std::vector<RenderDescriptorSetDesc> descriptorSetDescs;
    std::vector<uint32_t> firstRangeOfSet;
    uint32_t descriptorSetCount = 0;
    RenderPipelineLayoutDesc layoutDesc;

    RenderPipelineLayoutBuilder() = default;
    RenderPipelineLayoutBuilder(const RenderPipelineLayoutBuilder &) = delete;
    RenderPipelineLayoutBuilder &operator=(const RenderPipelineLayoutBuilder &) = delete;
    RenderPipelineLayoutBuilder(RenderPipelineLayoutBuilder &&) = default;
    RenderPipelineLayoutBuilder &operator=(RenderPipelineLayoutBuilder &&) = default;

    void begin() {
        pushConstantRanges.clear();
        samplerArrays.clear();
        descriptorRanges.clear();
        descriptorSetDescs.clear();
        firstRangeOfSet.clear();
        descriptorSetCount = 0;
        layoutDesc = {};
    }

    void addPushConstant(uint32_t binding, uint32_t set, uint32_t size, RenderShaderStageFlags stageFlags, uint32_t offset = 0) {
        pushConstantRanges.push_back({binding, set, offset, size, stageFlags});
    }

    // Returns the set index.
    uint32_t addDescriptorSet(const RenderDescriptorSetDesc &desc) {
        assert((desc.descriptorRangesCount == 0 || desc.descriptorRanges != nullptr) && "descriptor set added before its end");
        firstRangeOfSet.push_back(static_cast<uint32_t>(descriptorRanges.size()));
        descriptorSetDescs.push_back(desc);
        for (uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
            RenderDescriptorRange range = desc.descriptorRanges[i];
            if (range.immutableSampler != nullptr) {
                range.immutableSampler = samplerArrays.emplace_back(range.immutableSampler, range.immutableSampler + range.count).data();
            }
            descriptorRanges.push_back(range);
        }
        return descriptorSetCount++;
    }

    uint32_t addDescriptorSet(const RenderDescriptorSetBuilder &builder) { return addDescriptorSet(builder.descriptorSetDesc); }

    uint32_t addDescriptorSet(const RenderDescriptorSetBase &set) { return addDescriptorSet(set.builder); }

    void end() {
        layoutDesc.pushConstantRanges = pushConstantRanges.empty() ? nullptr : pushConstantRanges.data();
        layoutDesc.pushConstantRangesCount = static_cast<uint32_t>(pushConstantRanges.size());
        for (uint32_t i = 0; i < descriptorSetCount; i++) {
            RenderDescriptorSetDesc &desc = descriptorSetDescs[i];
            desc.descriptorRanges = desc.descriptorRangesCount > 0 ? descriptorRanges.data() + firstRangeOfSet[i] : nullptr;
        }
        layoutDesc.descriptorSetDescs = descriptorSetDescs.empty() ? nullptr : descriptorSetDescs.data();
        layoutDesc.descriptorSetDescsCount = descriptorSetCount;
    }

    std::unique_ptr<RenderPipelineLayout> create(RenderDevice *device) const { return device->createPipelineLayout(layoutDesc); }
};

} // namespace Gleam
