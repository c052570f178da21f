// Descriptions, enums and value records that the render hardware interface's operations take.
// Pointers inside the records are borrowed: the caller keeps what they point to alive for the
// call, and for the life of the created object where a back-end keeps the pointer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gleam_rhi_format.hpp"

namespace Gleam {

class RenderAccelerationStructure;
class RenderBuffer;
class RenderBufferFormattedView;
class RenderCommandList;
class RenderDescriptorSet;
class RenderPipeline;
class RenderPipelineLayout;
class RenderSampler;
class RenderShader;
class RenderTexture;
class RenderTextureView;

// Enums

enum class RenderHeapType : uint32_t {
    UNKNOWN,
    DEFAULT,  // GPU-only memory
    UPLOAD,   // written by the CPU, sequentially
    READBACK, // read by the CPU, randomly
};

enum class RenderTextureDimension : uint32_t { UNKNOWN, TEXTURE_1D, TEXTURE_2D, TEXTURE_3D };

enum class RenderTextureArrangement : uint32_t {
    UNKNOWN,   // the driver's optimal tiling
    ROW_MAJOR, // linear tiling
};

enum class RenderCommandListType : uint32_t {
    UNKNOWN,
    DIRECT, // graphics, compute and copy
    COMPUTE,
    COPY,
};

// Value 1 is reserved for an API without a back-end here.
enum class RenderShaderFormat : uint32_t { UNKNOWN = 0, SPIRV = 2, METAL = 3 };

enum class RenderDescriptorRangeType : uint32_t {
    UNKNOWN,
    CONSTANT_BUFFER,
    FORMATTED_BUFFER,
    READ_WRITE_FORMATTED_BUFFER,
    TEXTURE,
    READ_WRITE_TEXTURE,
    SAMPLER,
    STRUCTURED_BUFFER,
    READ_WRITE_STRUCTURED_BUFFER,
    BYTE_ADDRESS_BUFFER,
    READ_WRITE_BYTE_ADDRESS_BUFFER,
    ACCELERATION_STRUCTURE,
};

enum class RenderTextureLayout : uint32_t {
    UNKNOWN,
    GENERAL,
    SHADER_READ,
    COLOR_WRITE,
    DEPTH_WRITE,
    DEPTH_READ,
    COPY_SOURCE,
    COPY_DEST,
    RESOLVE_SOURCE,
    RESOLVE_DEST,
    PRESENT,
};

enum class RenderFilter : uint32_t { UNKNOWN, NEAREST, LINEAR };

enum class RenderMipmapMode : uint32_t { UNKNOWN, NEAREST, LINEAR };

enum class RenderTextureAddressMode : uint32_t { UNKNOWN, WRAP, MIRROR, CLAMP, BORDER, MIRROR_ONCE };

enum class RenderComparisonFunction : uint32_t { UNKNOWN, NEVER, LESS, EQUAL, LESS_EQUAL, GREATER, NOT_EQUAL, GREATER_EQUAL, ALWAYS };

enum class RenderBorderColor : uint32_t { UNKNOWN, TRANSPARENT_BLACK, OPAQUE_BLACK, OPAQUE_WHITE };

enum class RenderPrimitiveTopology : uint32_t { UNKNOWN, POINT_LIST, LINE_LIST, TRIANGLE_LIST, TRIANGLE_STRIP, TRIANGLE_FAN };

// Front faces are clockwise.
enum class RenderCullMode : uint32_t { UNKNOWN, NONE, FRONT, BACK };

enum class RenderBlend : uint32_t {
    UNKNOWN,
    ZERO,
    ONE,
    SRC_COLOR,
    INV_SRC_COLOR,
    SRC_ALPHA,
    INV_SRC_ALPHA,
    DEST_ALPHA,
    INV_DEST_ALPHA,
    DEST_COLOR,
    INV_DEST_COLOR,
    SRC_ALPHA_SAT,
    BLEND_FACTOR,
    INV_BLEND_FACTOR,
    SRC1_COLOR,
    INV_SRC1_COLOR,
    SRC1_ALPHA,
    INV_SRC1_ALPHA,
};

enum class RenderBlendOperation : uint32_t { UNKNOWN, ADD, SUBTRACT, REV_SUBTRACT, MIN, MAX };

enum class RenderLogicOperation : uint32_t {
    UNKNOWN,
    CLEAR,
    SET,
    COPY,
    COPY_INVERTED,
    NOOP,
    INVERT,
    AND,
    NAND,
    OR,
    NOR,
    XOR,
    EQUIV,
    AND_REVERSE,
    AND_INVERTED,
    OR_REVERSE,
    OR_INVERTED,
};

enum class RenderInputSlotClassification : uint32_t { UNKNOWN, PER_VERTEX_DATA, PER_INSTANCE_DATA };

enum class RenderSwizzle : uint8_t { IDENTITY, ZERO, ONE, R, G, B, A };

enum class RenderTextureCopyType : uint32_t {
    UNKNOWN,
    SUBRESOURCE,      // a mip level of a texture
    PLACED_FOOTPRINT, // a texture's layout in a buffer
};

enum class RenderAccelerationStructureType : uint32_t { UNKNOWN, TOP_LEVEL, BOTTOM_LEVEL };

enum class RenderBufferAccess : uint32_t { UNKNOWN, READ, WRITE };

// Bit sets

using RenderBarrierStages = uint32_t;
namespace RenderBarrierStage {
enum : uint32_t { NONE = 0x0, GRAPHICS = 0x1, COMPUTE = 0x2, COPY = 0x4, ALL = GRAPHICS | COMPUTE | COPY };
}

using RenderColorWriteEnables = uint8_t;
namespace RenderColorWriteEnable {
enum : uint8_t { RED = 0x1, GREEN = 0x2, BLUE = 0x4, ALPHA = 0x8, ALL = RED | GREEN | BLUE | ALPHA };
}

using RenderShaderStageFlags = uint32_t;
namespace RenderShaderStageFlag {
enum : uint32_t {
    NONE = 0x0,
    VERTEX = 0x1,
    GEOMETRY = 0x2,
    PIXEL = 0x4,
    COMPUTE = 0x8,
    RAYGEN = 0x10,
    ANY_HIT = 0x20,
    CLOSEST_HIT = 0x40,
    MISS = 0x80,
    // A stage Vulkan does not have; the Vulkan back-end drops it.
    RESERVED = 0x100,
    CALLABLE = 0x200,
};
}

using RenderTextureFlags = uint32_t;
namespace RenderTextureFlag {
enum : uint32_t {
    NONE = 0x0,
    RENDER_TARGET = 0x1,
    DEPTH_TARGET = 0x2,
    STORAGE = 0x4,          // shader-writable image on Vulkan
    UNORDERED_ACCESS = 0x8, // shader-writable texture on Metal
};
}

using RenderBufferFlags = uint32_t;
namespace RenderBufferFlag {
enum : uint32_t {
    NONE = 0x0,
    VERTEX = 0x1,
    INDEX = 0x2,
    STORAGE = 0x4,
    CONSTANT = 0x8,
    FORMATTED = 0x10, // texel views; writable ones too with STORAGE
    ACCELERATION_STRUCTURE = 0x20,
    ACCELERATION_STRUCTURE_INPUT = 0x40,
    UNORDERED_ACCESS = 0x80,
    SHADER_BINDING_TABLE = 0x100,
    UNORDERED_ACCESS_FORMATTED = 0x200,
};
}

// The sample counts themselves are the bits.
using RenderSampleCounts = uint32_t;
namespace RenderSampleCount {
enum : uint32_t { COUNT_1 = 0x1, COUNT_2 = 0x2, COUNT_4 = 0x4, COUNT_8 = 0x8, COUNT_16 = 0x10, COUNT_32 = 0x20, COUNT_64 = 0x40 };
}

// Small value records

// Byte offsets of [begin, end).
struct RenderRange {
    uint64_t begin = 0;
    uint64_t end = 0;
};

struct RenderRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct RenderBox {
    int32_t left = 0;
    int32_t top = 0;
    int32_t front = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t back = 0;
};

struct RenderViewport {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float minDepth = 0.0f;
    float maxDepth = 1.0f;
};

struct RenderColor {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
};

// The window a swap chain presents to. Each platform defines it with its window-system handles
// (on Linux gleam_render_window.hpp, which the Vulkan back-end and the window helper share).
struct RenderWindow;

struct RenderBufferReference {
    const RenderBuffer *ref = nullptr;
    uint64_t offset = 0;
};

// The view starts at structureByteStride * firstElement.
struct RenderBufferStructuredView {
    uint32_t structureByteStride = 0;
    uint32_t firstElement = 0;
};

struct RenderComponentMapping {
    RenderSwizzle r = RenderSwizzle::IDENTITY;
    RenderSwizzle g = RenderSwizzle::IDENTITY;
    RenderSwizzle b = RenderSwizzle::IDENTITY;
    RenderSwizzle a = RenderSwizzle::IDENTITY;
};

struct RenderSpecConstant {
    uint32_t index = 0;
    uint32_t value = 0;
};

// A programmable sample position in sixteenths of a pixel, -8 to 7 from the pixel centre.
struct RenderMultisamplingLocation {
    int8_t x = 0;
    int8_t y = 0;
};

struct RenderMultisampling {
    uint32_t sampleCount = 1;
    RenderMultisamplingLocation sampleLocations[16] = {};
    bool sampleLocationsEnabled = false;
};

// What a texture is usually cleared to. A hint; the back-ends do not read it.
struct RenderClearValue {
    RenderFormat format = RenderFormat::UNKNOWN;
    union {
        RenderColor color;
        struct {
            float depth;
            uint8_t stencil;
        } depthStencil;
    };

