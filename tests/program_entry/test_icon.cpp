// The program's icon: the file the desktop entry names (written by icon_png at build time) decodes
// as a PNG to the very pixels the program draws for its window, with a transparent outside and an
// opaque middle.
#include <gtest/gtest.h>

#include <stb_image.h>

#include <cstdint>
#include <vector>

#include "vale/icon.hpp"

namespace {

TEST(ProgramIcon, TheInstalledPngHoldsTheDrawnIcon) {
    int width = 0, height = 0, channels = 0;
    stbi_uc* decoded = stbi_load(SV_ICON_PNG, &width, &height, &channels, 4);
    ASSERT_NE(decoded, nullptr) << stbi_failure_reason();
    ASSERT_EQ(width, 256);
    ASSERT_EQ(height, 256);
    const std::vector<uint8_t> drawn = vale::draw_icon(256);
    const std::vector<uint8_t> read(decoded, decoded + drawn.size());
    stbi_image_free(decoded);
    EXPECT_EQ(read, drawn);
    EXPECT_EQ(drawn[3], 0) << "the corner is transparent";
    EXPECT_EQ(drawn[(128 * 256 + 128) * 4 + 3], 255) << "the middle is opaque";
}

} // namespace
