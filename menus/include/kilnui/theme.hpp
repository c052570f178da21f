// The menus' look: the colour table (colour texts, read through the colour parser whenever the
// style is built), the ImGui style made from it, the button variants' colours, and the font faces.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>

#include <imgui.h>

namespace kilnui {

enum class ButtonVariant : int32_t;

// One named colour of the table.
struct ThemeColorEntry {
    const char* name;
    const char* text;
};

struct Theme {
    ImGuiStyle style;
    // Button, hovered and pressed colours of each variant, in variant order.
    std::array<std::array<ImVec4, 3>, 6> buttons{};
    ImVec4 panel{};
    ImVec4 text{};
    ImVec4 dim_text{};
};

// The menus' colour table.
std::span<const ThemeColorEntry> theme_colors();
// The theme of a colour table at a scale of the UI (1 at a 1080-pixel-high frame). A text that is
// not a colour prints one line and keeps that colour's default.
Theme build_theme(std::span<const ThemeColorEntry> colors, float scale);

// The faces of the menus' fonts.
enum class FontFace : int32_t { Regular, DisplayNormal, DisplayBold, Italic, Bold, BoldItalic, Count };

// A face: the fontconfig pattern that finds it and its size in pixels at scale 1.
struct FontFaceEntry {
    const char* pattern;
    float size;
};
std::span<const FontFaceEntry> font_faces();

// Characters the navigation help shows, drawn by the menus into every face.
inline constexpr ImWchar nav_help_glyphs[] = {0x21CE, 0x2424, 0x242B, 0x242E, 0x242F, 0xFF26};

// Fills the atlas with the faces at `scale` (one font per face, in face order, sized by the
// scale) and the navigation glyphs drawn into it; a face that cannot be found prints one line and
// ImGui's built-in font stands in for it. With `builtin_only`, the built-in font serves every face
// (used by tests). Builds the atlas.
void build_fonts(ImFontAtlas& atlas, float scale, bool builtin_only);
// The file of a fontconfig pattern when a face of exactly that family and style exists.
std::string find_font_file(const char* pattern);

} // namespace kilnui
