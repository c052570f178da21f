/*
 * Holds the draw data gathered for one workload and the ring of slots that passes workloads from a
 * writer to a render thread. The writer fills the slot at writeCursor and calls
 * advanceToNextWorkload to publish it; the render thread claims it with threadTakeSlot and gives
 * slots back through threadAdvanceBarrier. The cursors are shared under cursorMutex, while
 * finished workload ids have their own mutex and condition, so waiting for an id does not hold up
 * the cursors.
 */
#include "gleam_workload.hpp"

namespace Gleam {

Workload::Workload() { reset(); }

void Workload::reset() {
    sequence = 0;
    fbPairCount = 0;
    fbPairSubmitted = 0;
    gameCallCount = 0;
    gameRate = 0;
    workloadId = 0;
    presentId = 0;
    paused = 0;
    testZIndexCount = 0;
    ditherNoiseStrength = 1.0f;
    lastLoadOperationCount = 0;
    commandWarnings.clear();
    s2dCommands.clear();
    pointLights.clear();
    fbChangePool.reset();
    fbStorage.reset();
    if (fbPairs.capacity() == 0) {
        fbPairs.reserve(2);
    }
    // Slot 0 exists even while fbPairCount is 0. Pairs beyond it keep their old contents here,
    // since addFramebufferPair resets a pair when it comes into use.
    if (fbPairs.empty()) {
        fbPairs.resize(1);
    }
    fbPairs[0].reset();
    resetDrawData();
    resetDrawDataRanges();
    // The test-Z indices keep their mark.
    resetRSPOutputBuffers();
    resetWorldOutputBuffers();
}

void Workload::begin(uint64_t newSequence) {
    reset();
    // Must follow reset, which sets the sequence to 0.
    sequence = newSequence;
}

void Workload::resetDrawData() {
    // Clearing a vector keeps its capacity, so a reused workload seldom has to allocate again.
    DrawData &d = drawData;
    d.positions.clear();
    d.positionDeltas.clear();
    d.texcoords.clear();
    d.colorNormals.clear();
    d.viewProjIndices.clear();
    d.worldIndices.clear();
    d.fogIndices.clear();
    d.lightIndices.clear();
    d.lightCounts.clear();
    d.lookAtIndices.clear();
    d.faceIndices.clear();
    d.modifyPositions.clear();
    d.transformedPositions.clear();
    d.screenPositions.clear();
    d.rdpParams.clear();
    d.extraParams.clear();
    d.renderParams.clear();
    d.viewTransforms.clear();
    d.projTransforms.clear();
    d.viewProjTransforms.clear();
    d.viewTransformsInterpolated.clear();
    d.projTransformsInterpolated.clear();
    d.viewProjTransformsInterpolated.clear();
    d.prevViewTransformsInterpolated.clear();
    d.prevProjTransformsInterpolated.clear();
    d.prevViewProjTransformsInterpolated.clear();
    d.worldTransforms.clear();
    d.prevWorldTransformsInterpolated.clear();
    d.normalTransforms.clear();
    d.worldTransformsInterpolated.clear();
    d.rdpTiles.clear();
    d.rdpTilesInterpolated.clear();
    d.gpuTiles.clear();
    d.callTiles.clear();
    d.rspViewports.clear();
    d.viewportOrigins.clear();
    d.rspFogs.clear();
    d.rspLights.clear();
    d.rspLookAts.clear();
    d.loadOperations.clear();
    d.triPositions.clear();
    d.triTexcoords.clear();
    d.triColors.clear();
    d.transformGroups.clear();
    d.worldTransformGroupIndices.clear();
    d.viewProjTransformGroupIndices.clear();
    d.worldTransformSegmentedAddresses.clear();
    d.worldTransformPhysicalAddresses.clear();
    d.worldTransformVertexStarts.clear();
    d.transformAddressMap.clear();

    // Index 0 of these is always valid.
    d.rspViewports.push_back({{1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}});
    d.viewTransforms.push_back(float4x4::identity());
    d.projTransforms.push_back(float4x4::identity());
    d.viewProjTransforms.push_back(float4x4::identity());
    d.worldTransforms.push_back(float4x4::identity());
    d.transformGroups.push_back(TransformGroup());
    // The per-world-transform arrays get one entry each to match the identity world transform
    // above, so that one index fits them all.
    d.worldTransformGroupIndices.push_back(0);
    d.viewProjTransformGroupIndices.push_back(0);
    d.worldTransformSegmentedAddresses.push_back(0);
    d.worldTransformPhysicalAddresses.push_back(0);
    d.worldTransformVertexStarts.push_back(0);
    d.viewportOrigins.push_back(0);
}

// Ranges restart at 0 although some arrays already hold a default entry; the first
// updateDrawDataRanges therefore includes those entries as new data.
void Workload::resetDrawDataRanges() { drawDataRanges.fill({0, 0}); }

// Gives a count of elements, not bytes. A range without a case here counts as 0, so its data would
// never appear in drawDataRanges.
uint64_t Workload::drawDataCount(DrawDataRange range) const {
    const DrawData &d = drawData;
    switch (range) {
    case RangePositions:
        return d.positions.size();
    case RangePositionDeltas:
        return d.positionDeltas.size();
    case RangeTexcoords:
        return d.texcoords.size();
    case RangeColorNormals:
        return d.colorNormals.size();
    case RangeViewProjIndices:
        return d.viewProjIndices.size();
    case RangeWorldIndices:
        return d.worldIndices.size();
    case RangeFogIndices:
        return d.fogIndices.size();
    case RangeLightIndices:
        return d.lightIndices.size();
    case RangeLightCounts:
        return d.lightCounts.size();
    case RangeLookAtIndices:
        return d.lookAtIndices.size();
    case RangeFaceIndices:
        return d.faceIndices.size();
    case RangeModifyPositions:
        return d.modifyPositions.size();
    case RangeRDPParams:
        return d.rdpParams.size();
    case RangeExtraParams:
        return d.extraParams.size();
    case RangeRenderParams:
        return d.renderParams.size();
    case RangeViewProjTransforms:
        return d.viewProjTransforms.size();
    case RangeWorldTransforms:
        return d.worldTransforms.size();
    case RangeRDPTiles:
        return d.rdpTiles.size();
    case RangeGPUTiles:
        return d.gpuTiles.size();
    case RangeCallTiles:
        return d.callTiles.size();
    case RangeRSPViewports:
        return d.rspViewports.size();
    case RangeRSPFogs:
        return d.rspFogs.size();
    case RangeRSPLights:
        return d.rspLights.size();
    case RangeRSPLookAts:
        return d.rspLookAts.size();
    case RangeLoadOperations:
        return d.loadOperations.size();
    case RangeTriPositions:
        return d.triPositions.size();
    case RangeTriTexcoords:
        return d.triTexcoords.size();
    case RangeTriColors:
        return d.triColors.size();
    default:
        return 0;
    }
}

// Moves only the end of each range, and nextDrawDataRanges then moves the start up to it. A range
// of {0, 4} becomes {4, 4}, and after three more elements the next update makes it {4, 7}, just
// the new ones.
void Workload::updateDrawDataRanges() {
    for (uint32_t i = 0; i < RangeCount; i++) {
        drawDataRanges[i].second = drawDataCount(DrawDataRange(i));
    }
}

void Workload::resetRSPOutputBuffers() {
    for (OutputBuffers::Index i : {OutputBuffers::ScreenPositionsBuffer, OutputBuffers::TexcoordsBuffer, OutputBuffers::ColorsBuffer}) {
        // Only the mark goes back to 0; the buffer itself is left in place for reuse.
        outputBuffers[i].fillMark = 0;
    }
}

void Workload::resetWorldOutputBuffers() {
    for (OutputBuffers::Index i : {OutputBuffers::WorldPositionsBuffer, OutputBuffers::WorldNormalsBuffer, OutputBuffers::WorldVelocitiesBuffer}) {
        outputBuffers[i].fillMark = 0;
    }
}

void nextDrawDataRange(Workload::Range &range) { range.first = range.second; }

void Workload::nextDrawDataRanges() {
    for (Range &range : drawDataRanges) {
        nextDrawDataRange(range);
    }
}

bool Workload::addFramebufferPair(uint32_t colorAddress, uint8_t colorFmt, uint8_t colorSiz, uint16_t colorWidth, uint32_t depthAddress) {
    bool added = false;
    // A last pair that is still empty is taken over rather than left as a gap, and the result is
    // then false. fbPairCount counts the pairs in use and may be smaller than fbPairs.size().
    if (fbPairCount == 0 || !fbPairs[fbPairCount - 1].isEmpty()) {
        fbPairCount++;
        if (fbPairs.capacity() < fbPairCount) {
            // Growth can move the pairs, so references to them must not be held across this call.
            // Needing a third pair with room for two reserves six.
            fbPairs.reserve(size_t(fbPairCount) * 2);
        }
        if (fbPairs.size() < fbPairCount) {
            fbPairs.resize(fbPairCount);
        }
        added = true;
    }
    FramebufferPair &pair = fbPairs[fbPairCount - 1];
    // The slot may still hold a pair from an earlier use of this workload.
    pair.reset();
    pair.colorAddress = colorAddress;
    pair.colorFmt = colorFmt;
    pair.colorSiz = colorSiz;
    pair.colorWidth = colorWidth;
    pair.depthAddress = depthAddress;
    return added;
}

void WorkloadQueue::reset() {
    // The slots are reset without a lock, so neither thread may be using one during this call.
    for (Workload &workload : workloads) {
        workload.reset();
    }
    {
        std::lock_guard lock(cursorMutex);
        threadCursor = 0;
        writeCursor = 0;
        // The writer may not enter the slot at barrierCursor. With four slots it can go from 0 to
        // 1 and 2, then waits before 3 until the barrier moves.
        barrierCursor = SlotCount - 1;
    }
    std::lock_guard lock(workloadIdMutex);
    threadWorkloadId = 0;
}

bool WorkloadQueue::advanceToNextWorkload() {
    const int32_t next = (writeCursor + 1) % SlotCount;
    {
        std::unique_lock lock(cursorMutex);
        // Sleeps until the render thread frees the slot; a stopped render thread never frees it.
        barrierCondition.wait(lock, [&] { return stopped || barrierCursor != next; });
        if (stopped) {
            return false;
        }
        // Moving the cursor is what publishes the slot just filled, so its data must be complete
        // before this call. On a stop the cursor stays put and the slot is not handed over.
        writeCursor = next;
    }
    cursorCondition.notify_all();
    return true;
}

void WorkloadQueue::repeatLastWorkload() {
    {
        std::lock_guard lock(cursorMutex);
        // Puts the render thread one slot behind the writer. With writeCursor at 2 it takes slot 1
        // again; any older slots still queued are skipped.
        threadCursor = static_cast<int32_t>(previousWriteCursor());
    }
    cursorCondition.notify_all();
}

// Takes no lock itself; repeatLastWorkload calls it with cursorMutex held.
uint32_t WorkloadQueue::previousWriteCursor() const { return writeCursor <= 0 ? SlotCount - 1 : writeCursor - 1; }

// Frees one slot for the writer. Taking a slot does not free it, so this belongs after the render
// thread has finished with the data it protects.
void WorkloadQueue::threadAdvanceBarrier() {
    {
        std::lock_guard lock(cursorMutex);
        barrierCursor = (barrierCursor + 1) % SlotCount;
    }
    barrierCondition.notify_all();
}

// Blocks while another thread holds renderMutex and lets go of it at once, so new work may start
// as soon as this returns.
void WorkloadQueue::waitForIdle() { std::lock_guard lock(renderMutex); }

void WorkloadQueue::waitForWorkloadId(uint64_t id) {
    std::unique_lock lock(workloadIdMutex);
    // Also ends when the queue stops running, so a return does not prove that the id was reached.
    workloadIdCondition.wait(lock, [&] { return threadWorkloadId >= id || !running.load(); });
}

void WorkloadQueue::start() {
    std::lock_guard lock(cursorMutex);
    stopped = false;
    running = true;
}

void WorkloadQueue::stop() {
    // Each flag change happens under the mutex of the wait it ends, so no waiter misses it.
    {
        std::lock_guard lock(cursorMutex);
        running = false;
        stopped = true;
    }
    cursorCondition.notify_all();
    barrierCondition.notify_all();
    {
        // running changed under the other mutex, so a waiter may have just read it as true. Taking
        // this lock waits until that waiter is asleep, and the notification then reaches it.
        std::lock_guard lock(workloadIdMutex);
    }
    workloadIdCondition.notify_all();
}

bool WorkloadQueue::threadTakeSlot(uint32_t &slot) {
    std::unique_lock lock(cursorMutex);
    cursorCondition.wait(lock, [&] { return threadCursor != writeCursor || !running.load(); });
    // Stopping wins over queued slots: they are left untaken.
    if (!running.load()) {
        return false;
    }
    slot = uint32_t(threadCursor);
    threadCursor = (threadCursor + 1) % SlotCount;
    return true;
}

bool WorkloadQueue::threadNewerWaiting() {
    std::lock_guard lock(cursorMutex);
    // threadTakeSlot has already moved threadCursor past the slot it returned, so a difference
    // here means another one is queued behind it.
    return threadCursor != writeCursor;
}

void WorkloadQueue::threadAdvanceWorkloadId(uint64_t id) {
    {
        std::lock_guard lock(workloadIdMutex);
        // The id is stored as given, so ids should only rise; a lower one would make waiters for
        // an already finished id sleep again.
        threadWorkloadId = id;
    }
    workloadIdCondition.notify_all();
}

} // namespace Gleam
