#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "gleam_frame_pacing.hpp"

namespace Gleam {
namespace {

struct DrawnSequence {
    uint32_t count = 0;
    uint32_t yielded = 0;
    std::vector<FrameWeights> weights;
};

// Runs one workload through the arithmetic as the render thread does, drawing every frame
// unless `stopAfter` ends the sequence after that frame.
DrawnSequence drawWorkload(FrameCountState &state, uint32_t targetRate, uint32_t gameRate, bool interpolatable = true,
                           int stopAfter = -1) {
    const FrameCountDecision decision = decideFrameCount(state, targetRate, gameRate, interpolatable);
    DrawnSequence drawn;
    drawn.count = decision.count;
    drawn.yielded = decision.yielded;
    for (uint32_t i = 0; i < decision.count; i++) {
        drawn.weights.push_back(decision.interpolating ? advanceFrameWeights(state, decision, targetRate, gameRate)
                                                       : fixedFrameWeights(false, 0.0f));
        if (int(i) == stopAfter) {
            creditStoppedFrames(state, decision.count, i, gameRate);
            break;
        }
    }
    state.targetAcc = decision.newTargetAcc;
    return drawn;
}

TEST(FrameCount, NoTargetRateDrawsOneFrameOfTheCurrentGameFrame) {
    FrameCountState state;
    state.targetAcc = 7;
    state.gameAcc = 3;
    const DrawnSequence drawn = drawWorkload(state, 0, 20);
    ASSERT_EQ(drawn.count, 1u);
    EXPECT_FLOAT_EQ(drawn.weights[0].curWeight, 1.0f);
    EXPECT_FLOAT_EQ(drawn.weights[0].prevWeight, 0.0f);
    // Without a target the accumulators are left alone.
    EXPECT_EQ(state.targetAcc, 7u);
    EXPECT_EQ(state.gameAcc, 3u);
    EXPECT_FLOAT_EQ(decideFrameCount(state, 0, 0, true).deltaTime, 1.0f / 30.0f);
}

TEST(FrameCount, TwentyToSixtyDrawsThirds) {
    FrameCountState state;
    for (int workload = 0; workload < 3; workload++) {
        const DrawnSequence drawn = drawWorkload(state, 60, 20);
        ASSERT_EQ(drawn.count, 3u);
        const float expected[3][2] = {{0.0f, 1.0f / 3.0f}, {1.0f / 3.0f, 2.0f / 3.0f}, {2.0f / 3.0f, 1.0f}};
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(drawn.weights[i].prevWeight, expected[i][0], 1e-6f) << workload << " " << i;
            EXPECT_NEAR(drawn.weights[i].curWeight, expected[i][1], 1e-6f) << workload << " " << i;
        }
    }
}

TEST(FrameCount, NoInterpolationResetsTheAccumulators) {
    struct Case {
        const char *name;
        uint32_t targetRate;
        uint32_t gameRate;
        bool interpolatable;
    };
    const Case cases[] = {
        {"target equals game rate", 60, 60, true},
        {"target below game rate", 30, 60, true},
        {"game rate unknown", 60, 0, true},
        {"paused or nothing presentable", 60, 20, false},
    };
    for (const Case &c : cases) {
        FrameCountState state;
        drawWorkload(state, 144, 30);
        ASSERT_NE(state.gameAcc, 0u);
        const FrameCountDecision decision = decideFrameCount(state, c.targetRate, c.gameRate, c.interpolatable);
        EXPECT_EQ(decision.count, 1u) << c.name;
        EXPECT_FALSE(decision.interpolating) << c.name;
        EXPECT_EQ(state.targetAcc, 0u) << c.name;
        EXPECT_EQ(state.gameAcc, 0u) << c.name;
        EXPECT_EQ(decision.newTargetAcc, 0u) << c.name;
    }
}

TEST(FrameCount, ThirtyTo144CarriesTheRemainder) {
    FrameCountState state;
    std::vector<uint32_t> counts;
    for (int workload = 0; workload < 10; workload++) {
        counts.push_back(drawWorkload(state, 144, 30).count);
    }
    EXPECT_EQ(counts[0], 4u);
    EXPECT_EQ(counts[1], 5u);
    EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), 0u), 48u);
    // The first sequence steps by 30/144 and stops short of the current game frame; the
    // remainder goes to the next one.
    FrameCountState again;
    const DrawnSequence drawn = drawWorkload(again, 144, 30);
    for (uint32_t i = 0; i < drawn.count; i++) {
        EXPECT_NEAR(drawn.weights[i].curWeight, 30.0f * float(i + 1) / 144.0f, 1e-6f) << i;
    }
}

