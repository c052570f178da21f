// What the GPU suites of the frame pipeline's passes share: one device with the validation layer,
// a direct worker and the shader library, made once per suite. Fixture is the suite's own fixture,
// so that every suite has its own objects.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "gleam_render_worker.hpp"
#include "gleam_shader_library.hpp"
#include "vulkan_test_support.hpp"

namespace Gleam::test {

template <typename Fixture> struct LibraryGpuSuite : ::testing::Test {
    static inline RenderInterface *renderInterface = nullptr;
    static inline RenderDevice *device = nullptr;
    static inline RenderWorker *worker = nullptr;
    static inline ShaderLibrary *library = nullptr;

    // The library's common programs, and with multisampling its passes at one sample.
    static void setUpSuite(const std::string &workerName, bool multisampling) {
        enableValidation();
        renderInterface = CreateVulkanInterface().release();
        device = renderInterface->createDevice().release();
        worker = new RenderWorker(device, workerName, RenderCommandListType::DIRECT);
        library = new ShaderLibrary(false, false);
        library->setupCommonShaders(renderInterface, device);
        if (multisampling) {
            library->setupMultisamplingShaders(renderInterface, device, RenderMultisampling());
        }
    }

    static void TearDownTestSuite() {
        delete library;
        delete worker;
        delete device;
        delete renderInterface;
        library = nullptr;
        worker = nullptr;
        device = nullptr;
        renderInterface = nullptr;
    }

    // Records the work on the worker, runs it and waits for it.
    static void record(const std::function<void(RenderWorker *)> &work) {
        RenderWorkerExecution execution(worker);
        work(worker);
    }
};

} // namespace Gleam::test
