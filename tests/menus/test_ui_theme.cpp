// The menus' look: colours through the colour parser, the font faces, the navigation glyphs.
#include <gtest/gtest.h>

#include "kilnui/imgui_lock.hpp"
#include "kilnui/theme.hpp"

namespace kilnui {
namespace {

TEST(Theme, ABadColourTextPrintsOneLineAndKeepsItsDefault) {
    const ThemeColorEntry good[] = {{"text", "#102030"}, {"success", "rgba(0, 255, 0, 0.5)"}};
    const Theme theme = build_theme(good, 1.0f);
    EXPECT_FLOAT_EQ(theme.text.x, 0x10 / 255.0f);
    EXPECT_FLOAT_EQ(theme.buttons[3][0].w, 127 / 255.0f);

    const ThemeColorEntry bad[] = {{"text", "rgb(1, 2)"}};
    testing::internal::CaptureStderr();
    const Theme fallback = build_theme(bad, 2.0f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Menu colour \"text\": \"rgb(1, 2)\" is not a colour; its default stays.\n");
    ImGuiStyle dark;
    ImGui::StyleColorsDark(&dark);
    EXPECT_FLOAT_EQ(fallback.text.x, dark.Colors[ImGuiCol_Text].x);
    EXPECT_FLOAT_EQ(fallback.style.FramePadding.x, 32.0f) << "sizes follow the scale";

    testing::internal::CaptureStderr();
    build_theme(theme_colors(), 1.0f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the shipped table is all colours";
}

TEST(Theme, FacesAreFoundByFamilyAndStyleOrStandInWithOneLine) {
    EXPECT_EQ(find_font_file("No Such Family:style=Book"), "");
    EXPECT_EQ(find_font_file("DejaVu Sans:style=No Such Style"), "");
    if (find_font_file(font_faces()[0].pattern).empty()) {
        GTEST_SKIP() << "DejaVu fonts are not installed";
    }
    ImGuiLock lock(nullptr);
    ImFontAtlas atlas;
    testing::internal::CaptureStderr();
    build_fonts(atlas, 1.0f, false);
    const std::string lines = testing::internal::GetCapturedStderr();
    ASSERT_EQ(atlas.Fonts.Size, static_cast<int>(FontFace::Count));
    for (ImFont* font : atlas.Fonts) {
        for (ImWchar glyph : nav_help_glyphs) {
            EXPECT_NE(font->FindGlyphNoFallback(glyph), nullptr) << std::hex << glyph;
        }
    }
    EXPECT_FLOAT_EQ(atlas.Fonts[1]->FontSize, 44.0f);
    for (const FontFaceEntry& face : font_faces()) {
        const bool found = !find_font_file(face.pattern).empty();
        EXPECT_EQ(lines.find(face.pattern) == std::string::npos, found) << face.pattern;
    }
}

TEST(Theme, TheBuiltInFontServesEveryFaceWithTheGlyphsDrawn) {
    ImGuiLock lock(nullptr);
    ImFontAtlas atlas;
    build_fonts(atlas, 1.0f, true);
    ASSERT_EQ(atlas.Fonts.Size, static_cast<int>(FontFace::Count));
    const ImFontGlyph* glyph = atlas.Fonts[0]->FindGlyphNoFallback(0x242E);
    ASSERT_NE(glyph, nullptr);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    int covered = 0;
    for (int y = int(glyph->V0 * height); y < int(glyph->V1 * height); y++) {
        for (int x = int(glyph->U0 * width); x < int(glyph->U1 * width); x++) {
            covered += pixels[4 * (y * width + x) + 3] > 128;
        }
    }
    EXPECT_GT(covered, 10) << "the Return glyph has strokes";
}

} // namespace
} // namespace kilnui
