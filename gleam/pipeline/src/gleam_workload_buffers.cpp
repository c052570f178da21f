/*
 * Moves a workload's CPU arrays into GPU buffers and sizes the buffers that compute passes write.
 * uploadDrawData describes the range of each array as one upload and submits them as a batch.
 * updateOutputBuffers works from the vertex and index counts and replaces a buffer only when it
 * has become too small, without keeping its contents.
 */
#include "gleam_workload_buffers.hpp"

#include <utility>
#include <vector>

namespace Gleam {

namespace {

// Storage that compute passes write.
constexpr RenderBufferFlags UnorderedAccess = RenderBufferFlag::UNORDERED_ACCESS_FORMATTED;
constexpr RenderBufferFlags Vertex = RenderBufferFlag::VERTEX;
constexpr RenderBufferFlags Index = RenderBufferFlag::INDEX;
constexpr RenderBufferFlags Storage = RenderBufferFlag::STORAGE;
constexpr RenderBufferFlags Formatted = RenderBufferFlag::FORMATTED;

// Appends a description and copies no array data. The entry points into the array and at the
// buffer pair, so neither may move while the uploader still works on it.
template <typename T>
void addUpload(std::vector<BufferUploader::Upload> &uploads, const std::vector<T> &array, const Workload::Range &range, uint64_t stride,
               RenderBufferFlags flags, std::initializer_list<RenderFormat> formats, BufferPair &pair) {
    static_assert(sizeof(T) > 0);
    BufferUploader::Upload &upload = uploads.emplace_back();
    upload.data = array.data();
    // The range is counted in steps of stride bytes, not in bytes.
    upload.begin = range.first;
    upload.end = range.second;
    upload.stride = stride;
    upload.bufferFlags = flags;
    upload.formats.assign(formats);
    upload.bufferPair = &pair;
}

} // namespace

void uploadDrawData(Workload &workload, RenderWorker *worker, BufferUploader *uploader) {
    // Kept per thread so that its storage is reused from call to call. It is cleared first because
    // old entries point into the arrays of an earlier workload.
    thread_local std::vector<BufferUploader::Upload> uploads;
    uploads.clear();

    const DrawData &d = workload.drawData;
    const auto &r = workload.drawDataRanges;
    DrawBuffers &b = workload.drawBuffers;
    // Face indices and world positions are both marked as acceleration structure input, here and
    // in updateOutputBuffers, but only on a device that reports ray tracing.
    const RenderBufferFlags faceFlags = Index | Storage | (worker->device->getCapabilities().raytracing ? RenderBufferFlags(RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT) : RenderBufferFlags(0));

    addUpload(uploads, d.positions, r[Workload::RangePositions], 2, Formatted, {RenderFormat::R16_SINT}, b[DrawBuffers::PositionsBuffer]);
    addUpload(uploads, d.positionDeltas, r[Workload::RangePositionDeltas], 2, Formatted, {RenderFormat::R16_SINT}, b[DrawBuffers::PositionDeltasBuffer]);
    addUpload(uploads, d.texcoords, r[Workload::RangeTexcoords], 4, Formatted | Vertex, {RenderFormat::R32_FLOAT}, b[DrawBuffers::TexcoordsBuffer]);
    // Two formats give two views of the same bytes, one unsigned and one signed.
    addUpload(uploads, d.colorNormals, r[Workload::RangeColorNormals], 1, Formatted | Storage, {RenderFormat::R8_UINT, RenderFormat::R8_SINT},
              b[DrawBuffers::ColorNormalsBuffer]);
    addUpload(uploads, d.viewProjIndices, r[Workload::RangeViewProjIndices], 2, Formatted | Storage, {RenderFormat::R16_UINT},
              b[DrawBuffers::ViewProjIndicesBuffer]);
    addUpload(uploads, d.worldIndices, r[Workload::RangeWorldIndices], 2, Formatted | Storage, {RenderFormat::R16_UINT}, b[DrawBuffers::WorldIndicesBuffer]);
    addUpload(uploads, d.fogIndices, r[Workload::RangeFogIndices], 2, Formatted | Storage, {RenderFormat::R16_UINT}, b[DrawBuffers::FogIndicesBuffer]);
    addUpload(uploads, d.lightIndices, r[Workload::RangeLightIndices], 2, Formatted | Storage, {RenderFormat::R16_UINT}, b[DrawBuffers::LightIndicesBuffer]);
    addUpload(uploads, d.lightCounts, r[Workload::RangeLightCounts], 1, Formatted | Storage, {RenderFormat::R8_UINT}, b[DrawBuffers::LightCountsBuffer]);
    addUpload(uploads, d.lookAtIndices, r[Workload::RangeLookAtIndices], 2, Formatted | Storage, {RenderFormat::R16_UINT},
              b[DrawBuffers::LookAtIndicesBuffer]);
    // An empty format list goes with buffers that lack the Formatted flag: they are read as
    // indices, vertices or structures and need no typed view.
    addUpload(uploads, d.faceIndices, r[Workload::RangeFaceIndices], 4, faceFlags, {}, b[DrawBuffers::FaceIndicesBuffer]);
    addUpload(uploads, d.modifyPositions, r[Workload::RangeModifyPositions], 4, Formatted, {RenderFormat::R32_UINT}, b[DrawBuffers::ModifyPositionsBuffer]);
    addUpload(uploads, d.rdpParams, r[Workload::RangeRDPParams], sizeof(interop::RDPParams), Storage, {}, b[DrawBuffers::RDPParamsBuffer]);
    addUpload(uploads, d.renderParams, r[Workload::RangeRenderParams], sizeof(interop::RenderParams), Storage, {}, b[DrawBuffers::RenderParamsBuffer]);
    addUpload(uploads, d.rdpTiles, r[Workload::RangeRDPTiles], sizeof(interop::RDPTile), Storage, {}, b[DrawBuffers::RDPTilesBuffer]);
    addUpload(uploads, d.rspViewports, r[Workload::RangeRSPViewports], sizeof(interop::RSPViewport), Storage, {}, b[DrawBuffers::RSPViewportsBuffer]);
    addUpload(uploads, d.rspFogs, r[Workload::RangeRSPFogs], sizeof(interop::RSPFog), Storage, {}, b[DrawBuffers::RSPFogsBuffer]);
    addUpload(uploads, d.rspLights, r[Workload::RangeRSPLights], sizeof(interop::RSPLight), Storage, {}, b[DrawBuffers::RSPLightsBuffer]);
    addUpload(uploads, d.rspLookAts, r[Workload::RangeRSPLookAts], sizeof(interop::RSPLookAt), Storage, {}, b[DrawBuffers::RSPLookAtsBuffer]);
    addUpload(uploads, d.triPositions, r[Workload::RangeTriPositions], 4, Vertex, {}, b[DrawBuffers::TriPositionsBuffer]);
    addUpload(uploads, d.triTexcoords, r[Workload::RangeTriTexcoords], 4, Vertex, {}, b[DrawBuffers::TriTexcoordsBuffer]);
    addUpload(uploads, d.triColors, r[Workload::RangeTriColors], 4, Vertex, {}, b[DrawBuffers::TriColorsBuffer]);

    uploader->submit(worker, uploads);
}

// flags count only when a buffer is created. If the capacity suffices they are ignored, so a given
// buffer should be requested with the same flags each time.
void updateOutputBuffer(RenderWorker *worker, ComputedBuffer &computedBuffer, uint64_t requiredSize, RenderBufferFlags flags) {
    // A required size of 0 returns here too, so a workload without vertices creates nothing.
    if (computedBuffer.capacity >= requiredSize) {
        return;
    }

    // Adds half again as much room, then rounds up to 256 bytes, so that slow growth does not
    // replace the buffer each time: 1000 bytes become 1500 and then 1536.
    computedBuffer.capacity = (requiredSize * 3 / 2 + 255) / 256 * 256;
    RenderBufferDesc desc;
    desc.size = computedBuffer.capacity;
    desc.heapType = RenderHeapType::DEFAULT;
    desc.flags = flags | Storage | UnorderedAccess;
    computedBuffer.buffer = worker->device->createBuffer(desc);
    // Nothing is copied from the old buffer, so the mark starts over with the new one.
    computedBuffer.fillMark = 0;
}

// Run this before the passes that write these buffers are recorded, because a replaced buffer
// loses its contents.
void updateOutputBuffers(Workload &workload, RenderWorker *worker) {
    // There is one world index per vertex, so its length serves as the vertex count. For 1000
    // vertices the screen positions need 16000 bytes and get 24064.
    const uint64_t n = workload.drawData.worldIndices.size();
    const RenderBufferFlags worldPositionFlags = worker->device->getCapabilities().raytracing ? RenderBufferFlags(RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT) : RenderBufferFlags(0);
    OutputBuffers &o = workload.outputBuffers;
    updateOutputBuffer(worker, o[OutputBuffers::ScreenPositionsBuffer], 16 * n, Vertex);
    updateOutputBuffer(worker, o[OutputBuffers::TexcoordsBuffer], 8 * n, Vertex);
    updateOutputBuffer(worker, o[OutputBuffers::ColorsBuffer], 16 * n, Vertex);
    updateOutputBuffer(worker, o[OutputBuffers::WorldPositionsBuffer], 16 * n, worldPositionFlags);
    updateOutputBuffer(worker, o[OutputBuffers::WorldNormalsBuffer], 16 * n, 0);
    updateOutputBuffer(worker, o[OutputBuffers::WorldVelocitiesBuffer], 16 * n, 0);
    // Widened before the multiplication, so that the byte size is not computed in 32 bits.
    updateOutputBuffer(worker, o[OutputBuffers::TestZIndicesBuffer], 4 * uint64_t(workload.testZIndexCount), Index);
}

} // namespace Gleam
