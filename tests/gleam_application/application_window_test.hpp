// A fixture for the application's window tests under a virtual X server: SDL on X11, the
// validation layer stopping the process at the first error, and the window's pixels read back
// from the X server. The render hooks are cleared when a test ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "gleam_application.hpp"

struct _XDisplay;

namespace Gleam::test {

class ApplicationWindowTestBase : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The window's pixel (0xRRGGBB) once it shows the expected colour (the X server shows a
    // present at a time of its own; the limit matters only on a failure).
    uint32_t pixelOnceShown(const Application &app, int x, int y, uint32_t expected);
    // The pixel once it differs from `previous`.
    uint32_t pixelOnceChanged(const Application &app, int x, int y, uint32_t previous);
    uint32_t pixelOnce(const Application &app, int x, int y, const std::function<bool(uint32_t)> &shown);

    _XDisplay *screen = nullptr;
};

} // namespace Gleam::test
