/*
 * Decides how many frames to show per game frame, how far each lies between two game states, and
 * when to sleep or skip. targetAcc gains the target rate per game frame and gameAcc the game rate
 * per shown frame, so their gap is what is owed. decideFrameCount comes first and returns the new
 * targetAcc without storing it; advanceFrameWeights then runs once per frame, and the credit
 * functions account for frames not drawn.
 */
#include "gleam_frame_pacing.hpp"

#include <algorithm>

namespace Gleam {

namespace {

float deltaFromGameRate(uint32_t gameRate) { return gameRate == 0 ? 1.0f / 30.0f : 1.0f / float(gameRate); }

// The signed casts allow a negative difference. With a target rate of 60 and newTargetAcc 60, a
// gameAcc of 20 gives 20/60.
float weightAt(uint64_t gameAcc, uint64_t newTargetAcc, uint32_t targetRate) {
    const double numerator = double(int64_t(gameAcc) - int64_t(newTargetAcc) + int64_t(targetRate));
    return std::clamp(float(numerator / double(targetRate)), 0.0f, 1.0f);
}

} // namespace

// At 50 shown and 20 game frames a second, the first call owes 50 and counts 2; with 40 credited,
// the next owes 60 and counts 3.
FrameCountDecision decideFrameCount(FrameCountState &state, uint32_t targetRate, uint32_t gameRate, bool interpolatable) {
    FrameCountDecision decision;
    decision.deltaTime = deltaFromGameRate(gameRate);
    if (targetRate == 0) {
        decision.newTargetAcc = state.targetAcc;
        return decision;
    }

    if (!interpolatable || gameRate == 0 || targetRate <= gameRate) {
        state.targetAcc = 0;
        state.gameAcc = 0;
        state.lastTargetRate = targetRate;
        state.lastGameRate = gameRate;
        decision.newTargetAcc = 0;
        return decision;
    }

    if (targetRate != state.lastTargetRate || gameRate != state.lastGameRate) {
        state.targetAcc = 0;
        state.gameAcc = 0;
        state.lastTargetRate = targetRate;
        state.lastGameRate = gameRate;
    }

    decision.newTargetAcc = state.targetAcc + targetRate;
    // gameAcc never passes newTargetAcc by more than one game frame, but a sequence that was cut
    // short may leave it ahead: no frames are owed then.
    const uint64_t owed = decision.newTargetAcc > state.gameAcc ? decision.newTargetAcc - state.gameAcc : 0;
    decision.count = uint32_t(owed / gameRate);
    decision.deltaTime = 1.0f / float(targetRate);
    decision.interpolating = true;
    // The frame given up is credited to gameAcc, or the next call would owe it again.
    if (decision.count > 1 && state.presentWaitDetected) {
        state.presentWaitDetected = false;
        state.gameAcc += gameRate;
        decision.count -= 1;
        decision.yielded = 1;
    }
    return decision;
}

// One frame's current weight is the next one's previous weight: at 60 over 20 they run 0, 1/3,
// 2/3, 1.
FrameWeights advanceFrameWeights(FrameCountState &state, const FrameCountDecision &decision, uint32_t targetRate, uint32_t gameRate) {
    FrameWeights weights;
    weights.prevWeight = weightAt(state.gameAcc, decision.newTargetAcc, targetRate);
    state.gameAcc += gameRate;
    weights.curWeight = weightAt(state.gameAcc, decision.newTargetAcc, targetRate);
    return weights;
}

FrameWeights fixedFrameWeights(bool paused, float pausedWeight) {
    if (!paused) {
        return {0.0f, 1.0f};
    }
    return {1.0f - pausedWeight, pausedWeight};
}

// Stopping at index 1 of 5 credits the 3 frames that were left.
void creditStoppedFrames(FrameCountState &state, uint32_t count, uint32_t index, uint32_t gameRate) {
    if (index + 1 < count) {
        state.gameAcc += uint64_t(gameRate) * (count - index - 1);
    }
}

void creditSkippedFrame(FrameCountState &state, uint32_t gameRate) { state.gameAcc += gameRate; }

void RecentDrawTimes::add(int64_t microseconds) {
    times[next] = microseconds;
    next = (next + 1) % Size;
    count = std::min(count + 1, Size);
}

// The lower median, found on a copy because times must keep its ring order. Four entries give
// index 1.
int64_t RecentDrawTimes::typical() const {
    if (count == 0) {
        return 0;
    }
    std::array<int64_t, Size> sorted = times;
    const auto middle = sorted.begin() + (count - 1) / 2;
    std::nth_element(sorted.begin(), middle, sorted.begin() + count);
    return *middle;
}

// A duration of 50000, an offset of 2000 and 3 frames give a budget of 16000 each. Frame 0 is
// never skipped.
bool shouldSkipFrame(uint32_t index, uint32_t count, int64_t frameDuration, int64_t startOffset, int64_t sinceStart,
                     int64_t averageDrawTime) {
    if (index == 0 || frameDuration == 0 || count == 0) {
        return false;
    }
    const int64_t budget = (frameDuration - startOffset) / int64_t(count);
    if (sinceStart > budget * int64_t(index)) {
        return true;
    }
    return averageDrawTime + sinceStart > frameDuration - startOffset;
}

// At 60 with 4000 elapsed, 12666 microseconds remain and the sleep is 11 ms. The 2500 limit keeps
// the result at 1 or more, so the unsigned value cannot wrap.
uint32_t pacingSleepMilliseconds(uint32_t targetRate, uint32_t gameRate, int64_t sinceLastPresent) {
    if (sinceLastPresent < 0 || targetRate == 0 || gameRate >= targetRate) {
        return 0;
    }
    const int64_t frameDuration = 1000000 / int64_t(targetRate);
    const int64_t remaining = frameDuration - sinceLastPresent;
    if (remaining < 2500) {
        return 0;
    }
    return uint32_t((remaining - 500) / 1000 - 1);
}

// Zero means no target. A known display rate caps the manual one.
uint32_t targetRefreshRate(UserConfiguration::RefreshRate option, int32_t manualTarget, uint32_t displayRate) {
    switch (option) {
    case UserConfiguration::RefreshRate::Display:
        return displayRate;
    case UserConfiguration::RefreshRate::Manual: {
        if (manualTarget <= 0) {
            return 0;
        }
        const uint32_t target = uint32_t(manualTarget);
        return (displayRate != 0 && displayRate < target) ? displayRate : target;
    }
    default:
        return 0;
    }
}

} // namespace Gleam