    RenderClearValue() : color() {}
};

// Resource descriptions

struct RenderBufferDesc {
    uint64_t size = 0;
    RenderHeapType heapType = RenderHeapType::UNKNOWN;
    RenderBufferFlags flags = RenderBufferFlag::NONE;
    // The buffer gets a memory allocation of its own.
    bool committed = false;
};

// Array size is always 1.
struct RenderTextureDesc {
    RenderTextureDimension dimension = RenderTextureDimension::UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t depth = 1;
    uint16_t mipLevels = 1;
    RenderMultisampling multisampling;
    RenderFormat format = RenderFormat::UNKNOWN;
    RenderTextureArrangement textureArrangement = RenderTextureArrangement::UNKNOWN;
    const RenderClearValue *optimizedClearValue = nullptr;
    RenderTextureFlags flags = RenderTextureFlag::NONE;
    bool committed = false;
};

struct RenderTextureViewDesc {
    RenderFormat format = RenderFormat::UNKNOWN;
    RenderTextureDimension dimension = RenderTextureDimension::UNKNOWN;
    uint32_t mipLevels = 1;
    uint32_t mipSlice = 0;
    RenderComponentMapping componentMapping;
};

struct RenderSamplerDesc {
    RenderFilter minFilter = RenderFilter::LINEAR;
    RenderFilter magFilter = RenderFilter::LINEAR;
    RenderMipmapMode mipmapMode = RenderMipmapMode::LINEAR;
    RenderTextureAddressMode addressU = RenderTextureAddressMode::WRAP;
    RenderTextureAddressMode addressV = RenderTextureAddressMode::WRAP;
    RenderTextureAddressMode addressW = RenderTextureAddressMode::WRAP;
    float mipLODBias = 0.0f;
    uint32_t maxAnisotropy = 16;
    bool anisotropyEnabled = false;
    RenderComparisonFunction comparisonFunc = RenderComparisonFunction::LESS_EQUAL;
    bool comparisonEnabled = false;
    RenderBorderColor borderColor = RenderBorderColor::OPAQUE_BLACK;
    float minLOD = 0.0f;
    float maxLOD = 3.402823466e+38f;
};

struct RenderPoolDesc {
    RenderHeapType heapType = RenderHeapType::UNKNOWN;
    uint32_t minBlockCount = 0;
    uint32_t maxBlockCount = 0;
    bool useLinearAlgorithm = false;
};

struct RenderAccelerationStructureDesc {
    RenderAccelerationStructureType type = RenderAccelerationStructureType::UNKNOWN;
    RenderBufferReference buffer;
    uint64_t size = 0;
};

// Pipeline and binding descriptions

struct RenderDescriptorRange {
    RenderDescriptorRangeType type = RenderDescriptorRangeType::UNKNOWN;
    uint32_t count = 0;
    uint32_t binding = 0;
    // count immutable samplers, or null; only sampler ranges have them.
    const RenderSampler *const *immutableSampler = nullptr;
};

struct RenderDescriptorSetDesc {
    const RenderDescriptorRange *descriptorRanges = nullptr;
    uint32_t descriptorRangesCount = 0;
    bool lastRangeIsBoundless = false;
    // Descriptors allocated for the boundless last range; values below 1 count as 1.
    uint32_t boundlessRangeSize = 0;
};

struct RenderPushConstantRange {
    uint32_t binding = 0;
    uint32_t set = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    RenderShaderStageFlags stageFlags = RenderShaderStageFlag::NONE;
};

// The set index of a descriptor set is its index in the array.
struct RenderPipelineLayoutDesc {
    const RenderPushConstantRange *pushConstantRanges = nullptr;
    uint32_t pushConstantRangesCount = 0;
    const RenderDescriptorSetDesc *descriptorSetDescs = nullptr;
    uint32_t descriptorSetDescsCount = 0;
    // Filled by the renderer for back-ends that need them; neither back-end reads them.
    bool allowInputLayout = false;
    bool isLocal = false;
    uint32_t layoutFlags = 0;
};

struct RenderComputePipelineDesc {
    const RenderPipelineLayout *pipelineLayout = nullptr;
    const RenderShader *computeShader = nullptr;
    const RenderSpecConstant *specConstants = nullptr;
    uint32_t specConstantsCount = 0;
    // Used by back-ends that dispatch threads rather than groups.
    uint32_t threadGroupSizeX = 1;
    uint32_t threadGroupSizeY = 1;
    uint32_t threadGroupSizeZ = 1;
};

struct RenderBlendDesc {
    bool blendEnabled = false;
    RenderBlend srcBlend = RenderBlend::ONE;
    RenderBlend dstBlend = RenderBlend::ZERO;
    RenderBlendOperation blendOp = RenderBlendOperation::ADD;
    RenderBlend srcBlendAlpha = RenderBlend::ONE;
    RenderBlend dstBlendAlpha = RenderBlend::ZERO;
    RenderBlendOperation blendOpAlpha = RenderBlendOperation::ADD;
    RenderColorWriteEnables renderTargetWriteMask = RenderColorWriteEnable::ALL;
};

struct RenderInputSlot {
    uint32_t index = 0;
    uint32_t stride = 0;
    RenderInputSlotClassification classification = RenderInputSlotClassification::PER_VERTEX_DATA;
};

struct RenderInputElement {
    const char *semanticName = nullptr;
    uint32_t semanticIndex = 0;
    uint32_t location = 0;
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t slotIndex = 0;
    uint32_t alignedByteOffset = 0;
};

struct RenderGraphicsPipelineDesc {
    static constexpr uint32_t MaxRenderTargets = 8;