// Rates that are not multiples of each other leave remainders that move where each sequence
// starts: the weights still stay between the two game frames, whatever the remainder.
TEST(FrameCount, WeightsStayBetweenTheGameFramesAtRatesThatAreNotMultiples) {
    const uint32_t rates[][2] = {{144, 30}, {165, 60}, {144, 60}, {75, 20}};
    for (const auto &[targetRate, gameRate] : rates) {
        FrameCountState state;
        float lowest = 1.0f, highest = 0.0f;
        for (int workload = 0; workload < 200; workload++) {
            for (const FrameWeights &w : drawWorkload(state, targetRate, gameRate).weights) {
                lowest = std::min({lowest, w.prevWeight, w.curWeight});
                highest = std::max({highest, w.prevWeight, w.curWeight});
            }
        }
        EXPECT_GE(lowest, 0.0f) << gameRate << " -> " << targetRate << " Hz";
        EXPECT_LE(highest, 1.0f) << gameRate << " -> " << targetRate << " Hz";
    }
}

TEST(FrameCount, ChangedRatesStartAfresh) {
    FrameCountState state;
    drawWorkload(state, 144, 30);
    drawWorkload(state, 144, 30);
    const DrawnSequence drawn = drawWorkload(state, 60, 20);
    ASSERT_EQ(drawn.count, 3u);
    EXPECT_FLOAT_EQ(drawn.weights[0].prevWeight, 0.0f);
}

TEST(FrameCount, StoppedSequenceCreditsTheFramesNotDrawn) {
    FrameCountState state;
    const DrawnSequence cut = drawWorkload(state, 60, 20, true, 0);
    EXPECT_EQ(cut.weights.size(), 1u);
    EXPECT_EQ(state.gameAcc, 60u);
    // The next workload starts from the previous game frame as if all three had been drawn.
    const DrawnSequence next = drawWorkload(state, 60, 20);
    ASSERT_EQ(next.count, 3u);
    EXPECT_NEAR(next.weights[0].prevWeight, 0.0f, 1e-6f);
    EXPECT_NEAR(next.weights[0].curWeight, 1.0f / 3.0f, 1e-6f);
}

