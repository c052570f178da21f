// One recorded piece of a game frame: everything the display lists produced between two full
// syncs, and the ring of four workloads that carries them to the render thread.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "gleam_buffer_pair.hpp"
#include "gleam_command_warning.hpp"
#include "gleam_debugger_records.hpp"
#include "gleam_framebuffer_changes.hpp"
#include "gleam_framebuffer_pair.hpp"
#include "gleam_framebuffer_storage.hpp"
#include "gleam_interop.hpp"
#include "gleam_rdp_tmem.hpp"
#include "gleam_vector_math.hpp"

namespace Gleam {

// A matrix group of the extended display-list commands; the settings are kept as given.
struct TransformGroup {
    uint32_t matrixId = 0xFFFFFFFF;
    uint8_t decompose = 1;
    uint8_t positionInterpolation = 2;
    uint8_t rotationInterpolation = 2;
    uint8_t scaleInterpolation = 2;
    uint8_t skewInterpolation = 2;
    uint8_t perspectiveInterpolation = 2;
    uint8_t vertexInterpolation = 0;
    uint8_t tileInterpolation = 2;
    uint8_t ordering = 1;
    uint8_t editable = 0;
    uint8_t padding[2] = {};
};

static_assert(sizeof(TransformGroup) == 16);

// One tile of a recorded call.
struct DrawCallTile {
    LoadTile loadTile;
    // The TMEM hash of the tile, later the uploaded texture's hash, or the tile copy's id.
    uint64_t tmemHash = 0;
    uint16_t sampleWidth = 0;
    uint16_t sampleHeight = 0;
    // Texels per TMEM line.
    uint16_t lineWidth = 0;
    // Other-mode H AND 0xC000.
    uint32_t tlut = 0;
    // Integer texel coordinates the call samples; null at creation.
    FixedRect sampledRect;
    uint8_t readsFramebufferRAM = 0;
    bool tileCopyUsed = false;
    uint16_t copyWidth = 0;
    uint16_t copyHeight = 0;
    bool reinterpret = false;
    uint8_t copySiz = 0;
    uint8_t copyFmt = 0;
    bool tmemOverflow = false;
    bool valid = false;
};

// The calls that one S2DEX object command drew.
struct SpriteCommand {
    uint32_t firstPair = 0;
    uint32_t firstProjection = 0;
    uint32_t firstCall = 0;
    uint32_t callCount = 0;
    uint64_t command = 0;
};

struct DrawData {
    std::vector<int16_t> positions;
    std::vector<int16_t> positionDeltas;
    std::vector<float> texcoords;
    std::vector<uint8_t> colorNormals;
    std::vector<uint16_t> viewProjIndices;
    std::vector<uint16_t> worldIndices;
    std::vector<uint16_t> fogIndices;
    std::vector<uint16_t> lightIndices;
    std::vector<uint8_t> lightCounts;
    std::vector<uint16_t> lookAtIndices;
    std::vector<uint32_t> faceIndices;
    std::vector<uint32_t> modifyPositions;
    std::vector<float4> transformedPositions;
    std::vector<float4> screenPositions;
    std::vector<interop::RDPParams> rdpParams;
    std::vector<interop::ExtraParams> extraParams;
    std::vector<interop::RenderParams> renderParams;
    std::vector<float4x4> viewTransforms;
    std::vector<float4x4> projTransforms;
    std::vector<float4x4> viewProjTransforms;
    std::vector<float4x4> viewTransformsInterpolated;
    std::vector<float4x4> projTransformsInterpolated;
    std::vector<float4x4> viewProjTransformsInterpolated;
    std::vector<float4x4> prevViewTransformsInterpolated;
    std::vector<float4x4> prevProjTransformsInterpolated;
    std::vector<float4x4> prevViewProjTransformsInterpolated;
    std::vector<float4x4> worldTransforms;
    std::vector<float4x4> prevWorldTransformsInterpolated;
    std::vector<float4x4> normalTransforms;
    std::vector<float4x4> worldTransformsInterpolated;
    std::vector<interop::RDPTile> rdpTiles;
    std::vector<interop::RDPTile> rdpTilesInterpolated;
    std::vector<interop::GPUTile> gpuTiles;
    std::vector<DrawCallTile> callTiles;
    std::vector<interop::RSPViewport> rspViewports;
    std::vector<uint16_t> viewportOrigins;
    std::vector<interop::RSPFog> rspFogs;
    std::vector<interop::RSPLight> rspLights;
    std::vector<interop::RSPLookAt> rspLookAts;
    std::vector<LoadOperation> loadOperations;
    // Screen-space triangles of RDP rectangles and raw triangles: 4, 2 and 4 floats per vertex.
    std::vector<float> triPositions;
    std::vector<float> triTexcoords;
    std::vector<float> triColors;
    std::vector<TransformGroup> transformGroups;
    std::vector<uint32_t> worldTransformGroupIndices;
    std::vector<uint32_t> viewProjTransformGroupIndices;
    std::vector<uint32_t> worldTransformSegmentedAddresses;
    std::vector<uint32_t> worldTransformPhysicalAddresses;
    std::vector<uint32_t> worldTransformVertexStarts;
    // Guest matrix address to transform index, equal keys in insertion order.
    std::multimap<uint32_t, uint32_t> transformAddressMap;
};

// The device copies of the arrays that shaders read, one buffer pair each. Most are filled by
// the workload's own upload of its draw data; the others by the interpolation processors, frame
// matching (the vertex deltas) and the render thread (GPU tiles, extra parameters).
struct DrawBuffers {
    enum Index : uint32_t {
        PositionsBuffer,
        PositionDeltasBuffer,
        TexcoordsBuffer,
        ColorNormalsBuffer,
        ViewProjIndicesBuffer,
        WorldIndicesBuffer,
        FogIndicesBuffer,
        LightIndicesBuffer,
        LightCountsBuffer,
        LookAtIndicesBuffer,
        FaceIndicesBuffer,
        ModifyPositionsBuffer,
        RDPParamsBuffer,
        // Neither filled nor bound.
        UnusedBuffer,
        ExtraParamsBuffer,
        RenderParamsBuffer,
        // The recorded tiles, overwritten by the interpolated ones while interpolating.
        RDPTilesBuffer,
        GPUTilesBuffer,
        RSPViewportsBuffer,
        RSPFogsBuffer,
        RSPLightsBuffer,
        RSPLookAtsBuffer,
        WorldTransformsBuffer,
        ViewProjTransformsBuffer,
        PrevWorldTransformsBuffer,
        NormalTransformsBuffer,
        TriPositionsBuffer,
        TriTexcoordsBuffer,
        TriColorsBuffer,
        BufferCount,
    };

