/*
 * Records the compute passes that turn a frame's vertex data into screen-space and world-space
 * output buffers. Each processor works in two stages: process sets the constants, advances the
 * fill marks and writes the descriptor set, then recordCommandList records the dispatches from
 * that state. The fill marks make the work incremental, as a call covers just the vertices added
 * since the mark was last moved. RSPProcessor writes positions, texture coordinates and colours
 * and then applies position modifications; VertexProcessor writes world positions, normals and
 * velocities.
 */
#include "gleam_rsp_processor.hpp"

namespace Gleam {

namespace {

// Must equal the thread group size that the shader library gives the process, modify and world
// pipelines, which is 64 by 1 by 1. A larger value here would leave vertices unprocessed.
constexpr uint32_t GroupSize = 64;

// Rounds up, so that a partly filled last group still runs: 64 vertices need one group, 65 need
// two, and 0 need none.
uint32_t groupsFor(uint32_t count) { return (count + GroupSize - 1) / GroupSize; }

// A formatted buffer: the pair's device buffer, whole, with its first (or given) typed view when
// the pair has one.
void setFormatted(RenderDescriptorSet *set, uint32_t descriptorIndex, const BufferPair &pair, uint32_t viewIndex = 0) {
    // An index past the end gives a null view instead of reading beyond the vector.
    const RenderBufferFormattedView *view = viewIndex < pair.formattedViews.size() ? pair.formattedViews[viewIndex].get() : nullptr;
    set->setBuffer(descriptorIndex, pair.defaultBuffer.get(), 0, nullptr, view);
}

void setStructured(RenderDescriptorSet *set, uint32_t descriptorIndex, const RenderBuffer *buffer, uint32_t stride) {
    const RenderBufferStructuredView view = {stride, 0};
    set->setBuffer(descriptorIndex, buffer, 0, &view);
}

void bufferBarriers(RenderWorker *worker, RenderBarrierStages stages, std::initializer_list<const RenderBuffer *> buffers, RenderBufferAccess access) {
    // Room for three barriers, the largest number passed by the callers here. Grow the array
    // before passing a longer list.
    RenderBufferBarrier barriers[3];
    uint32_t count = 0;
    for (const RenderBuffer *buffer : buffers) barriers[count++] = {buffer, access};
    worker->commandList->barriers(stages, barriers, count, nullptr, 0);
}

} // namespace

RSPProcessor::RSPProcessor(RenderDevice *device) {
    processSet = std::make_unique<RSPProcessDescriptorSet>(device);
    modifySet = std::make_unique<RSPModifyDescriptorSet>(device);
}

RSPProcessor::~RSPProcessor() {
    modifySet.reset();
    processSet.reset();
}

// Has to run before recordCommandList, which reads the constants and descriptor sets filled in
// here. The output buffers must already have room for all the vertices, since nothing here grows
// them.
void RSPProcessor::process(const ProcessParams &params) {
    OutputBuffers &out = *params.outputBuffers;
    const DrawBuffers &in = *params.drawBuffers;
    const uint32_t total = uint32_t(params.drawData->worldIndices.size());
    ComputedBuffer &screenPos = out[OutputBuffers::ScreenPositionsBuffer];
    ComputedBuffer &screenTc = out[OutputBuffers::TexcoordsBuffer];
    ComputedBuffer &screenCol = out[OutputBuffers::ColorsBuffer];
    // A position takes 16 bytes, so the mark divided by 16 is the first vertex not yet handled.
    // With a mark of 1600 and 250 vertices in total, the start is 100 and the count 150.
    processConstants.vertexStart = uint32_t(screenPos.fillMark / 16);
    // The comparison keeps the unsigned subtraction from wrapping to a huge count when the mark is
    // already at or past the total.
    processConstants.vertexCount = total > processConstants.vertexStart ? total - processConstants.vertexStart : 0;
    processConstants.prevFrameWeight = params.prevFrameWeight;
    processConstants.curFrameWeight = params.curFrameWeight;
    // The marks move now, before the dispatch is recorded, so a second call without new vertices
    // gets a count of 0. All three must advance by the same number of vertices, because the start
    // is worked out from the position mark alone.
    screenPos.fillMark += 16ull * processConstants.vertexCount;
    screenTc.fillMark += 8ull * processConstants.vertexCount;
    screenCol.fillMark += 16ull * processConstants.vertexCount;

    RenderDescriptorSet *set = processSet->get();
    const RSPProcessDescriptorSet &s = *processSet;
    setFormatted(set, s.srcPos, in[DrawBuffers::PositionsBuffer]);
    setFormatted(set, s.srcVel, in[DrawBuffers::PositionDeltasBuffer]);
    setFormatted(set, s.srcTc, in[DrawBuffers::TexcoordsBuffer]);
    // Colours and normals share one buffer and are told apart by its typed views, 0 for colours
    // and 1 for normals.
    setFormatted(set, s.srcCol, in[DrawBuffers::ColorNormalsBuffer], 0);
    setFormatted(set, s.srcNorm, in[DrawBuffers::ColorNormalsBuffer], 1);
    setFormatted(set, s.srcViewProjIndices, in[DrawBuffers::ViewProjIndicesBuffer]);
    setFormatted(set, s.srcWorldIndices, in[DrawBuffers::WorldIndicesBuffer]);
    setFormatted(set, s.srcFogIndices, in[DrawBuffers::FogIndicesBuffer]);
    setFormatted(set, s.srcLightIndices, in[DrawBuffers::LightIndicesBuffer]);
    setFormatted(set, s.srcLightCounts, in[DrawBuffers::LightCountsBuffer]);
    setFormatted(set, s.srcLookAtIndices, in[DrawBuffers::LookAtIndicesBuffer]);
    // The strides are the element sizes in bytes and have to agree with both the shader's
    // structures and the data uploaded to these buffers.
    setStructured(set, s.rspViewportVector, in[DrawBuffers::RSPViewportsBuffer].defaultBuffer.get(), 24);
    setStructured(set, s.rspFogVector, in[DrawBuffers::RSPFogsBuffer].defaultBuffer.get(), 8);
    setStructured(set, s.rspLightVector, in[DrawBuffers::RSPLightsBuffer].defaultBuffer.get(), 48);
    setStructured(set, s.rspLookAtVector, in[DrawBuffers::RSPLookAtsBuffer].defaultBuffer.get(), 24);
    setStructured(set, s.viewProjTransforms, in[DrawBuffers::ViewProjTransformsBuffer].defaultBuffer.get(), 64);
    setStructured(set, s.worldTransforms, in[DrawBuffers::WorldTransformsBuffer].defaultBuffer.get(), 64);
    setStructured(set, s.dstPos, screenPos.buffer.get(), 16);
    setStructured(set, s.dstTc, screenTc.buffer.get(), 8);
    setStructured(set, s.dstCol, screenCol.buffer.get(), 16);

    // Every modification of the frame is applied again over the screen positions.
    modifyConstants.modifyCount = uint32_t(params.drawData->modifyPositions.size() / 2) & 0x7FFFFFFFu;
    setFormatted(modifySet->get(), modifySet->srcModifyPos, in[DrawBuffers::ModifyPositionsBuffer]);
    // The same buffer that the process pass writes, so the modifications land on its results.
    setStructured(modifySet->get(), modifySet->screenPos, screenPos.buffer.get(), 16);
}

// The process pass goes first because the modify pass changes positions it has written; in the
// other order the modifications would be overwritten. Each pass is skipped on its own when its
// count is 0, so modifications are still applied in a call that brings no new vertices.
void RSPProcessor::recordCommandList(RenderWorker *worker, const ShaderLibrary *shaderLibrary, const OutputBuffers *outputBuffers) {
    RenderCommandList *list = worker->commandList.get();
    const RenderBuffer *screenPos = (*outputBuffers)[OutputBuffers::ScreenPositionsBuffer].buffer.get();
    const RenderBuffer *screenTc = (*outputBuffers)[OutputBuffers::TexcoordsBuffer].buffer.get();
    const RenderBuffer *screenCol = (*outputBuffers)[OutputBuffers::ColorsBuffer].buffer.get();
    if (processConstants.vertexCount != 0) {
        // The buffers must be writable by compute before the dispatch. The matching barrier after
        // it makes the results visible to the graphics stages that read them.
        bufferBarriers(worker, RenderBarrierStage::COMPUTE, {screenPos, screenTc, screenCol}, RenderBufferAccess::WRITE);
        list->setPipeline(shaderLibrary->rspProcessPipeline.get());
        list->setComputePipelineLayout(shaderLibrary->rspProcessLayout.get());
        list->setComputePushConstants(0, &processConstants);
        list->setComputeDescriptorSet(processSet->get(), 0);
        list->dispatch(groupsFor(processConstants.vertexCount), 1, 1);
        bufferBarriers(worker, RenderBarrierStage::GRAPHICS, {screenPos, screenTc, screenCol}, RenderBufferAccess::READ);
    }
    // Two entries of modifyPositions make one modification, so a list of 6 gives a count of 3.
    if (modifyConstants.modifyCount != 0) {
        // Needed even straight after the process pass, whose last barrier left the positions
        // readable by graphics.
        bufferBarriers(worker, RenderBarrierStage::COMPUTE, {screenPos}, RenderBufferAccess::WRITE);
        list->setPipeline(shaderLibrary->rspModifyPipeline.get());
        list->setComputePipelineLayout(shaderLibrary->rspModifyLayout.get());
        list->setComputePushConstants(0, &modifyConstants);
        list->setComputeDescriptorSet(modifySet->get(), 0);
        list->dispatch(groupsFor(modifyConstants.modifyCount), 1, 1);
        bufferBarriers(worker, RenderBarrierStage::GRAPHICS, {screenPos}, RenderBufferAccess::READ);
    }
}

VertexProcessor::VertexProcessor(RenderDevice *device) { worldSet = std::make_unique<RSPWorldDescriptorSet>(device); }

VertexProcessor::~VertexProcessor() { worldSet.reset(); }

// Follows the same scheme as RSPProcessor::process, but from the world position mark, so the two
// processors advance independently of each other.
void VertexProcessor::process(const ProcessParams &params) {
    OutputBuffers &out = *params.outputBuffers;
    const DrawBuffers &in = *params.drawBuffers;
    const uint32_t total = uint32_t(params.drawData->worldIndices.size());
    ComputedBuffer &worldPos = out[OutputBuffers::WorldPositionsBuffer];
    ComputedBuffer &worldNorm = out[OutputBuffers::WorldNormalsBuffer];
    ComputedBuffer &worldVel = out[OutputBuffers::WorldVelocitiesBuffer];
    worldConstants.vertexStart = uint32_t(worldPos.fillMark / 16);
    worldConstants.vertexCount = total > worldConstants.vertexStart ? total - worldConstants.vertexStart : 0;
    worldConstants.prevFrameWeight = params.prevFrameWeight;
    worldConstants.curFrameWeight = params.curFrameWeight;
    // All three outputs use 16 bytes per vertex, and their marks must stay in step with the
    // position mark that gives the start.
    worldPos.fillMark += 16ull * worldConstants.vertexCount;
    worldNorm.fillMark += 16ull * worldConstants.vertexCount;
    worldVel.fillMark += 16ull * worldConstants.vertexCount;

    RenderDescriptorSet *set = worldSet->get();
    const RSPWorldDescriptorSet &s = *worldSet;
    setFormatted(set, s.srcPos, in[DrawBuffers::PositionsBuffer]);
    setFormatted(set, s.srcVel, in[DrawBuffers::PositionDeltasBuffer]);
    setFormatted(set, s.srcNorm, in[DrawBuffers::ColorNormalsBuffer], 1);
    setFormatted(set, s.srcIndices, in[DrawBuffers::WorldIndicesBuffer]);
    setStructured(set, s.worldMats, in[DrawBuffers::WorldTransformsBuffer].defaultBuffer.get(), 64);
    setStructured(set, s.invTWorldMats, in[DrawBuffers::NormalTransformsBuffer].defaultBuffer.get(), 64);
    // The previous transforms are bound beside the current ones; the world pass is the one here
    // that takes both.
    setStructured(set, s.prevWorldMats, in[DrawBuffers::PrevWorldTransformsBuffer].defaultBuffer.get(), 64);
    setStructured(set, s.dstPos, worldPos.buffer.get(), 16);
    setStructured(set, s.dstNorm, worldNorm.buffer.get(), 16);
    setStructured(set, s.dstVel, worldVel.buffer.get(), 16);
}

void VertexProcessor::recordCommandList(RenderWorker *worker, const ShaderLibrary *shaderLibrary, const OutputBuffers *outputBuffers) {
    // Nothing to dispatch, and so no barriers: the buffers keep the state that the last recording
    // left them in.
    if (worldConstants.vertexCount == 0) {
        return;
    }
    RenderCommandList *list = worker->commandList.get();
    const RenderBuffer *worldPos = (*outputBuffers)[OutputBuffers::WorldPositionsBuffer].buffer.get();
    const RenderBuffer *worldNorm = (*outputBuffers)[OutputBuffers::WorldNormalsBuffer].buffer.get();
    const RenderBuffer *worldVel = (*outputBuffers)[OutputBuffers::WorldVelocitiesBuffer].buffer.get();
    bufferBarriers(worker, RenderBarrierStage::COMPUTE, {worldPos, worldNorm, worldVel}, RenderBufferAccess::WRITE);
    list->setPipeline(shaderLibrary->rspWorldPipeline.get());
    list->setComputePipelineLayout(shaderLibrary->rspWorldLayout.get());
    list->setComputePushConstants(0, &worldConstants);
    list->setComputeDescriptorSet(worldSet->get(), 0);
    list->dispatch(groupsFor(worldConstants.vertexCount), 1, 1);
    // The results go to later compute work, so the barrier names the compute stage, where
    // RSPProcessor's barriers name graphics.
    bufferBarriers(worker, RenderBarrierStage::COMPUTE, {worldPos, worldNorm, worldVel}, RenderBufferAccess::READ);
}

} // namespace Gleam
