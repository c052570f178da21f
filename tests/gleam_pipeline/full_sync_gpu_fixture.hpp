// The GPU suites that record frames and close them with full syncs: one Vulkan device with the
// validation layer for the whole suite, and a new harness for every test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "full_sync_gpu_harness.hpp"
#include "vulkan_test_support.hpp"

namespace Gleam::test {

// SetUp makes the test's harness; a suite's own SetUp calls it first, then fills guest memory and
// configures the recorder, then calls harness->setup().
struct FullSyncGpuFixture : ::testing::Test {
    static inline RendererDevice *gpu = nullptr;

    static void SetUpTestSuite() {
        enableValidation();
        gpu = new RendererDevice();
        ASSERT_TRUE(gpu->create());
    }

    static void TearDownTestSuite() {
        delete gpu;
        gpu = nullptr;
    }

    std::unique_ptr<FullSyncGpuHarness> harness;
    Recorder *recorder = nullptr;

    void SetUp() override {
        harness = std::make_unique<FullSyncGpuHarness>(*gpu);
        recorder = harness->recorder.get();
    }

    void TearDown() override { harness.reset(); }
};

} // namespace Gleam::test
