// The arithmetic of the render and present threads: how many frames a workload gets, their
// interpolation weights, which frames are dropped to keep up, and how long the present thread
// sleeps between interpolated frames. Pure functions, so the threads' decisions can be checked
// without threads or a GPU.
#pragma once

#include <array>
#include <cstdint>

#include "gleam_user_configuration.hpp"

namespace Gleam {

// The accumulators the render thread carries from one workload to the next. Both count in units
// of 1 / (targetRate × gameRate) seconds: targetAcc grows by the target rate per workload, gameAcc
// by the game rate per frame drawn (or skipped).
struct FrameCountState {
    uint64_t targetAcc = 0;
    uint64_t gameAcc = 0;
    uint32_t lastTargetRate = 0;
    uint32_t lastGameRate = 0;
    // The present thread made the render thread wait for it: drop one frame of the next sequence.
    bool presentWaitDetected = false;
};

struct FrameCountDecision {
    uint32_t count = 1;
    bool interpolating = false;
    // Seconds between two drawn frames.
    float deltaTime = 1.0f / 30.0f;
    // targetAcc once the workload is done.
    uint64_t newTargetAcc = 0;
    // Frames owed but left out because the present thread made the render thread wait (0 or 1).
    uint32_t yielded = 0;
};

// The frame count of one workload. `interpolatable` is false when the workload cannot be
// interpolated although a target rate is set (paused, not matched, nothing presentable).
FrameCountDecision decideFrameCount(FrameCountState &state, uint32_t targetRate, uint32_t gameRate, bool interpolatable);

// The weights of the next interpolated frame: the previous frame's position and this frame's,
// each between 0 (previous game frame) and 1 (current game frame). Advances gameAcc by one frame.
struct FrameWeights {
    float prevWeight = 0.0f;
    float curWeight = 1.0f;
};
FrameWeights advanceFrameWeights(FrameCountState &state, const FrameCountDecision &decision, uint32_t targetRate, uint32_t gameRate);

// The weights of a frame drawn without interpolation: the current game frame, or while paused the
// debugger's weight w as (cur, prev) = (w, 1 − w).
FrameWeights fixedFrameWeights(bool paused, float pausedWeight);

// A sequence ends early after frame `index` (a newer workload waits): the frames not drawn are
// accounted as drawn.
void creditStoppedFrames(FrameCountState &state, uint32_t count, uint32_t index, uint32_t gameRate);

// A frame left out because it would not fit into the game frame's time.
void creditSkippedFrame(FrameCountState &state, uint32_t gameRate);

// How long drawing a frame takes now: the median of the last `Size` frames' drawing times (in
// microseconds). A one-off stall, such as the first frames' pipeline compilation in the driver,
// leaves it unchanged, where an average over every frame since start-up would stay above a game
// frame's time for hundreds of frames and drop every interpolated frame meanwhile.
struct RecentDrawTimes {
    static constexpr uint32_t Size = 8;
    std::array<int64_t, Size> times{};
    uint32_t count = 0;
    uint32_t next = 0;

    void add(int64_t microseconds);
    // 0 before the first frame; with an even number of frames the lower of the two middle ones.
    int64_t typical() const;
};

// Whether frame `index` (> 0) of a sequence is dropped. Times in microseconds: `sinceStart` since
// the sequence started, `startOffset` the workload's time spent before the sequence,
// `frameDuration` one game frame, `averageDrawTime` what drawing a frame takes now
// (RecentDrawTimes::typical).
bool shouldSkipFrame(uint32_t index, uint32_t count, int64_t frameDuration, int64_t startOffset, int64_t sinceStart,
                     int64_t averageDrawTime);

// Milliseconds the present thread sleeps before presenting the next interpolated frame;
// `sinceLastPresent` in microseconds, negative when nothing was presented yet.
uint32_t pacingSleepMilliseconds(uint32_t targetRate, uint32_t gameRate, int64_t sinceLastPresent);

// The refresh rate to interpolate to (0: none). `displayRate` 0 means unknown. A manual target of
// 0 or less means no target.
uint32_t targetRefreshRate(UserConfiguration::RefreshRate option, int32_t manualTarget, uint32_t displayRate);

} // namespace Gleam