TEST(FrameCount, WaitingForThePresentThreadDropsOneFrame) {
    FrameCountState state;
    drawWorkload(state, 60, 20);
    state.presentWaitDetected = true;
    const DrawnSequence drawn = drawWorkload(state, 60, 20);
    ASSERT_EQ(drawn.count, 2u);
    EXPECT_EQ(drawn.yielded, 1u) << "the frame left out is counted";
    EXPECT_EQ(drawWorkload(state, 60, 20).yielded, 0u);
    EXPECT_FALSE(state.presentWaitDetected);
    EXPECT_NEAR(drawn.weights[0].curWeight, 2.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(drawn.weights[1].curWeight, 1.0f, 1e-6f);
    // A single frame is never dropped.
    FrameCountState single;
    single.presentWaitDetected = true;
    const FrameCountDecision one = decideFrameCount(single, 40, 30, true);
    EXPECT_EQ(one.count, 1u);
    EXPECT_EQ(one.yielded, 0u);
    EXPECT_TRUE(single.presentWaitDetected);
}

TEST(FrameCount, PausedFramesUseTheDebuggerWeight) {
    const FrameWeights weights = fixedFrameWeights(true, 0.25f);
    EXPECT_FLOAT_EQ(weights.curWeight, 0.25f);
    EXPECT_FLOAT_EQ(weights.prevWeight, 0.75f);
}

TEST(FrameSkipping, FramesThatDoNotFitTheGameFrameAreDropped) {
    struct Case {
        const char *name;
        uint32_t index;
        int64_t sinceStart;
        int64_t averageDrawTime;
        bool skipped;
    };
    // 20 Hz: 50,000 us per game frame, 2,000 us spent before the sequence, 3 frames: a budget of
    // 16,000 us per frame.
    const Case cases[] = {
        {"first frame is always drawn", 0, 90000, 90000, false},
        {"on schedule", 1, 10000, 5000, false},
        {"behind the budget", 1, 16001, 1000, true},
        {"exactly on the budget", 2, 32000, 1000, false},
        {"would overrun the game frame", 2, 30000, 18001, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(shouldSkipFrame(c.index, 3, 50000, 2000, c.sinceStart, c.averageDrawTime), c.skipped) << c.name;
    }
    EXPECT_FALSE(shouldSkipFrame(1, 3, 0, 0, 1000000, 1000000)) << "unknown game rate";
}

TEST(FrameSkipping, TypicalDrawTimeFollowsTheRecentFrames) {
    struct Case {
        const char *name;
        std::vector<int64_t> draws;
        int64_t typical;
    };
    const Case cases[] = {
        {"nothing drawn", {}, 0},
        {"one frame", {7000}, 7000},
        {"even count takes the lower middle", {18000, 780000}, 18000},
        {"a one-off stall is ignored", {900000, 4000, 5000, 3000, 6000}, 5000},
        {"only the last eight count", {100, 100, 100, 100, 100, 100, 100, 100, 9000, 9000, 9000, 9000, 9000}, 9000},
        {"a lasting slowdown shows", {3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000, 20000, 20000, 20000, 20000, 20000}, 20000},
    };
    for (const Case &c : cases) {
        RecentDrawTimes times;
        for (int64_t draw : c.draws) times.add(draw);
        EXPECT_EQ(times.typical(), c.typical) << c.name;
    }
}

// A cold start: the first frame's draw took 780 ms (the driver compiling), the next ones 3-18 ms.
// At 20 Hz with three frames per game frame, the second and third frames of the following
// workloads fit and are drawn; an average over every frame since start-up dropped them for the
// next ~15 workloads, and for hundreds at higher game rates.
TEST(FrameSkipping, AStallAtStartUpDoesNotDropTheFollowingInterpolatedFrames) {
    RecentDrawTimes times;
    for (int64_t draw : {780434, 17909, 7270, 3359, 8389}) times.add(draw);
    for (uint32_t index = 1; index < 3; index++) {
        EXPECT_FALSE(shouldSkipFrame(index, 3, 50000, 2000, 4000 * int64_t(index), times.typical())) << index;
    }
}

TEST(Pacing, SleepLeavesTheLastMillisecondsToTheSwapChain) {
    struct Case {
        int64_t sinceLastPresent;
        uint32_t targetRate;
        uint32_t gameRate;
        uint32_t sleepMs;
    };
    // 60 Hz: 16,666 us per frame.
    const Case cases[] = {
        {666, 60, 20, 14},     // 16,000 us remaining
        {14167, 60, 20, 0},    // 2,499 us remaining
        {14166, 60, 20, 1},    // 2,500 us remaining
        {20000, 60, 20, 0},    // late already
        {-1, 60, 20, 0},       // nothing presented yet
        {666, 60, 60, 0},      // not interpolating
        {666, 0, 20, 0},       // no target rate
    };
    for (const Case &c : cases) {
        EXPECT_EQ(pacingSleepMilliseconds(c.targetRate, c.gameRate, c.sinceLastPresent), c.sleepMs) << c.sinceLastPresent;
    }
}

TEST(TargetRate, FromTheRefreshRateOption) {
    using RR = UserConfiguration::RefreshRate;
    struct Case {
        RR option;
        int32_t manual;
        uint32_t display;
        uint32_t target;
    };
    const Case cases[] = {
        {RR::Original, 120, 144, 0}, {RR::Display, 120, 144, 144}, {RR::Display, 120, 0, 0},
        {RR::Manual, 120, 144, 120}, {RR::Manual, 240, 144, 144}, {RR::Manual, 240, 0, 240},
        // A manual target of 0 or less is no target rather than a huge unsigned rate.
        {RR::Manual, 0, 0, 0},       {RR::Manual, -60, 0, 0},     {RR::Manual, -60, 144, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(targetRefreshRate(c.option, c.manual, c.display), c.target) << int(c.option) << " " << c.manual << " " << c.display;
    }
}

} // namespace
} // namespace Gleam