    const RenderPipelineLayout *pipelineLayout = nullptr;
    const RenderShader *vertexShader = nullptr;
    const RenderShader *geometryShader = nullptr;
    const RenderShader *pixelShader = nullptr;
    RenderComparisonFunction depthFunction = RenderComparisonFunction::LESS;
    RenderMultisampling multisampling;
    RenderPrimitiveTopology primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    RenderCullMode cullMode = RenderCullMode::NONE;
    RenderFormat renderTargetFormat[MaxRenderTargets] = {};
    RenderBlendDesc renderTargetBlend[MaxRenderTargets] = {};
    // Also the number of viewports and scissors.
    uint32_t renderTargetCount = 0;
    RenderLogicOperation logicOp = RenderLogicOperation::NOOP;
    // UNKNOWN: no depth target.
    RenderFormat depthTargetFormat = RenderFormat::UNKNOWN;
    const RenderInputSlot *inputSlots = nullptr;
    uint32_t inputSlotsCount = 0;
    const RenderInputElement *inputElements = nullptr;
    uint32_t inputElementsCount = 0;
    const RenderSpecConstant *specConstants = nullptr;
    uint32_t specConstantsCount = 0;
    bool depthClipEnabled = false;
    bool depthEnabled = false;
    bool depthWriteEnabled = false;
    bool logicOpEnabled = false;
    bool alphaToCoverageEnabled = false;
};

struct RenderFramebufferDesc {
    const RenderTexture **colorAttachments = nullptr;
    uint32_t colorAttachmentsCount = 0;
    const RenderTexture *depthAttachment = nullptr;
    bool depthAttachmentReadOnly = false;
};

// Ray tracing. The renderer does not use it; the records keep the interface complete.

enum class RenderRaytracingPipelineLibrarySymbolType : uint32_t { UNKNOWN, RAYGEN, MISS, CLOSEST_HIT, ANY_HIT, INTERSECTION, CALLABLE };

// One program a shader library exports, under the name the pipeline knows it by.
struct RenderRaytracingPipelineLibrarySymbol {
    const char *importName = nullptr;
    RenderRaytracingPipelineLibrarySymbolType type = RenderRaytracingPipelineLibrarySymbolType::UNKNOWN;
    const char *exportName = nullptr;
    const RenderSpecConstant *specConstants = nullptr;
    uint32_t specConstantsCount = 0;
};

struct RenderRaytracingPipelineLibrary {
    const RenderShader *shader = nullptr;
    const RenderRaytracingPipelineLibrarySymbol *symbols = nullptr;
    uint32_t symbolsCount = 0;
};

struct RenderRaytracingPipelineHitGroup {
    const char *hitGroupName = nullptr;
    const char *closestHitName = nullptr;
    const char *anyHitName = nullptr;
    const char *intersectionName = nullptr;
};

struct RenderRaytracingPipelineDesc {
    const RenderRaytracingPipelineLibrary *libraries = nullptr;
    uint32_t librariesCount = 0;
    const RenderRaytracingPipelineHitGroup *hitGroups = nullptr;
    uint32_t hitGroupsCount = 0;
    const RenderPipelineLayout *pipelineLayout = nullptr;
    uint32_t maxPayloadSize = 0;
    uint32_t maxAttributeSize = 2 * sizeof(float);
    uint32_t maxRecursionDepth = 1;
};

struct RenderPipelineProgram {
    uint32_t programIndex = 0;
};

struct RenderBottomLevelASMesh {
    const RenderBuffer *indexBuffer = nullptr;
    uint64_t indexOffset = 0;
    const RenderBuffer *vertexBuffer = nullptr;
    uint64_t vertexOffset = 0;
    RenderFormat indexFormat = RenderFormat::UNKNOWN;
    RenderFormat vertexFormat = RenderFormat::UNKNOWN;
    uint32_t indexCount = 0;
    uint32_t vertexCount = 0;
    uint32_t vertexStride = 0;
    bool isOpaque = false;
};

struct RenderBottomLevelASBuildInfo {
    uint32_t meshCount = 0;
    uint32_t primitiveCount = 0;
    bool preferFastBuild = false;
    bool preferFastTrace = false;
    uint64_t scratchSize = 0;
    uint64_t accelerationStructureSize = 0;
    // The back-end's geometry records, one per mesh.
    std::vector<uint8_t> buildData;
};

struct RenderTopLevelASInstance {
    const RenderBuffer *bottomLevelAS = nullptr;
    uint64_t bottomLevelASOffset = 0;
    uint32_t instanceID = 0;  // 24 bits
    uint8_t instanceMask = 0;
    uint32_t instanceContributionToHitGroupIndex = 0;  // 24 bits
    uint8_t flags = 0;
    float transform[3][4] = {};
};

struct RenderTopLevelASBuildInfo {
    // The back-end's instance records.
    std::vector<uint8_t> instancesBufferData;
    uint32_t instanceCount = 0;
    bool preferFastBuild = false;
    bool preferFastTrace = false;
    uint64_t scratchSize = 0;
    uint64_t accelerationStructureSize = 0;
};

struct RenderShaderBindingGroup {
    const uint32_t *pipelinePrograms = nullptr;
    uint32_t pipelineProgramsCount = 0;
};

struct RenderShaderBindingGroups {
    RenderShaderBindingGroup rayGen;
    RenderShaderBindingGroup miss;
    RenderShaderBindingGroup hitGroup;
    RenderShaderBindingGroup callable;
};

struct RenderShaderBindingGroupInfo {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t stride = 0;
    uint32_t startIndex = 0;
};

struct RenderShaderBindingGroupsInfo {
    RenderShaderBindingGroupInfo rayGen;
    RenderShaderBindingGroupInfo miss;
    RenderShaderBindingGroupInfo hitGroup;
    RenderShaderBindingGroupInfo callable;
};

struct RenderShaderBindingTableInfo {
    std::vector<uint8_t> tableBufferData;
    RenderShaderBindingGroupsInfo groups;
};

// Command records

struct RenderBufferBarrier {
    const RenderBuffer *buffer = nullptr;
    RenderBufferAccess accessBits = RenderBufferAccess::UNKNOWN;
};

struct RenderTextureBarrier {
    const RenderTexture *texture = nullptr;
    RenderTextureLayout layout = RenderTextureLayout::UNKNOWN;
};

struct RenderIndexBufferView {
    RenderBufferReference buffer;
    uint32_t size = 0;
    // R16_UINT, R32_UINT or R8_UINT.
    RenderFormat format = RenderFormat::UNKNOWN;
};

struct RenderVertexBufferView {
    RenderBufferReference buffer;
    uint32_t size = 0;
};

struct RenderTextureCopyLocation {
    const RenderTexture *texture = nullptr;
    const RenderBuffer *buffer = nullptr;
    RenderTextureCopyType type = RenderTextureCopyType::UNKNOWN;

