// One game frame as the render thread sees it: the workloads of the ring that form it, their
// projections grouped into scenes, and the maps that pair every view, world transform and RDP
// tile with the one of the previous game frame that it continues.
//
// The render thread keeps two frames and alternates: `set` starts the newer one, `match` pairs
// it with the older one. A matched frame's maps are read while its in-between frames are drawn
// and again, as the previous maps, when the next frame is matched: that is how velocities and
// tile deltas carry from frame to frame. Matching uses thread-local scratch containers, so it
// is not reentrant on one thread.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "gleam_buffer_uploader.hpp"
#include "gleam_debugger_records.hpp"
#include "gleam_render_worker.hpp"
#include "gleam_rigid_body.hpp"
#include "gleam_workload.hpp"

namespace Gleam {

namespace GameIndices {
struct FramebufferPair {
    uint32_t workloadIndex = 0;
    uint32_t pairIndex = 0;
};

struct Projection {
    uint32_t workloadIndex = 0;
    uint32_t pairIndex = 0;
    uint32_t projectionIndex = 0;
};
} // namespace GameIndices

// Projections sharing (within 1e-6) the view and projection of the first one, drawn into
// compatible framebuffer pairs.
struct GameScene {
    std::vector<GameIndices::Projection> projections;
};

namespace GameFrameMap {
struct ViewProjectionMap {
    RigidBody rigidBody;
    // The matched transform in the previous workload.
    uint32_t prevIndex = 0;
    bool matched = false;
};

struct TransformMap {
    RigidBody rigidBody;
    uint32_t prevIndex = 0;
    bool matched = false;
};

struct TileMap {
    // Change per game frame of uls, ult, lrs, lrt.
    float4 delta;
    // Where the interpolation of each coordinate starts.
    float4 start;
    bool matched = false;
};

// The maps of one ring slot.
struct WorkloadMap {
    std::vector<ViewProjectionMap> viewProjections;
    std::vector<TransformMap> transforms;
    std::vector<TileMap> tiles;
    // Per transform and tile of the previous workload: already claimed by a match.
    std::vector<bool> prevTransformsMatched;
    std::vector<bool> prevTilesMatched;
    uint32_t prevWorkloadIndex = 0;
    bool mapped = false;
};
} // namespace GameFrameMap

struct MatchCandidate {
    uint32_t currentIndex = 0;
    uint32_t previousIndex = 0;
    float score = 0.0f;

    // Scores only: a stable sort keeps equal scores in generation order.
    bool operator<(const MatchCandidate &other) const { return score < other.score; }
};

// One recorded game call in a call-hash map: its projection's index in the scene (10 bits, so
// larger indices alias smaller ones), its index in the projection (20 bits) and whether its
// transforms and tiles may be matched.
struct GameCallMap {
    static constexpr uint32_t ProjectionMask = 0x3FF;
    static constexpr uint32_t CallShift = 10;
    static constexpr uint32_t CallMask = 0xFFFFF;
    static constexpr uint32_t TransformsBit = 1u << 30;
    static constexpr uint32_t TilesBit = 1u << 31;

    uint32_t value = 0;

    GameCallMap() = default;
    GameCallMap(uint32_t projectionIndex, uint32_t callIndex, bool transformsMatchable, bool tilesMatchable);
    uint32_t projectionIndex() const { return value & ProjectionMask; }
    uint32_t callIndex() const { return (value >> CallShift) & CallMask; }
    bool transformsMatchable() const { return (value & TransformsBit) != 0; }
    bool tilesMatchable() const { return (value & TilesBit) != 0; }
};

// How far a world transform is from a candidate of the previous frame.
struct TransformMatch {
    // World distance of the translation from where the previous body predicted it.
    float distance = 0.0f;
    // Sum over the three axes of 1 - cosine between the axis directions.
    float angularDifference = 0.0f;
    float screenDistance = 0.0f;
    // False when one matrix mirrors the other.
    bool valid = false;
};

TransformMatch computeTransformMatch(const float4x4 &curWorld, const float4x4 &curViewProj, const float4x4 &prevWorld, const float4x4 &prevViewProj,
                                     const RigidBody *prevBody);

struct GameFrame {
    using CallHashMap = std::vector<std::pair<uint64_t, GameCallMap>>;

    PresetScene presetScene;
    // One per ring slot after set, indexed by slot.
    std::vector<GameFrameMap::WorkloadMap> workloadMaps;
    std::vector<GameScene> perspectiveScenes;
    std::vector<GameScene> orthographicScenes;
    // The workloads of this frame in submission order.
    std::vector<uint32_t> workloadIndices;
    bool matched = false;

    void set(WorkloadQueue &queue, const uint32_t *indices, uint32_t count);

    // Matches this frame against prev and uploads the vertex deltas of the workloads whose
    // deltas changed (deltasUploaded tells whether anything was submitted on the uploader).
    // tilesMoved is set when a matched RDP tile moved.
    void match(RenderWorker *worker, WorkloadQueue &queue, const GameFrame &prev, BufferUploader *uploader, bool &deltasUploaded, bool &tilesMoved);

    // Matches this frame against prev and writes the vertex deltas. Returns the workloads whose
    // deltas changed, ascending; the set is scratch storage of this thread, valid until the
    // next call.
    const std::set<uint32_t> &matchWorkloads(WorkloadQueue &queue, const GameFrame &prev, bool &tilesMoved);

    void matchScene(WorkloadQueue &queue, const GameFrame &prev, const GameScene &scene, const GameScene &prevScene,
                    std::set<uint32_t> &workloadsModified, bool &tilesMoved);
    void matchTransform(Workload &cur, const Workload &prev, GameFrameMap::WorkloadMap &map, const GameFrameMap::WorkloadMap *prevMap,
                        uint32_t curIndex, uint32_t prevIndex, bool &deltasWritten);
    bool isDebuggerCameraEnabled(const WorkloadQueue &queue) const;

    static void buildTransformIdMap(const Workload &workload, std::multimap<uint32_t, uint32_t> &idMap, std::vector<uint32_t> &noIdList);
    // Appends the projection's calls as (hash, entry); sortCallHashMap then orders the list by
    // hash, equal hashes in the order they were added, as a multimap would.
    static void buildCallHashMap(uint32_t projectionIndex, const Workload &workload, const Projection &projection, CallHashMap &callHashMap);
    static void sortCallHashMap(CallHashMap &callHashMap);
    // XXH3-64 of the call's combiner, other mode, geometry mode, triangle count and group hash.
    static uint64_t hashFromCall(const GameCall &call, uint32_t groupHash);
    static bool areFramebufferPairsCompatible(const WorkloadQueue &queue, const GameIndices::FramebufferPair &a, const GameIndices::FramebufferPair &b);
    static bool isSceneCompatible(const WorkloadQueue &queue, const GameScene &scene, const GameIndices::Projection &projection);

private:
    // The previous frame's map of a slot, when that frame was matched and mapped it.
    static const GameFrameMap::WorkloadMap *previousMap(const GameFrame &prev, uint32_t slot);
    void matchSceneList(WorkloadQueue &queue, const GameFrame &prev, const std::vector<GameScene> &scenes, const std::vector<GameScene> &prevScenes,
                        std::set<uint32_t> &workloadsModified, bool &tilesMoved);
};

} // namespace Gleam
