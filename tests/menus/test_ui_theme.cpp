// The menus' look: colours through the colour parser, the font faces, the navigation glyphs.
#include <gtest/gtest.h>

#include <SDL_scancode.h>
#include <fontconfig/fontconfig.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include "child_process.hpp"
#include "kilnui/imgui_lock.hpp"
#include "kilnui/theme.hpp"
#include "vale/input_bindings.hpp"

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

// A window a pixel tall scales every face below half a pixel, which ImGui refuses to build; the
// faces are built a pixel high.
TEST(Theme, FacesAreBuiltForAWindowAPixelTall) {
    if (find_font_file(font_faces()[0].pattern).empty()) {
        GTEST_SKIP() << "DejaVu fonts are not installed";
    }
    ImGuiLock lock(nullptr);
    ImFontAtlas atlas;
    build_fonts(atlas, 1.0f / 1080.0f, false);
    ASSERT_EQ(atlas.Fonts.Size, static_cast<int>(FontFace::Count));
    for (ImFont* font : atlas.Fonts) {
        EXPECT_GE(font->FontSize, 1.0f);
    }
}

// A font list may lack a face that is there (one built while the font cache was being written):
// a miss looks again in a list loaded anew, once for each face, so that faces missed before never
// use up a present face's second look, and a face that is not there costs one reload, not one per
// lookup. The fonts here are a folder of the test's own, named by a configuration of its own (in a
// child process, whose fontconfig state is its own), where the bold face arrives after the first
// list was built.
TEST(Theme, APresentFaceIsFoundWhateverWasLookedUpBefore) {
    namespace fs = std::filesystem;
    const std::string book = find_font_file("DejaVu Sans:style=Book");
    const std::string bold = find_font_file("DejaVu Sans:style=Bold");
    if (book.empty() || bold.empty()) {
        GTEST_SKIP() << "DejaVu fonts are not installed";
    }
    std::string pattern = (fs::temp_directory_path() / "fonts-XXXXXX").string();
    const fs::path folder = mkdtemp(pattern.data());
    fs::create_directories(folder / "fonts");
    fs::copy_file(book, folder / "fonts" / "DejaVuSans.ttf");
    std::ofstream(folder / "fonts.conf") << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                         << "<fontconfig><dir>" << (folder / "fonts").string() << "</dir></fontconfig>\n";

    const ChildResult child = run_in_child([&] {
        setenv("FONTCONFIG_FILE", (folder / "fonts.conf").c_str(), 1);
        FcInitReinitialize();
        struct Lookup {
            const char* pattern;
            bool found;
            bool reloads; // looked up again in a list loaded anew
        };
        // Missing names of this test's own: the child inherits what earlier tests looked up.
        const Lookup before_bold[] = {
            {"Missing Family One:style=Book", false, true},
            {"DejaVu Sans:style=Missing Style", false, true},
            {"Missing Family One:style=Bold", false, true},
            {"Missing Family Two", false, true},
            {"Missing Family One:style=Book", false, false},
            {"DejaVu Sans:style=Book", true, false},
        };
        const Lookup after_bold[] = {
            {"DejaVu Sans:style=Bold", true, true},
            {"DejaVu Sans:style=Missing Style", false, false},
            {"DejaVu Sans:style=Bold", true, false},
            {"DejaVu Sans:style=Book", true, false},
        };
        auto run = [](std::span<const Lookup> lookups) {
            for (const Lookup& lookup : lookups) {
                // Held, the list looked in cannot be freed and its address taken by a new one.
                FcConfig* held = FcConfigReference(nullptr);
                const bool found = !find_font_file(lookup.pattern).empty();
                const bool reloaded = FcConfigGetCurrent() != held;
                FcConfigDestroy(held);
                if (found != lookup.found || reloaded != lookup.reloads) {
                    std::fprintf(stderr, "\"%s\": %s, %s\n", lookup.pattern, found ? "found" : "missing",
                                 reloaded ? "reloaded" : "not reloaded");
                }
            }
        };
        run(before_bold);
        fs::copy_file(bold, folder / "fonts" / "DejaVuSans-Bold.ttf");
        run(after_bold);
    });
    fs::remove_all(folder);
    EXPECT_EQ(child.exit_status, 0);
    EXPECT_EQ(child.err, "");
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

// The code points of a UTF-8 text (the texts here are well formed).
std::vector<ImWchar> code_points(const std::string& text) {
    std::vector<ImWchar> out;
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end) {
        unsigned int c = 0;
        p += ImTextCharFromUtf8(&c, p, end);
        out.push_back(static_cast<ImWchar>(c));
    }
    return out;
}

// Every text a binding can show: each scancode, each controller button and each axis direction.
std::vector<std::string> every_binding_text() {
    std::vector<std::string> texts;
    for (int32_t scancode = 0; scancode < SDL_NUM_SCANCODES; scancode++) {
        texts.push_back(kiln::InputField{uint32_t(kiln::InputType::Keyboard), scancode}.to_string());
    }
    for (int32_t button = 0; button <= 21; button++) {
        texts.push_back(kiln::InputField{uint32_t(kiln::InputType::ControllerButton), button}.to_string());
    }
    for (int32_t axis = -7; axis <= 7; axis++) {
        texts.push_back(kiln::InputField{uint32_t(kiln::InputType::ControllerAxis), axis}.to_string());
    }
    return texts;
}

TEST(Theme, EveryBindingTextHasAGlyphInEveryFace) {
    for (const bool builtin : {false, true}) {
        if (!builtin && find_font_file(font_faces()[0].pattern).empty()) {
            continue; // the DejaVu faces are not installed: the built-in font is checked alone
        }
        SCOPED_TRACE(builtin ? "built-in font" : "DejaVu faces");
        ImGuiLock lock(nullptr);
        ImFontAtlas atlas;
        testing::internal::CaptureStderr();
        build_fonts(atlas, 1.0f, builtin);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(atlas.Fonts.Size, static_cast<int>(FontFace::Count));
        int missing = 0;
        for (const std::string& text : every_binding_text()) {
            EXPECT_FALSE(text.empty());
            for (ImFont* font : atlas.Fonts) {
                for (ImWchar c : code_points(text)) {
                    if (font->FindGlyphNoFallback(c) == nullptr && missing++ < 10) {
                        ADD_FAILURE() << "\"" << text << "\" has no glyph for U+" << std::hex << int(c) << " in "
                                      << font->GetDebugName();
                    }
                }
            }
        }
        EXPECT_EQ(missing, 0);
    }
}

} // namespace
} // namespace kilnui