    std::array<BufferPair, BufferCount> pairs;

    BufferPair &operator[](Index index) { return pairs[index]; }
    const BufferPair &operator[](Index index) const { return pairs[index]; }
};

// What the vertex compute passes write, per vertex unless noted.
struct OutputBuffers {
    enum Index : uint32_t {
        // 16 bytes per vertex.
        ScreenPositionsBuffer,
        // 8 bytes per vertex.
        TexcoordsBuffer,
        ColorsBuffer,
        WorldPositionsBuffer,
        WorldNormalsBuffer,
        WorldVelocitiesBuffer,
        // 4 bytes per face index of the vertex-test-Z pass.
        TestZIndicesBuffer,
        BufferCount,
    };

    std::array<ComputedBuffer, BufferCount> buffers;

    ComputedBuffer &operator[](Index index) { return buffers[index]; }
    const ComputedBuffer &operator[](Index index) const { return buffers[index]; }
};

struct Workload {
    // The indices of the arrays with an upload range.
    enum DrawDataRange : uint32_t {
        RangePositions,
        RangePositionDeltas,
        RangeTexcoords,
        RangeColorNormals,
        RangeViewProjIndices,
        RangeWorldIndices,
        RangeFogIndices,
        RangeLightIndices,
        RangeLightCounts,
        RangeLookAtIndices,
        RangeFaceIndices,
        RangeModifyPositions,
        RangeRDPParams,
        RangeExtraParams,
        RangeRenderParams,
        RangeViewProjTransforms,
        RangeWorldTransforms,
        RangeRDPTiles,
        RangeGPUTiles,
        RangeCallTiles,
        RangeRSPViewports,
        RangeRSPFogs,
        RangeRSPLights,
        RangeRSPLookAts,
        RangeLoadOperations,
        RangeTriPositions,
        RangeTriTexcoords,
        RangeTriColors,
        RangeCount,
    };

    using Range = std::pair<uint64_t, uint64_t>;