    union {
        struct {
            uint32_t index;
        } subresource;

        struct {
            RenderFormat format;
            uint32_t width;
            uint32_t height;
            uint32_t depth;
            uint32_t rowWidth;
            uint64_t offset;
        } placedFootprint;
    };

    RenderTextureCopyLocation() : placedFootprint{} {}

    static RenderTextureCopyLocation Subresource(const RenderTexture *texture, uint32_t index = 0) {
        RenderTextureCopyLocation location;
        location.texture = texture;
        location.type = RenderTextureCopyType::SUBRESOURCE;
        location.subresource.index = index;
        return location;
    }

    static RenderTextureCopyLocation PlacedFootprint(const RenderBuffer *buffer, RenderFormat format, uint32_t width, uint32_t height, uint32_t depth,
                                                     uint32_t rowWidth, uint64_t offset = 0) {
        RenderTextureCopyLocation location;
        location.buffer = buffer;
        location.type = RenderTextureCopyType::PLACED_FOOTPRINT;
        location.placedFootprint = {format, width, height, depth, rowWidth, offset};
        return location;
    }
};

// Capability and description records

struct RenderInterfaceCapabilities {
    // The shader binaries the devices accept.
    RenderShaderFormat shaderFormat = RenderShaderFormat::UNKNOWN;
};

struct RenderDeviceCapabilities {
    bool raytracing = false;
    bool raytracingStateUpdate = false;
    bool sampleLocations = false;
    bool descriptorIndexing = false;
    bool scalarBlockLayout = false;
    // The swap chain can wait for a present to reach the screen.
    bool presentWait = false;
    // The display's refresh period can be queried.
    bool displayTiming = false;
    uint64_t maxTextureSize = 0;
    // The largest viewport, and the range its edges must stay in (all 0 when not known).
    float maxViewportWidth = 0.0f;
    float maxViewportHeight = 0.0f;
    float viewportBoundsMin = 0.0f;
    float viewportBoundsMax = 0.0f;
    // The device has more than 512 MiB of dedicated or working-set memory.
    bool preferHDR = false;
};

struct RenderDeviceDescription {
    std::string name = "Unknown";
    // PCI vendor id.
    uint32_t vendorId = 0;
    uint64_t driverVersion = 0;
    uint64_t dedicatedVideoMemory = 0;
};

} // namespace Gleam
