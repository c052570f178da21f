/*
 * Computes the matrices and texture tile edges a workload is drawn with at a moment between two
 * game frames, and sends them to GPU buffers. Each processor runs in the same order: setup makes
 * the uploader, process derives the interpolated arrays in DrawData from the recorded ones and the
 * frame map, and upload passes pointers to those arrays to the uploader. The recorded arrays are
 * read and left unchanged, so process can run again with another weight. process and upload must
 * see the same frame and map, because both decide from them which workloads are interpolated.
 */
#include "gleam_interpolation_processors.hpp"

namespace Gleam {

namespace {

// Gives callers one null test for two cases: a workload index past the map list and a workload the
// map marks as unmapped. Callers test prevGameFrame themselves before they rely on the result.
const GameFrameMap::WorkloadMap *mappedMap(const InterpolationParams &params, uint32_t workloadIndex) {
    const std::vector<GameFrameMap::WorkloadMap> &maps = params.gameFrame->workloadMaps;
    if (workloadIndex >= maps.size() || !maps[workloadIndex].mapped) return nullptr;
    return &maps[workloadIndex];
}

// The inverse transpose keeps normals perpendicular to surfaces under uneven scaling: a world
// matrix that doubles x must halve the x of a normal before it is normalised.
float4x4 normalTransform(const float4x4 &world) { return transpose(inverse(world)); }

// Takes the matrix by value, so the recorded projection stays unscaled. View and projection are
// multiplied in that order, so the first column produces clip-space x and nothing else is scaled.
float4x4 scaleFirstColumn(float4x4 m, float b) {
    for (int r = 0; r < 4; r++) m[r][0] *= b;
    return m;
}

// The reset destroys the old uploader before the new one is built; plain assignment would have
// both alive for a moment.
void replaceUploader(std::unique_ptr<BufferUploader> &uploader, RenderWorker *worker) {
    uploader.reset();
    uploader = std::make_unique<BufferUploader>(worker->device);
}

// Matrices and tiles go up whole, as structured storage of 64-byte elements.
template <typename T>
void addUpload(std::vector<BufferUploader::Upload> &uploads, const std::vector<T> &array, uint64_t count, BufferPair &pair) {
    static_assert(sizeof(T) == 64);
    BufferUploader::Upload &upload = uploads.emplace_back();
    // The upload holds a bare pointer, so the array must not be resized or destroyed between this
    // call and submit. The caller also guarantees at least count elements.
    upload.data = array.data();
    upload.begin = 0;
    upload.end = count;
    upload.stride = sizeof(T);
    upload.bufferFlags = RenderBufferFlag::STORAGE;
    upload.formats.clear();
    upload.bufferPair = &pair;
}

} // namespace

void ProjectionProcessor::setup(RenderWorker *worker) { replaceUploader(uploader, worker); }

void TransformProcessor::setup(RenderWorker *worker) { replaceUploader(uploader, worker); }

void TileProcessor::setup(RenderWorker *worker) { replaceUploader(uploader, worker); }

// Seeds every interpolated array from the recorded matrices, then lets processScene overwrite the
// entries that scenes refer to. The seeding gives the arrays the recorded length, which the
// indexed writes in processScene and the count in upload depend on, and covers transforms that no
// scene uses.
void ProjectionProcessor::process(const ProcessParams &params) {
    for (uint32_t w : params.gameFrame->workloadIndices) {
        DrawData &d = params.workloadQueue->workloads[w].drawData;
        d.viewTransformsInterpolated = d.viewTransforms;
        d.projTransformsInterpolated = d.projTransforms;
        d.viewProjTransformsInterpolated = d.viewProjTransforms;
        // The previous-position arrays also start from the current frame's matrices, so an entry
        // without a match shows no camera movement.
        d.prevViewTransformsInterpolated = d.viewTransforms;
        d.prevProjTransformsInterpolated = d.projTransforms;
        d.prevViewProjTransformsInterpolated = d.viewProjTransforms;
    }
    const GameFrame &frame = *params.gameFrame;
    // The scene index counts within its own list, so perspective scene 0 and orthographic scene 0
    // both arrive as 0. The debugger camera test therefore checks the projection type as well.
    for (uint32_t i = 0; i < frame.perspectiveScenes.size(); i++) processScene(params, frame.perspectiveScenes[i], i, true);
    for (uint32_t i = 0; i < frame.orthographicScenes.size(); i++) processScene(params, frame.orthographicScenes[i], i, false);
}

// Works from the recorded matrices, not the interpolated ones, so two projections sharing a
// transform index do not apply the aspect scale twice; the later one simply replaces the entry.
void ProjectionProcessor::processScene(const ProcessParams &params, const GameScene &scene, uint32_t sceneIndex, bool perspective) {
    WorkloadQueue &queue = *params.workloadQueue;
    for (const GameIndices::Projection &indices : scene.projections) {
        Workload &workload = queue.workloads[indices.workloadIndex];
        const FramebufferPair &pair = workload.fbPairs[indices.pairIndex];
        const Projection &projection = pair.projections[indices.projectionIndex];
        // Skipped projections keep the recorded matrices that process copied in.
        if (projection.rect.isNull()) continue;

        DrawData &d = workload.drawData;
        const uint32_t t = projection.transformIndex;
        if (t >= d.viewTransforms.size()) continue;

        // Projections drawn for the console's 4:3 screen are widened to the output's ratio: all
        // orthographic ones at the centre origin, perspective ones only when they fill the width
        // of what the pair drew and are wider than tall.
        const uint16_t origin = t < d.viewportOrigins.size() ? d.viewportOrigins[t] : 0;
        // A factor of 1 leaves the projection as recorded. With an aspectRatioScale of 4/3 the
        // cases below give 0.75, so x shrinks to three quarters and more of the scene fits across
        // the wider output.
        float b = 1.0f;
        if (origin == DrawCall::NoOrigin) {
            if (!perspective) {
                b = 1.0f / params.aspectRatioScale;
            } else {
                const FixedRect &rect = projection.rect;
                const FixedRect &area = pair.drawRect;
                // Both edges must reach the drawn area: if that spans 0 to 1280, a rect from 0 to
                // 1280 can qualify, while one from 4 to 1280 keeps the factor at 1.
                if (rect.ulx <= area.ulx && rect.lrx >= area.lrx && rect.width(true, true) > rect.height(true, true)) {
                    b = 1.0f / params.aspectRatioScale;
                }
            }
        }

        const DebuggerCamera &camera = workload.debuggerCamera;
        float4x4 view = d.viewTransforms[t];
        float4x4 proj = d.projTransforms[t];
        // The camera matrices are swapped in before the scaling below, so the debugger view gets
        // the same aspect correction as the game's own.
        if (camera.enabled && projection.type == Projection::Type::Perspective && sceneIndex == camera.sceneIndex) {
            view = camera.viewMatrix;
            proj = camera.projMatrix;
        }
        proj = scaleFirstColumn(proj, b);

        float4x4 curView = view, prevView = view, curProj = proj, prevProj = proj;
        const GameFrameMap::WorkloadMap *map = params.prevGameFrame != nullptr ? mappedMap(params, indices.workloadIndex) : nullptr;
        // An enabled debugger camera turns blending off for every projection of its workload,
        // including those whose matrices it does not replace.
        if (map != nullptr && !camera.enabled && t < map->viewProjections.size() && map->viewProjections[t].matched) {
            const GameFrameMap::ViewProjectionMap &e = map->viewProjections[t];
            const DrawData &pd = queue.workloads[map->prevWorkloadIndex].drawData;
            // The one bounds check serves both arrays read below, which relies on the view and
            // projection arrays having equal length.
            if (e.prevIndex < pd.viewTransforms.size()) {
                const float4x4 &previousView = pd.viewTransforms[e.prevIndex];
                // The previous projection gets the current factor too; blending a scaled matrix
                // with an unscaled one would make the picture's width drift with the weight.
                const float4x4 previousProj = scaleFirstColumn(pd.projTransforms[e.prevIndex], b);
                curView = e.rigidBody.lerp(params.weight, previousView, view, true);
                prevView = e.rigidBody.lerp(params.prevWeight, previousView, view, true);
                // When the rigid body blends neither position nor rotation, both projections stay
                // at the current frame's.
                if (e.rigidBody.interpolateLinear || e.rigidBody.interpolateRotation) {
                    curProj = lerpMatrix(previousProj, proj, params.weight);
                    prevProj = lerpMatrix(previousProj, proj, params.prevWeight);
                }
            }
        }

        d.viewTransformsInterpolated[t] = curView;
        d.projTransformsInterpolated[t] = curProj;
        // The product is rebuilt from its parts even for unmatched projections, because the
        // recorded product lacks the aspect scale and the debugger camera.
        d.viewProjTransformsInterpolated[t] = mul(curView, curProj);
        d.prevViewTransformsInterpolated[t] = prevView;
        d.prevProjTransformsInterpolated[t] = prevProj;
        d.prevViewProjTransformsInterpolated[t] = mul(prevView, prevProj);
    }
}

// Unmapped workloads get normal matrices and leave both interpolated arrays empty. Mapped ones
// push exactly one entry per world transform to all three arrays, matched or not, so an index
// means the same transform in each.
void TransformProcessor::process(const ProcessParams &params) {
    WorkloadQueue &queue = *params.workloadQueue;
    for (uint32_t w : params.gameFrame->workloadIndices) {
        DrawData &d = queue.workloads[w].drawData;
        d.worldTransformsInterpolated.clear();
        d.prevWorldTransformsInterpolated.clear();
        d.normalTransforms.clear();

        const GameFrameMap::WorkloadMap *map = params.prevGameFrame != nullptr ? mappedMap(params, w) : nullptr;
        if (map == nullptr) {
            for (const float4x4 &world : d.worldTransforms) d.normalTransforms.push_back(normalTransform(world));
            continue;
        }

        const DrawData &pd = queue.workloads[map->prevWorkloadIndex].drawData;
        for (size_t k = 0; k < d.worldTransforms.size(); k++) {
            const float4x4 &world = d.worldTransforms[k];
            const GameFrameMap::TransformMap *e = k < map->transforms.size() ? &map->transforms[k] : nullptr;
            if (e != nullptr && e->matched && e->prevIndex < pd.worldTransforms.size()) {
                const float4x4 &previous = pd.worldTransforms[e->prevIndex];
                const float4x4 current = e->rigidBody.lerp(params.weight, previous, world, true);
                d.worldTransformsInterpolated.push_back(current);
                // Normals come from the blended matrix, so lighting follows the geometry as it is
                // drawn.
                d.normalTransforms.push_back(normalTransform(current));
                // The same pair of matrices is blended at prevWeight, which gives the position to
                // measure motion from.
                d.prevWorldTransformsInterpolated.push_back(e->rigidBody.lerp(params.prevWeight, previous, world, true));
            } else {
                d.worldTransformsInterpolated.push_back(world);
                d.prevWorldTransformsInterpolated.push_back(world);
                d.normalTransforms.push_back(normalTransform(world));
            }
        }
    }
}

// The early exits leave rdpTilesInterpolated with whatever it held before; upload repeats the same
// tests, so that content is not sent.
void TileProcessor::process(const ProcessParams &params) {
    if (params.prevGameFrame == nullptr) return;
    WorkloadQueue &queue = *params.workloadQueue;
    for (uint32_t w : params.gameFrame->workloadIndices) {
        const GameFrameMap::WorkloadMap *map = mappedMap(params, w);
        if (map == nullptr) continue;
        DrawData &d = queue.workloads[w].drawData;
        // The copy gives unmatched tiles, and tiles past the end of the map, their current values.
        d.rdpTilesInterpolated = d.rdpTiles;
        for (size_t k = 0; k < d.rdpTilesInterpolated.size() && k < map->tiles.size(); k++) {
            const GameFrameMap::TileMap &e = map->tiles[k];
            if (!e.matched) continue;
            interop::RDPTile &tile = d.rdpTilesInterpolated[k];
            float *values[4] = {&tile.uls, &tile.ult, &tile.lrs, &tile.lrt};
            // Edges move from the map's start values towards the current ones: a start of 10, a
            // current value of 18 and a weight of 0.25 give 12.
            for (int c = 0; c < 4; c++) *values[c] = e.start[c] + (*values[c] - e.start[c]) * params.weight;
        }
    }
}

// Just the combined matrices are uploaded here. The count comes from the recorded array, whose
// length process gave to the interpolated one.
void ProjectionProcessor::upload(const ProcessParams &params) {
    uploads.clear();
    for (uint32_t w : params.gameFrame->workloadIndices) {
        Workload &workload = params.workloadQueue->workloads[w];
        const DrawData &d = workload.drawData;
        addUpload(uploads, d.viewProjTransformsInterpolated, d.viewProjTransforms.size(), workload.drawBuffers[DrawBuffers::ViewProjTransformsBuffer]);
    }
    uploader->submit(params.worker, uploads);
}

void TransformProcessor::upload(const ProcessParams &params) {
    uploads.clear();
    for (uint32_t w : params.gameFrame->workloadIndices) {
        Workload &workload = params.workloadQueue->workloads[w];
        const DrawData &d = workload.drawData;
        const uint64_t count = d.worldTransforms.size();
        // Workloads that were not interpolated (no previous frame, or not mapped) keep their
        // interpolated arrays empty: the recorded transforms go up instead.
        const bool interpolated = params.prevGameFrame != nullptr && mappedMap(params, w) != nullptr;
        DrawBuffers &b = workload.drawBuffers;
        addUpload(uploads, interpolated ? d.worldTransformsInterpolated : d.worldTransforms, count, b[DrawBuffers::WorldTransformsBuffer]);
        addUpload(uploads, interpolated ? d.prevWorldTransformsInterpolated : d.worldTransforms, count, b[DrawBuffers::PrevWorldTransformsBuffer]);
        addUpload(uploads, d.normalTransforms, count, b[DrawBuffers::NormalTransformsBuffer]);
    }
    uploader->submit(params.worker, uploads);
}

void TileProcessor::upload(const ProcessParams &params) {
    uploads.clear();
    if (params.prevGameFrame != nullptr) {
        for (uint32_t w : params.gameFrame->workloadIndices) {
            // A workload without a map gets no upload here, so its tile buffer is left as it is.
            if (mappedMap(params, w) == nullptr) continue;
            Workload &workload = params.workloadQueue->workloads[w];
            const DrawData &d = workload.drawData;
            addUpload(uploads, d.rdpTilesInterpolated, d.rdpTiles.size(), workload.drawBuffers[DrawBuffers::RDPTilesBuffer]);
        }
    }
    if (!uploads.empty()) uploader->submit(params.worker, uploads);
}

} // namespace Gleam