    uint64_t sequence = 0;
    DrawData drawData;
    std::array<Range, RangeCount> drawDataRanges = {};
    // Created and grown by uploadDrawData and updateOutputBuffers of the frame pipeline; reset
    // keeps them.
    DrawBuffers drawBuffers;
    OutputBuffers outputBuffers;
    // Never shrunk; the live length is fbPairCount.
    std::vector<FramebufferPair> fbPairs;
    std::vector<CommandWarning> commandWarnings;
    std::vector<SpriteCommand> s2dCommands;
    std::vector<interop::PointLight> pointLights;
    uint32_t fbPairCount = 0;
    // Pairs closed by the recorder.
    uint32_t fbPairSubmitted = 0;
    // Game calls of all pairs together; the next call's index.
    uint32_t gameCallCount = 0;
    FramebufferChangePool fbChangePool;
    FramebufferStorage fbStorage;
    // The game's frame rate, 0 when unknown.
    uint32_t gameRate = 0;
    uint64_t workloadId = 0;
    uint64_t presentId = 0;
    uint8_t paused = 0;
    uint32_t testZIndexCount = 0;
    float ditherNoiseStrength = 1.0f;
    // The length of loadOperations when the recorder last loaded the draw state.
    uint32_t lastLoadOperationCount = 0;
    DebuggerRenderer debuggerRenderer;
    DebuggerCamera debuggerCamera;
    // World transforms by explicit id (equal ids in transform order), and those whose group
    // never interpolates; rebuilt by frame matching when this workload is the newer frame.
    std::multimap<uint32_t, uint32_t> transformIdMap;
    std::vector<uint32_t> transformNoIdList;

    Workload();
    void reset();
    void begin(uint64_t sequence);
    void resetDrawData();
    void resetDrawDataRanges();
    void updateDrawDataRanges();
    void nextDrawDataRanges();
    // Fill marks of the RSP pass's outputs (screen positions, texture coordinates, colours) and
    // of the world pass's (positions, normals, velocities) back to 0.
    void resetRSPOutputBuffers();
    void resetWorldOutputBuffers();
    // Reuses the last pair while it is empty (and returns false); either way the pair is reset
    // and takes the images.
    bool addFramebufferPair(uint32_t colorAddress, uint8_t colorFmt, uint8_t colorSiz, uint16_t colorWidth, uint32_t depthAddress);
    uint32_t currentFramebufferPairIndex() const { return fbPairCount > 0 ? fbPairCount - 1 : 0; }
    // The element count of the array behind a range.
    uint64_t drawDataCount(DrawDataRange range) const;
};

void nextDrawDataRange(Workload::Range &range);

// The ring of four workloads between the recorder and the render thread. The recorder writes
// the slot at writeCursor; the render thread reads from threadCursor and frees slots through
// barrierCursor, which the recorder never overtakes.
struct WorkloadQueue {
    static constexpr int32_t SlotCount = 4;

    std::array<Workload, SlotCount> workloads;
    int32_t threadCursor = 0;
    int32_t writeCursor = 0;
    int32_t barrierCursor = SlotCount - 1;
    std::mutex cursorMutex;
    std::condition_variable cursorCondition;
    // Signalled when the consumer frees a slot and on stop: a recorder at the barrier sleeps on it.
    std::condition_variable barrierCondition;
    // Id of the last workload whose first frame the render thread has drawn.
    uint64_t threadWorkloadId = 0;
    std::mutex workloadIdMutex;
    std::condition_variable workloadIdCondition;
    // Held by the render thread while it processes one workload.
    std::mutex renderMutex;
    // The render thread runs while set; clearing it (stop) ends every wait on this queue.
    std::atomic<bool> running = false;
    // Set by stop, cleared by start (guarded by cursorMutex): nothing is published in between.
    bool stopped = false;
    // A developer's switch (F2) for trying things out in the render thread; nothing reads it.
    std::atomic<bool> debug = false;

    void reset();
    // Publishes the slot at writeCursor; waits while the next slot is the render thread's
    // barrier slot. False, with nothing published, once the queue is stopped.
    bool advanceToNextWorkload();
    void repeatLastWorkload();
    uint32_t previousWriteCursor() const;
    // Returns once no workload is being rendered.
    void waitForIdle();
    // Blocks until the render thread has drawn the first frame of workload `id`, or the queue
    // stops running.
    void waitForWorkloadId(uint64_t id);
    // Sets running; publishing works again after a stop.
    void start();
    // Clears running and wakes every thread waiting on this queue, a recorder waiting at the
    // barrier included.
    void stop();

    // Render-thread side. Waits for a published slot; false once the queue stops.
    bool threadTakeSlot(uint32_t &slot);
    // A newer workload is published behind the one being drawn.
    bool threadNewerWaiting();
    // The render thread finished a slot.
    void threadAdvanceBarrier();
    void threadAdvanceWorkloadId(uint64_t id);
};

} // namespace Gleam
