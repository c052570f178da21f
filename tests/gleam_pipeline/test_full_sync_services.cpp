// The frame pipeline's full-sync services on a device in host memory: a recorded frame's draw
// data reaches the device before the workload is handed over, nothing submitted is left in flight
// for the next full sync, and a frame whose buffers cannot be created is reported once and
// skipped without holding up the frames after it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../gleam/recorder_fixture.hpp"
#include "fake_render_device.hpp"
#include "gleam_buffer_uploader.hpp"
#include "gleam_frame_gpu_services.hpp"

using namespace Gleam;
using namespace Gleam::test;
using namespace cmd;

namespace {

struct FailingDevice : FakeDevice {
    bool failBuffers = false;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc &desc) override {
        return failBuffers ? nullptr : FakeDevice::createBuffer(desc);
    }
};

std::vector<uint32_t> filledFrame() {
    return join({colorImage(0, 2, 64, 0x100000), scissor(0, 0, 64 << 2, 32 << 2), otherMode(OneCycle, 0), primColor(0xFF0000FF),
                 fillRect(0, 0, 16 << 2, 8 << 2), fullSync()});
}

bool pending(BufferUploader &uploader) {
    std::lock_guard lock(uploader.doneMutex);
    return uploader.pending;
}

} // namespace

TEST(FullSyncServices, FramesReachTheDeviceOrAreSkippedOnce) {
    struct Case {
        const char *name;
        bool failBuffers;
        bool renderToRAM;
        uint64_t skipped;
    };
    const Case cases[] = {
        {"buffers created", false, false, 0},
        {"rendering to RAM without a renderer makes the uploads all the same", false, true, 0},
        {"buffers that cannot be created", true, false, 3},
        {"buffers that cannot be created while rendering to RAM", true, true, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FailingDevice device;
        device.failBuffers = c.failBuffers;
        RenderWorker worker(&device, "Framebuffer Graphics", RenderCommandListType::DIRECT);
        BufferUploader drawDataUploader(&device);
        BufferUploader transformsUploader(&device);
        Recorder recorder;
        recorder.playsRenderThread = true;
        recorder.emulatorConfig.framebufferRenderToRAM = c.renderToRAM;
        State::External ext = recorder.state->ext;
        ext.device = &device;
        ext.framebufferGraphicsWorker = &worker;
        ext.drawDataUploader = &drawDataUploader;
        ext.transformsUploader = &transformsUploader;
        FrameGPUServices services(ext);
        ext.frameServices = &services;
        recorder.state->setup(ext);

        testing::internal::CaptureStderr();
        for (int frame = 0; frame < 3; frame++) {
            recorder.raw(0x300000, filledFrame());
            // Nothing is left for the next full sync to overwrite.
            EXPECT_FALSE(pending(drawDataUploader));
            EXPECT_FALSE(pending(transformsUploader));
        }
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(services.skippedFrames, c.skipped);
        const size_t reports = c.skipped > 0 ? 1 : 0;
        size_t found = 0;
        for (size_t at = errors.find("GPU work was skipped"); at != std::string::npos; at = errors.find("GPU work was skipped", at + 1)) found++;
        EXPECT_EQ(found, reports) << errors;
        // Every frame was handed over all the same.
        EXPECT_EQ(recorder.state->workloadCounter, 3u);

        const Workload &w = recorder.handedOver();
        const BufferPair &positions = w.drawBuffers[DrawBuffers::TriPositionsBuffer];
        ASSERT_FALSE(w.drawData.triPositions.empty());
        if (!c.failBuffers) {
            ASSERT_NE(positions.defaultBuffer, nullptr);
            const auto &bytes = static_cast<const FakeBuffer &>(*positions.defaultBuffer).bytes;
            ASSERT_GE(bytes.size(), w.drawData.triPositions.size() * sizeof(float));
            EXPECT_EQ(std::memcmp(bytes.data(), w.drawData.triPositions.data(), w.drawData.triPositions.size() * sizeof(float)), 0);
        }
    }
}
