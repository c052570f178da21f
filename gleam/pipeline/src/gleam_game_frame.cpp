/*
 * Pairs what one frame recorded with its counterparts in the frame before it, so that each matched
 * transform, view and tile carries a motion history. set groups the projections of a frame's
 * workloads into scenes and must run before matching. match calls matchWorkloads, which pairs
 * transforms by explicit id and then pairs scenes; matchScene pairs views by position, and the
 * remaining transforms and tiles through calls with equal hashes. Results go into workloadMaps,
 * indexed by queue slot, and the next frame reads them back through previousMap. Vertex deltas
 * written along the way are uploaded at the end.
 */
#include "gleam_game_frame.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include <xxhash.h>

namespace Gleam {

namespace {

// A group with this id takes part in matching without an explicit identity: the id map skips it,
// and matchScene pairs it by call hash and closeness instead.
constexpr uint32_t AutomaticId = 0xFFFFFFFF;
// Applied to the view and the projection difference separately in isSceneCompatible, so it absorbs
// only rounding-sized differences between matrices.
constexpr float SceneTolerance = 1e-6f;

// Does no range checks: the three indices must come from a scene that set built while the queue
// slot still holds the same recording.
const Projection &projectionAt(const WorkloadQueue &queue, const GameIndices::Projection &p) {
    return queue.workloads[p.workloadIndex].fbPairs[p.pairIndex].projections[p.projectionIndex];
}

// A transform without a group entry, or with a group index out of range, falls back to group 0, so
// drawData must hold at least one transform group. The returned reference points into the workload
// and lasts no longer than its transformGroups vector stays unchanged.
const TransformGroup &worldGroup(const Workload &workload, uint32_t transformIndex) {
    const DrawData &d = workload.drawData;
    const uint32_t group = transformIndex < d.worldTransformGroupIndices.size() ? d.worldTransformGroupIndices[transformIndex] : 0;
    return d.transformGroups[group < d.transformGroups.size() ? group : 0];
}

// Follows the same fallback to group 0 as worldGroup, but through the index table of the
// view-projection transforms, which are numbered separately from the world transforms.
const TransformGroup &viewProjGroup(const Workload &workload, uint32_t transformIndex) {
    const DrawData &d = workload.drawData;
    const uint32_t group = transformIndex < d.viewProjTransformGroupIndices.size() ? d.viewProjTransformGroupIndices[transformIndex] : 0;
    return d.transformGroups[group < d.transformGroups.size() ? group : 0];
}

// World transforms a call covers: first, count.
std::pair<uint32_t, uint32_t> coveredTransforms(const GameCall &call) {
    const DrawCall &c = call.callDesc;
    // A maximum below the minimum marks a call that covers no transform. Both bounds are inclusive
    // otherwise: a minimum of 3 and a maximum of 5 give {3, 3}, meaning transforms 3, 4 and 5.
    if (c.maxWorldMatrix < c.minWorldMatrix) return {0, 0};
    return {c.minWorldMatrix, uint32_t(c.maxWorldMatrix) - c.minWorldMatrix + 1};
}

// The vertices of a world transform: [first, end).
std::pair<uint64_t, uint64_t> transformVertices(const Workload &workload, uint32_t transformIndex) {
    const DrawData &d = workload.drawData;
    const uint64_t vertexCount = d.worldIndices.size();
    const auto &starts = d.worldTransformVertexStarts;
    // Each transform owns the vertices from its start up to the next start, and the last one runs
    // to the vertex count. With starts {0, 4, 10} and 12 vertices, transform 1 gets [4, 10) and
    // transform 2 gets [10, 12). An index past the table gets the empty range [12, 12), and the
    // max below keeps a range from having a negative length if starts decrease.
    const uint64_t first = transformIndex < starts.size() ? starts[transformIndex] : vertexCount;
    const uint64_t end = transformIndex + 1 < starts.size() ? starts[transformIndex + 1] : vertexCount;
    return {first, std::max(first, end)};
}

// The % operator keeps the sign of the dividend, so a negative remainder is shifted up by one
// period to land in [0, period). With a period of 128, -3 becomes 125 and 130 becomes 2. The
// period must be positive.
int64_t wrapModulo(int64_t value, int64_t period) {
    const int64_t r = value % period;
    return r < 0 ? r + period : r;
}

// The recorded call a call-hash entry names, or null when the entry aliases past the live
// projections or calls of its scene.
const GameCall *callOf(const WorkloadQueue &queue, const GameScene &scene, GameCallMap entry, const Projection **projection) {
    if (entry.projectionIndex() >= scene.projections.size()) return nullptr;
    const GameIndices::Projection &indices = scene.projections[entry.projectionIndex()];
    const Projection &p = projectionAt(queue, indices);
    if (entry.callIndex() >= p.gameCallCount) return nullptr;
    if (projection != nullptr) *projection = &p;
    return &p.gameCalls[entry.callIndex()];
}

} // namespace

// Packs both indices and the two flags into one value. An index wider than its field loses its
// high bits here, which is why readers go through callOf, where the unpacked indices are checked
// against the scene before use.
GameCallMap::GameCallMap(uint32_t projectionIndex, uint32_t callIndex, bool transformsMatchable, bool tilesMatchable) {
    value = (projectionIndex & ProjectionMask) | ((callIndex & CallMask) << CallShift) | (transformsMatchable ? TransformsBit : 0) |
            (tilesMatchable ? TilesBit : 0);
}

// Measures how far a current transform is from a previous one in three ways, which matchScene adds
// up to a score where lower means closer. Translation is read from row 3 because the matrices act
// on row vectors. prevBody may be null, in which case no motion is predicted.
TransformMatch computeTransformMatch(const float4x4 &curWorld, const float4x4 &curViewProj, const float4x4 &prevWorld, const float4x4 &prevViewProj,
                                     const RigidBody *prevBody) {
    TransformMatch match;
    // Determinants of opposite sign mean that one transform mirrors and the other does not, and no
    // rotation in between could join them. A determinant of zero gives a product of zero and
    // passes this test.
    if (determinant(extract3x3(curWorld)) * determinant(extract3x3(prevWorld)) < 0.0f) {
        match.distance = match.angularDifference = match.screenDistance = FLT_MAX;
        match.valid = false;
        return match;
    }

    // Distance is taken from where the object would be had it kept its last velocity, so steady
    // movers beat bystanders. With a previous x of 10 and a velocity of 2, a current x of 12
    // scores 0, while an object still at 10 scores 2.
    float3 predicted = prevWorld[3].xyz();
    if (prevBody != nullptr) predicted += prevBody->linearVelocity;
    match.distance = length(curWorld[3].xyz() - predicted);

    match.angularDifference = 0.0f;
    for (int r = 0; r < 3; r++) {
        // One minus the cosine of the angle between matching axes: 0 for the same direction, 1 at
        // a right angle and 2 for opposite ones. Normalizing first leaves scale out, and the sum
        // over three axes reaches 6 at most.
        match.angularDifference += 1.0f - dot(normalize(curWorld[r].xyz()), normalize(prevWorld[r].xyz()));
    }

    auto project = [](const float4 &translation, const float4x4 &viewProj) {
        const float4 p = mul(translation, viewProj);
        // Dividing by a w near zero would blow the distance up or make it infinite, so such a
        // point is compared undivided.
        return std::fabs(p.w) < 1e-6f ? p.xyz() : p.xyz() / p.w;
    };
    match.screenDistance = length(project(curWorld[3], curViewProj) - project(prevWorld[3], prevViewProj));
    match.valid = true;
    return match;
}

// Rebuilds the frame from the given queue slots and drops earlier match results. The order of
// indices matters, because matchWorkloads pairs the workloads of two frames by their position in
// this list. The queue is not const because point lights are written into its projections.
void GameFrame::set(WorkloadQueue &queue, const uint32_t *indices, uint32_t count) {
    matched = false;
    perspectiveScenes.clear();
    orthographicScenes.clear();
    workloadIndices.assign(indices, indices + count);

    // The first compatible scene takes the projection, and a new scene starts if there is none.
    // Projections are appended in recorded order, which matchScene relies on when it pairs views
    // by position.
    auto place = [&](std::vector<GameScene> &scenes, const GameIndices::Projection &p) {
        for (GameScene &scene : scenes) {
            if (isSceneCompatible(queue, scene, p)) {
                scene.projections.push_back(p);
                return;
            }
        }
        scenes.push_back(GameScene{{p}});
    };

    for (uint32_t w : workloadIndices) {
        const Workload &workload = queue.workloads[w];
        for (uint32_t f = 0; f < workload.fbPairCount; f++) {
            const FramebufferPair &pair = workload.fbPairs[f];
            for (uint32_t p = 0; p < pair.projectionCount; p++) {
                // Projections of other types join no scene, so their views and calls are never
                // matched.
                const Projection::Type type = pair.projections[p].type;
                if (type == Projection::Type::Perspective) {
                    place(perspectiveScenes, {w, f, p});
                } else if (type == Projection::Type::Orthographic) {
                    place(orthographicScenes, {w, f, p});
                }
            }
        }
    }

    presetScene = PresetScene();

    // Runs after grouping, since only projections that ended up in a perspective scene receive the
    // lights of their workload. place puts a projection in one scene only, so it gets each light
    // once per pass as long as indices names no slot twice.
    for (const GameScene &scene : perspectiveScenes) {
        for (const GameIndices::Projection &p : scene.projections) {
            Workload &workload = queue.workloads[p.workloadIndex];
            Projection &projection = workload.fbPairs[p.pairIndex].projections[p.projectionIndex];
            for (const interop::PointLight &light : workload.pointLights) {
                projection.addPointLight(light);
            }
        }
    }

    // Clearing before the resize gives every slot a fresh map; a resize alone would keep entries
    // from the frame this object described before.
    workloadMaps.clear();
    workloadMaps.resize(WorkloadQueue::SlotCount);
}

bool GameFrame::areFramebufferPairsCompatible(const WorkloadQueue &queue, const GameIndices::FramebufferPair &a, const GameIndices::FramebufferPair &b) {
    if (a.workloadIndex == b.workloadIndex && a.pairIndex == b.pairIndex) return true;
    const FramebufferPair &pa = queue.workloads[a.workloadIndex].fbPairs[a.pairIndex];
    const FramebufferPair &pb = queue.workloads[b.workloadIndex].fbPairs[b.pairIndex];
    // Depth addresses are compared only if both pairs touch depth. A pair that neither reads nor
    // writes it can still share a scene with one that does, as long as the color target agrees.
    const bool aDepth = pa.depthRead || pa.depthWrite;
    const bool bDepth = pb.depthRead || pb.depthWrite;
    if (aDepth && bDepth && pa.depthAddress != pb.depthAddress) return false;
    return pa.colorAddress == pb.colorAddress && pa.colorFmt == pb.colorFmt && pa.colorSiz == pb.colorSiz && pa.colorWidth == pb.colorWidth;
}

bool GameFrame::isSceneCompatible(const WorkloadQueue &queue, const GameScene &scene, const GameIndices::Projection &projection) {
    if (scene.projections.empty()) return false;
    // Every newcomer is compared with the scene's first projection, not its latest, so tiny
    // differences cannot add up along the scene. The framebuffer check is skipped for projections
    // of the same pair, which are compatible by definition.
    const GameIndices::Projection &first = scene.projections.front();
    if (first.workloadIndex != projection.workloadIndex || first.pairIndex != projection.pairIndex) {
        if (!areFramebufferPairsCompatible(queue, {first.workloadIndex, first.pairIndex}, {projection.workloadIndex, projection.pairIndex})) {
            return false;
        }
    }
    const DrawData &fd = queue.workloads[first.workloadIndex].drawData;
    const DrawData &pd = queue.workloads[projection.workloadIndex].drawData;
    // These transform indices are used unchecked below, so each projection must name a view and a
    // projection transform that its own workload recorded.
    const uint32_t ft = projectionAt(queue, first).transformIndex;
    const uint32_t pt = projectionAt(queue, projection).transformIndex;
    return matrixDifference(fd.viewTransforms[ft], pd.viewTransforms[pt]) <= SceneTolerance &&
           matrixDifference(fd.projTransforms[ft], pd.projTransforms[pt]) <= SceneTolerance;
}

bool GameFrame::isDebuggerCameraEnabled(const WorkloadQueue &queue) const {
    for (uint32_t w : workloadIndices) {
        if (queue.workloads[w].debuggerCamera.enabled) return true;
    }
    return false;
}

// Returns the map that the previous frame made for a slot, or null when that frame was never
// matched or did not map the slot. Callers treat null as having no history: motion then starts
// from a default entry instead of a carried one.
const GameFrameMap::WorkloadMap *GameFrame::previousMap(const GameFrame &prev, uint32_t slot) {
    if (!prev.matched || slot >= prev.workloadMaps.size() || !prev.workloadMaps[slot].mapped) return nullptr;
    return &prev.workloadMaps[slot];
}

// Sorts transforms by how they may be matched. Those left out of both lists, with an automatic id
// or an explicit id of nonzero ordering, are not paired by id in matchWorkloads; matchScene may
// pair them from calls instead.
void GameFrame::buildTransformIdMap(const Workload &workload, std::multimap<uint32_t, uint32_t> &idMap, std::vector<uint32_t> &noIdList) {
    idMap.clear();
    noIdList.clear();
    const uint32_t count = uint32_t(workload.drawData.worldTransforms.size());
    for (uint32_t k = 0; k < count; k++) {
        const TransformGroup &g = worldGroup(workload, k);
        if (g.matrixId == AutomaticId) continue;
        // Id 0 opts out of matching: neither the id walk in matchWorkloads nor the candidate
        // search in matchScene pairs such a transform.
        if (g.matrixId == 0) {
            noIdList.push_back(k);
        } else if (g.ordering == 0) {
            // A multimap keeps equal keys in insertion order, and k only rises, so transforms that
            // share an id stay in recorded order. The pairing in matchWorkloads depends on that.
            idMap.emplace(g.matrixId, k);
        }
    }
}

// Hashes only state that should stay the same from frame to frame, so that the same draw gets the
// same key in both. Transform and tile indices are left out because they shift as soon as an
// object appears or vanishes.
uint64_t GameFrame::hashFromCall(const GameCall &call, uint32_t groupHash) {
    const DrawCall &c = call.callDesc;
    const uint64_t combiner = uint64_t(c.colorCombiner.L) | (uint64_t(c.colorCombiner.H) << 32);
    const uint64_t otherMode = uint64_t(c.otherMode.L) | (uint64_t(c.otherMode.H) << 32);
    // Fields are written byte by byte at fixed offsets, 8 + 8 + 4 + 4 + 4 = 28, so every byte
    // hashed is defined and no struct padding can make equal calls hash differently. A new field
    // needs a larger record and an offset of its own.
    uint8_t record[28];
    auto put = [&record](size_t offset, uint64_t value, size_t bytes) {
        for (size_t i = 0; i < bytes; i++) record[offset + i] = uint8_t(value >> (8 * i));
    };
    put(0, combiner, 8);
    put(8, otherMode, 8);
    put(16, c.geometryMode, 4);
    put(20, c.triangleCount, 4);
    put(24, groupHash, 4);
    return XXH3_64bits(record, sizeof(record));
}

void GameFrame::sortCallHashMap(CallHashMap &callHashMap) {
    // Only the hash is compared. The stable sort leaves calls with equal hashes in the order they
    // were added, which keeps results repeatable.
    std::stable_sort(callHashMap.begin(), callHashMap.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
}

// Appends to callHashMap without clearing it, so one list can gather all projections of a scene;
// the caller clears it first and sorts it afterwards. projectionIndex is the position within the
// scene, not within the framebuffer pair, because callOf looks it up in scene.projections.
void GameFrame::buildCallHashMap(uint32_t projectionIndex, const Workload &workload, const Projection &projection, CallHashMap &callHashMap) {
    for (uint32_t k = 0; k < projection.gameCallCount; k++) {
        const GameCall &call = projection.gameCalls[k];
        uint32_t groupHash = 0;
        bool transforms = false;
        bool tiles = false;
        const auto [first, count] = coveredTransforms(call);
        for (uint32_t i = 0; i < count; i++) {
            const TransformGroup &g = worldGroup(workload, first + i);
            // Mixes the ids in order, so the same ids in another order generally hash differently.
            // Ids 5 and 7 give 5, then (5 * 33) ^ 7 = 162.
            groupHash = (groupHash * 33) ^ g.matrixId;
            // The flags let matchScene skip calls with nothing to pair. One qualifying transform
            // is enough to set them, so matchScene tests each transform again. A call that covers
            // no transform gets neither flag, and so its tiles are not matched either.
            if (g.matrixId == AutomaticId || (g.matrixId != 0 && g.ordering == 1)) transforms = true;
            if (g.tileInterpolation != 0) tiles = true;
        }
        callHashMap.emplace_back(hashFromCall(call, groupHash), GameCallMap(projectionIndex, k, transforms, tiles));
    }
}

// Records that curIndex continues prevIndex and updates its motion. Callers make sure that neither
// side is taken yet; this method only marks both as used. deltasWritten is set to true when vertex
// deltas were stored and otherwise left alone, so one flag can serve many calls.
void GameFrame::matchTransform(Workload &cur, const Workload &prev, GameFrameMap::WorkloadMap &map, const GameFrameMap::WorkloadMap *prevMap,
                               uint32_t curIndex, uint32_t prevIndex, bool &deltasWritten) {
    const DrawData &cd = cur.drawData;
    const DrawData &pd = prev.drawData;
    if (curIndex >= map.transforms.size() || curIndex >= cd.worldTransforms.size() || prevIndex >= pd.worldTransforms.size()) return;

    GameFrameMap::TransformMap &e = map.transforms[curIndex];
    // The history is copied before the updates, so that they start from the rigid body of the
    // previous frame. prevIndex and matched came along with the copy and are overwritten further
    // down.
    if (prevMap != nullptr && prevIndex < prevMap->transforms.size()) e = prevMap->transforms[prevIndex];

    const TransformGroup &g = worldGroup(cur, curIndex);
    const float4x4 &previous = pd.worldTransforms[prevIndex];
    const float4x4 &current = cd.worldTransforms[curIndex];
    e.rigidBody.updateLinear(previous, current, g.positionInterpolation);
    e.rigidBody.updateAngular(previous, current, g.rotationInterpolation, g.scaleInterpolation, g.skewInterpolation);
    e.rigidBody.updatePerspective(previous, current, g.perspectiveInterpolation);
    e.rigidBody.updateDecomposition(current, g.decompose != 0);
    e.prevIndex = prevIndex;
    e.matched = true;
    if (prevIndex < map.prevTransformsMatched.size()) map.prevTransformsMatched[prevIndex] = true;

    if (g.vertexInterpolation == 0) return;
    const auto [curFirst, curEnd] = transformVertices(cur, curIndex);
    const auto [prevFirst, prevEnd] = transformVertices(prev, prevIndex);
    const uint64_t n = curEnd - curFirst;
    // Deltas pair vertices by position within the block, which makes sense only when both blocks
    // have the same number of vertices.
    if (n != prevEnd - prevFirst || n == 0) return;
    // Both blocks must lie inside the recorded positions, and the deltas must cover the block.
    if (curEnd * 3 > cd.positions.size() || prevEnd * 3 > pd.positions.size() || curEnd * 3 > cd.positionDeltas.size()) return;

    const int16_t *curPositions = cd.positions.data() + curFirst * 3;
    const int16_t *prevPositions = pd.positions.data() + prevFirst * 3;
    const size_t bytes = n * 3 * sizeof(int16_t);
    // Equal hashes are taken to mean unchanged vertices. Returning here spares the workload an
    // upload when nothing else in it changed.
    if (XXH3_64bits(curPositions, bytes) == XXH3_64bits(prevPositions, bytes)) return;

    int16_t *deltas = cur.drawData.positionDeltas.data() + curFirst * 3;
    for (uint64_t i = 0; i < n * 3; i++) {
        // Subtracting as unsigned 16-bit values makes the result wrap instead of overflowing the
        // signed type. Going from 32767 to -32768 gives a delta of 1, and adding the delta to the
        // previous position modulo 65536 always yields the current one.
        deltas[i] = int16_t(uint16_t(uint16_t(curPositions[i]) - uint16_t(prevPositions[i])));
    }
    deltasWritten = true;
}

// Does all the matching on the CPU and returns the slots whose position deltas changed. The set is
// thread-local: the reference stays valid, but its contents are replaced by the next call on the
// same thread.
const std::set<uint32_t> &GameFrame::matchWorkloads(WorkloadQueue &queue, const GameFrame &prev, bool &tilesMoved) {
    thread_local std::set<uint32_t> workloadsModified;
    tilesMoved = false;
    matched = true;
    workloadsModified.clear();
    if (workloadMaps.size() < size_t(WorkloadQueue::SlotCount)) workloadMaps.resize(WorkloadQueue::SlotCount);

    // Workloads pair by position in the two lists. If the current frame has more, the extra ones
    // keep the unmapped entries that set gave them.
    const size_t positions = std::min(workloadIndices.size(), prev.workloadIndices.size());
    for (size_t i = 0; i < positions; i++) {
        const uint32_t w = workloadIndices[i];
        const uint32_t v = prev.workloadIndices[i];
        Workload &cur = queue.workloads[w];
        const Workload &previous = queue.workloads[v];
        GameFrameMap::WorkloadMap &m = workloadMaps[w];
        m.prevWorkloadIndex = v;
        m.mapped = true;
        // All entries start out unmatched and are sized to what the slots hold now. The matched
        // flags of the previous side are what keeps a previous transform or tile from being
        // claimed twice.
        m.viewProjections.assign(cur.drawData.viewProjTransforms.size(), GameFrameMap::ViewProjectionMap());
        m.transforms.assign(cur.drawData.worldTransforms.size(), GameFrameMap::TransformMap());
        m.tiles.assign(cur.drawData.rdpTiles.size(), GameFrameMap::TileMap());
        m.prevTransformsMatched.assign(previous.drawData.worldTransforms.size(), false);
        m.prevTilesMatched.assign(previous.drawData.rdpTiles.size(), false);

        buildTransformIdMap(cur, cur.transformIdMap, cur.transformNoIdList);
        const GameFrameMap::WorkloadMap *pm = previousMap(prev, v);
        // The older workload's id map was built when it was matched as the newer frame. One that
        // was not (the first frame, or one drawn while interpolation was off) still holds the ids
        // of what its slot recorded before: it is built from what the slot holds now.
        if (pm == nullptr) {
            // older and previous name the same workload, so the walk below sees the rebuilt map
            // through previous.
            Workload &older = queue.workloads[v];
            buildTransformIdMap(older, older.transformIdMap, older.transformNoIdList);
        }

        // Transforms with equal explicit ids pair up in the order they were recorded.
        bool deltasWritten = false;
        auto a = cur.transformIdMap.begin();
        auto b = previous.transformIdMap.begin();
        // Walks both sorted maps in step. Current ids 5, 5, 7 against previous ids 5, 7, 7 pair
        // the first 5s and the first 7s; the second current 5 and the second previous 7 stay
        // unmatched.
        while (a != cur.transformIdMap.end() && b != previous.transformIdMap.end()) {
            if (a->first < b->first) {
                ++a;
            } else if (b->first < a->first) {
                ++b;
            } else {
                matchTransform(cur, previous, m, pm, a->second, b->second, deltasWritten);
                ++a;
                ++b;
            }
        }
        if (deltasWritten) workloadsModified.insert(w);

        for (uint32_t k : cur.transformNoIdList) {
            if (k < m.transforms.size()) m.transforms[k] = GameFrameMap::TransformMap();
        }
    }

    // Scenes come after the id pairs of all workloads, so explicit ids take precedence and the
    // closeness search only gets what is left. Perspective and orthographic scenes are never
    // matched with each other.
    matchSceneList(queue, prev, perspectiveScenes, prev.perspectiveScenes, workloadsModified, tilesMoved);
    matchSceneList(queue, prev, orthographicScenes, prev.orthographicScenes, workloadsModified, tilesMoved);
    return workloadsModified;
}

// Runs the matching and then sends the changed deltas to the GPU. When no deltas were written, the
// uploader is not touched and deltasUploaded stays false.
void GameFrame::match(RenderWorker *worker, WorkloadQueue &queue, const GameFrame &prev, BufferUploader *uploader, bool &deltasUploaded,
                      bool &tilesMoved) {
    thread_local std::vector<BufferUploader::Upload> uploads;
    const std::set<uint32_t> &workloadsModified = matchWorkloads(queue, prev, tilesMoved);
    deltasUploaded = false;
    if (workloadsModified.empty()) return;

    uploads.clear();
    for (uint32_t w : workloadsModified) {
        Workload &workload = queue.workloads[w];
        BufferUploader::Upload &upload = uploads.emplace_back();
        upload.data = workload.drawData.positionDeltas.data();
        // The whole delta array is uploaded, not just the changed blocks, because only the slot is
        // recorded as modified. The range counts int16_t components, three per vertex, in line
        // with the stride and the single-channel format.
        upload.begin = 0;
        upload.end = workload.drawData.positionDeltas.size();
        upload.stride = sizeof(int16_t);
        upload.bufferFlags = RenderBufferFlag::FORMATTED;
        upload.formats.assign({RenderFormat::R16_SINT});
        upload.bufferPair = &workload.drawBuffers[DrawBuffers::PositionDeltasBuffer];
    }
    uploader->submit(worker, uploads);
    deltasUploaded = true;
}

// Scores every pair of scenes by how much the view and projection matrices of their first
// projections differ, then pairs them greedily. There is no upper limit on the score, so even a
// very different scene is paired while one is free on the other side.
void GameFrame::matchSceneList(WorkloadQueue &queue, const GameFrame &prev, const std::vector<GameScene> &scenes,
                               const std::vector<GameScene> &prevScenes, std::set<uint32_t> &workloadsModified, bool &tilesMoved) {
    thread_local std::vector<MatchCandidate> matchCandidates;
    thread_local std::vector<bool> curScenesMatched;
    thread_local std::vector<bool> prevScenesMatched;
    matchCandidates.clear();
    for (uint32_t i = 0; i < scenes.size(); i++) {
        if (scenes[i].projections.empty()) continue;
        const GameIndices::Projection &c = scenes[i].projections.front();
        const DrawData &cd = queue.workloads[c.workloadIndex].drawData;
        const uint32_t ct = projectionAt(queue, c).transformIndex;
        for (uint32_t j = 0; j < prevScenes.size(); j++) {
            if (prevScenes[j].projections.empty()) continue;
            const GameIndices::Projection &p = prevScenes[j].projections.front();
            const DrawData &pd = queue.workloads[p.workloadIndex].drawData;
            const uint32_t pt = projectionAt(queue, p).transformIndex;
            const float score = matrixDifference(cd.viewTransforms[ct], pd.viewTransforms[pt]) + matrixDifference(cd.projTransforms[ct], pd.projTransforms[pt]);
            matchCandidates.push_back({i, j, score});
        }
    }
    std::stable_sort(matchCandidates.begin(), matchCandidates.end());

    curScenesMatched.assign(scenes.size(), false);
    prevScenesMatched.assign(prevScenes.size(), false);
    for (const MatchCandidate &candidate : matchCandidates) {
        // Each scene is used at most once on either side, so a pair is dropped as soon as a better
        // one has claimed one of its scenes.
        if (curScenesMatched[candidate.currentIndex] || prevScenesMatched[candidate.previousIndex]) continue;
        curScenesMatched[candidate.currentIndex] = true;
        prevScenesMatched[candidate.previousIndex] = true;
        matchScene(queue, prev, scenes[candidate.currentIndex], prevScenes[candidate.previousIndex], workloadsModified, tilesMoved);
    }
}

void GameFrame::matchScene(WorkloadQueue &queue, const GameFrame &prev, const GameScene &scene, const GameScene &prevScene,
                           std::set<uint32_t> &workloadsModified, bool &tilesMoved) {
    if (scene.projections.empty() || prevScene.projections.empty()) return;

    // Hash-ordered call lists and candidate pair sets, kept sorted as vectors: they are rebuilt
    // for every scene and keep their capacity.
    thread_local CallHashMap curCallHashMap;
    thread_local CallHashMap prevCallHashMap;
    thread_local std::vector<std::pair<uint32_t, uint32_t>> transformCheckSet;
    thread_local std::vector<std::pair<uint32_t, uint32_t>> tileCheckSet;
    thread_local std::vector<MatchCandidate> matchCandidates;
    curCallHashMap.clear();
    prevCallHashMap.clear();
    transformCheckSet.clear();
    tileCheckSet.clear();
    matchCandidates.clear();

    const uint32_t w = scene.projections.front().workloadIndex;
    const uint32_t v = prevScene.projections.front().workloadIndex;
    Workload &cur = queue.workloads[w];
    const Workload &previous = queue.workloads[v];
    if (w >= workloadMaps.size()) return;
    GameFrameMap::WorkloadMap &m = workloadMaps[w];
    const GameFrameMap::WorkloadMap *pm = previousMap(prev, v);
    const DrawData &cd = cur.drawData;
    const DrawData &pd = previous.drawData;

    // Views, by position in the scene. Once one view matched, the rest of the scene follows it.
    bool carried = false;
    uint32_t a = 0;
    for (uint32_t i = 0; i < scene.projections.size(); i++) {
        const GameIndices::Projection &indices = scene.projections[i];
        const Projection &projection = projectionAt(queue, indices);
        // Has to come before the checks that skip a view, because the calls of a projection take
        // part in matching even when its view is not matched.
        buildCallHashMap(i, queue.workloads[indices.workloadIndex], projection, curCallHashMap);

        const uint32_t t = projection.transformIndex;
        // Projections of another workload than the scene's first may name transforms past it.
        if (t >= m.viewProjections.size() || t >= cd.viewTransforms.size()) continue;
        if (carried) {
            m.viewProjections[t] = m.viewProjections[a];
            continue;
        }
        if (i >= prevScene.projections.size()) continue;

        GameFrameMap::ViewProjectionMap &e = m.viewProjections[t];
        // A view transform that was already matched, for example through another scene, is kept
        // and becomes the one that later views of this scene copy.
        if (e.matched) {
            carried = true;
            a = t;
            continue;
        }

        const uint32_t pt = projectionAt(queue, prevScene.projections[i]).transformIndex;
        if (pt >= pd.viewTransforms.size()) continue;
        const TransformGroup &g = viewProjGroup(cur, t);
        uint8_t positionMode = 1, rotationMode = 1, scaleMode = 1, skewMode = 1;
        bool decompose = false;
        // Id 0 leaves this view unmatched. Since carried stays false, a later view of the scene
        // can still match at its own position and lead the rest. The same holds for an explicit id
        // that differs from the one at this position in the previous scene.
        if (g.matrixId == 0) {
            e = GameFrameMap::ViewProjectionMap();
            continue;
        } else if (g.matrixId != AutomaticId) {
            if (viewProjGroup(previous, pt).matrixId != g.matrixId) {
                e = GameFrameMap::ViewProjectionMap();
                continue;
            }
            positionMode = g.positionInterpolation;
            rotationMode = g.rotationInterpolation;
            scaleMode = g.scaleInterpolation;
            skewMode = g.skewInterpolation;
            decompose = g.decompose != 0;
        }

        // Brings in the motion history of the previous view before the updates below; without it
        // the rigid body would start from its default state every frame.
        if (pm != nullptr && pt < pm->viewProjections.size()) e = pm->viewProjections[pt];
        e.matched = true;
        e.rigidBody.updateLinear(pd.viewTransforms[pt], cd.viewTransforms[t], positionMode);
        e.rigidBody.updateAngular(pd.viewTransforms[pt], cd.viewTransforms[t], rotationMode, scaleMode, skewMode);
        e.rigidBody.updateDecomposition(cd.viewTransforms[t], decompose);
        e.prevIndex = pt;
        carried = true;
        a = t;
    }

    for (uint32_t i = 0; i < prevScene.projections.size(); i++) {
        const GameIndices::Projection &indices = prevScene.projections[i];
        buildCallHashMap(i, queue.workloads[indices.workloadIndex], projectionAt(queue, indices), prevCallHashMap);
    }
    sortCallHashMap(curCallHashMap);
    sortCallHashMap(prevCallHashMap);

    // Candidate pairs of transforms and tiles from calls with equal hashes. Only calls of the
    // two scenes' first workloads are paired: the maps and transforms used below are theirs.
    auto prevFrom = prevCallHashMap.begin();
    for (const auto &[hash, c] : curCallHashMap) {
        const auto begin = std::lower_bound(prevFrom, prevCallHashMap.end(), hash, [](const auto &e, uint64_t h) { return e.first < h; });
        auto end = begin;
        while (end != prevCallHashMap.end() && end->first == hash) ++end;
        // Continues from the start of the equal range, not its end, because the next current call
        // may have the same hash and needs the same previous calls again. Never moving back is
        // sound since current hashes ascend.
        prevFrom = begin;
        if (begin == end) continue;
        const GameCall *curCall = callOf(queue, scene, c, nullptr);
        if (curCall == nullptr || scene.projections[c.projectionIndex()].workloadIndex != w) continue;
        for (auto it = begin; it != end; ++it) {
            const GameCallMap p = it->second;
            const GameCall *prevCall = callOf(queue, prevScene, p, nullptr);
            if (prevCall == nullptr || prevScene.projections[p.projectionIndex()].workloadIndex != v) continue;

            const auto [curFirst, curCount] = coveredTransforms(*curCall);
            const auto [prevFirst, prevCount] = coveredTransforms(*prevCall);
            if (c.transformsMatchable() && p.transformsMatchable() && curCount == prevCount) {
                for (uint32_t k = 0; k < curCount; k++) {
                    const TransformGroup &cg = worldGroup(cur, curFirst + k);
                    const TransformGroup &pg = worldGroup(previous, prevFirst + k);
                    // Equal call hashes cover the ids only through a mixed 32-bit value, so the
                    // ids are compared one by one before a pair counts as a candidate.
                    if (cg.matrixId != pg.matrixId) continue;
                    if (cg.matrixId == AutomaticId || (cg.matrixId != 0 && cg.ordering == 1)) {
                        transformCheckSet.emplace_back(curFirst + k, prevFirst + k);
                    }
                }
            }

            const uint32_t tileCount = curCall->callDesc.tileCount;
            if (tileCount != 0 && tileCount == prevCall->callDesc.tileCount && c.tilesMatchable() && p.tilesMatchable()) {
                const uint32_t curTile = curCall->callDesc.tileIndex;
                const uint32_t prevTile = prevCall->callDesc.tileIndex;
                for (uint32_t k = 0; k < tileCount; k++) {
                    if (uint64_t(curTile) + k >= cd.callTiles.size() || uint64_t(prevTile) + k >= pd.callTiles.size()) break;
                    // Tiles become candidates only when the hashes of their texture memory agree,
                    // so a tile that switched to another image is not treated as having scrolled.
                    if (cd.callTiles[curTile + k].tmemHash == pd.callTiles[prevTile + k].tmemHash) {
                        tileCheckSet.emplace_back(curTile + k, prevTile + k);
                    }
                }
            }
        }
    }

    for (auto *pairs : {&transformCheckSet, &tileCheckSet}) {
        // Several calls can draw with the same transform or tile and produce the same pair
        // repeatedly. Sorting puts duplicates side by side for unique, and also fixes the order in
        // which pairs with equal scores are tried.
        std::sort(pairs->begin(), pairs->end());
        pairs->erase(std::unique(pairs->begin(), pairs->end()), pairs->end());
    }

    // Transforms: the closest candidates first.
    const uint32_t ct = projectionAt(queue, scene.projections.front()).transformIndex;
    const uint32_t pt = projectionAt(queue, prevScene.projections.front()).transformIndex;
    const float4x4 &curViewProj = cd.viewProjTransforms[ct];
    const float4x4 &prevViewProj = pd.viewProjTransforms[pt];
    for (const auto &[ci, pi] : transformCheckSet) {
        if (ci >= cd.worldTransforms.size() || pi >= pd.worldTransforms.size()) continue;
        const RigidBody *prevBody = (pm != nullptr && pi < pm->transforms.size()) ? &pm->transforms[pi].rigidBody : nullptr;
        const TransformMatch match = computeTransformMatch(cd.worldTransforms[ci], curViewProj, pd.worldTransforms[pi], prevViewProj, prevBody);
        if (!match.valid) continue;
        float score = 0.0f;
        for (float component : {match.distance, match.angularDifference, match.screenDistance}) {
            // The comparison is also false for NaN, so a component that could not be computed adds
            // nothing and cannot upset the ordering that the sort needs.
            if (component < FLT_MAX) score += component;
        }
        matchCandidates.push_back({ci, pi, score});
    }
    std::stable_sort(matchCandidates.begin(), matchCandidates.end());
    bool deltasWritten = false;
    for (const MatchCandidate &candidate : matchCandidates) {
        // Skips transforms already taken by id, by an earlier scene or by a closer candidate, so
        // the pairing stays one to one.
        if (candidate.currentIndex >= m.transforms.size() || m.transforms[candidate.currentIndex].matched) continue;
        if (candidate.previousIndex >= m.prevTransformsMatched.size() || m.prevTransformsMatched[candidate.previousIndex]) continue;
        matchTransform(cur, previous, m, pm, candidate.currentIndex, candidate.previousIndex, deltasWritten);
    }
    if (deltasWritten) workloadsModified.insert(w);

    // Tiles: keep the change per frame of each coordinate, unless it wrapped around the mask.
    for (const auto &[ci, pi] : tileCheckSet) {
        if (ci >= m.tiles.size() || ci >= cd.rdpTiles.size() || pi >= pd.rdpTiles.size()) continue;
        if (m.tiles[ci].matched || pi >= m.prevTilesMatched.size() || m.prevTilesMatched[pi]) continue;
        const interop::RDPTile &c = cd.rdpTiles[ci];
        const interop::RDPTile &p = pd.rdpTiles[pi];
        // A history is carried over only if both tiles have the same format, layout, masks, shifts
        // and flags; otherwise their coordinates would not be comparable.
        if (c.fmt != p.fmt || c.siz != p.siz || c.stride != p.stride || c.masks != p.masks || c.maskt != p.maskt || c.shifts != p.shifts ||
            c.shiftt != p.shiftt || c.cms != p.cms || c.cmt != p.cmt) {
            continue;
        }

        GameFrameMap::TileMap &e = m.tiles[ci];
        if (pm != nullptr && pi < pm->tiles.size()) e = pm->tiles[pi];
        const float curValues[4] = {c.uls, c.ult, c.lrs, c.lrt};
        const float prevValues[4] = {p.uls, p.ult, p.lrs, p.lrt};
        bool moved = false;
        for (int k = 0; k < 4; k++) {
            const bool s = (k % 2) == 0;
            const uint32_t maskWidth = s ? c.masks : c.maskt;
            const uint32_t flags = s ? c.cms : c.cmt;
            const float d = e.delta[k];
            e.start[k] = curValues[k] - d;
            const float r = curValues[k] - prevValues[k];
            moved = moved || (r != 0.0f);
            bool wrapped = false;
            if (flags == 0) {
                // Tests whether the coordinate went where the kept delta predicted, modulo the
                // period. With a mask width of 32 the period is 128: from 120 with a delta of 10
                // the prediction is 130, which wraps to 2. If the current value is 2, the delta
                // stays 10 instead of becoming -118.
                int64_t predicted = std::llround(prevValues[k] + d);
                int64_t actual = std::llround(curValues[k]);
                if (maskWidth != 0) {
                    const int64_t period = 4 * int64_t(maskWidth);
                    predicted = wrapModulo(predicted, period);
                    actual = wrapModulo(actual, period);
                }
                wrapped = (predicted == actual);
            }
            // A jump of half a period or more is not accepted as a new speed, since it could as
            // well be a short step across the edge. With a mask width of 32, changes below 64 in
            // size replace the delta and larger ones leave the old delta in place.
            if (!wrapped && std::fabs(r) < 2.0f * float(maskWidth)) e.delta[k] = r;
        }
        e.matched = true;
        m.prevTilesMatched[pi] = true;
        // Only ever raised here and reset once in matchWorkloads, so it reports movement in any
        // matched tile of either scene list. It follows the raw change, even where the delta was
        // kept.
        if (moved) tilesMoved = true;
    }
}

} // namespace Gleam
