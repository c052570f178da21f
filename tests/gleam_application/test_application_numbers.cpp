/*
 * Checks the application's sizing functions as plain calls, with no window or device, including
 * inputs of zero and an out-of-range enum value.
 */
#include <gtest/gtest.h>

#include "gleam_application.hpp"

namespace Gleam {
namespace {

TEST(ApplicationNumbers, ThreadCountsFromTheHardware) {
    struct Case {
        uint32_t hardware;
        uint32_t compilation;
        uint32_t uber;
        uint32_t stream;
    };
    // The rows fit half the hardware threads, all but two, and a quarter, each at least 1: 8 gives
    // 4, 6 and 2, while 0 gives 1 throughout.
    const Case cases[] = {{0, 1, 1, 1}, {1, 1, 1, 1}, {2, 1, 1, 1}, {3, 1, 1, 1}, {4, 2, 2, 1}, {8, 4, 6, 2}, {16, 8, 14, 4}};
    for (const Case &c : cases) {
        const ApplicationThreadCounts counts = applicationThreadCounts(c.hardware);
        EXPECT_EQ(counts.shaderCompilationThreads, c.compilation) << c.hardware;
        EXPECT_EQ(counts.uberShaderThreads, c.uber) << c.hardware;
        EXPECT_EQ(counts.textureStreamThreads, c.stream) << c.hardware;
    }
}

TEST(ApplicationNumbers, SwapChainTexturesAndReplacementPool) {
    EXPECT_EQ(swapChainTextureCount(UserConfiguration::DisplayBuffering::Triple), 3u);
    EXPECT_EQ(swapChainTextureCount(UserConfiguration::DisplayBuffering::Double), 2u);
    // A value cast from 7 must fall back to two textures.
    EXPECT_EQ(swapChainTextureCount(UserConfiguration::DisplayBuffering(7)), 2u);
    constexpr uint64_t MiB = 1024ull * 1024;
    EXPECT_EQ(replacementPoolMaxSize(3072 * MiB), 2048 * MiB);
    EXPECT_EQ(replacementPoolMaxSize(768 * MiB), 512 * MiB);
    // Zero still yields 512 MiB, the same as 768 MiB does.
    EXPECT_EQ(replacementPoolMaxSize(0), 512 * MiB);
}

} // namespace
} // namespace Gleam
