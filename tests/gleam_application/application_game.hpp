// A renderer application in its own window on the Vulkan back-end, fed with game frames the way a
// double-buffering game makes them: each frame is a raw RDP task that fills the image the VI does
// not show and ends with a full sync, then the VI shows that image for a number of retraces (one
// screen update each; three retraces a frame make a 20 Hz game).
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "../gleam/recorder_fixture.hpp"
#include "application_guest.hpp"

namespace Gleam::test {

struct ApplicationGame : ApplicationGuest {
    static constexpr uint32_t ImageB = 0x180000;
    static constexpr uint32_t TaskAddress = 0x300000;
    // The colours the frames cycle through: 16-bit words with channels 0 or 31 (no dithering
    // changes them), and the same colours as the window shows them (0xRRGGBB).
    static constexpr uint16_t Colors[4] = {0xF801, 0x07C1, 0x003F, 0xF83F};
    static constexpr uint32_t WindowColors[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFF00FF};

    std::unique_ptr<Application> app;
    uint32_t frames = 0;

    // The application, not yet set up.
    Application &make() {
        app = makeApplication();
        return *app;
    }

    static uint32_t imageOf(uint32_t frame) { return frame % 2 == 0 ? ImageA : ImageB; }
    static uint32_t windowColorOf(uint32_t frame) { return WindowColors[frame % 4]; }

    // Frame n: the whole image in colour n, and a 32 x 32 square in the next colour that moves
    // along the top rows.
    std::vector<uint32_t> task(uint32_t frame) const {
        using namespace cmd;
        const uint32_t color = Colors[frame % 4], square = Colors[(frame + 1) % 4];
        const uint32_t x = (frame * 4) % (Width - 32);
        return join({colorImage(0, 2, Width, imageOf(frame)), scissor(0, 0, Width << 2, Height << 2), otherMode(Fill, 0),
                     fillColor((color << 16) | color), fillRect(0, 0, (Width - 1) << 2, (Height - 1) << 2), fillColor((square << 16) | square),
                     fillRect(x << 2, 8 << 2, (x + 31) << 2, 39 << 2), fullSync()});
    }

    // Records the next frame through processDisplayLists and shows it for `retraces` screen
    // updates.
    void gameFrame(uint32_t retraces) {
        const std::vector<uint32_t> words = task(frames);
        std::memcpy(rdram.get() + TaskAddress, words.data(), words.size() * 4);
        app->processDisplayLists(rdram.get(), TaskAddress, TaskAddress + uint32_t(words.size()) * 4, false);
        show(retraces);
    }

    // The VI shows the image of the frame just recorded for `retraces` screen updates.
    void show(uint32_t retraces) {
        viOrigin = imageOf(frames) + Width * 2;
        for (uint32_t i = 0; i < retraces; i++) {
            app->updateScreen();
        }
        frames++;
    }

    // Guest memory as the game writes it: words in host order, halves and bytes within them.
    void writeWord(uint32_t address, uint32_t value) { std::memcpy(rdram.get() + address, &value, 4); }
    void writeHalf(uint32_t address, uint16_t value) { std::memcpy(rdram.get() + (address ^ 2), &value, 2); }
};

} // namespace Gleam::test
