// The menus' look: colours from the colour table, sizes, the font faces and the navigation glyphs
// drawn into the font atlas.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fontconfig/fontconfig.h>

#include "kilnui/color_parser.hpp"
#include "kilnui/theme.hpp"

namespace kilnui {

namespace {

constexpr ThemeColorEntry color_table[] = {
    {"text", "#F2F2F2"},
    {"text-dim", "rgba(242, 242, 242, 0.6)"},
    {"background", "rgba(8, 7, 13, 0.92)"},
    {"panel", "rgba(26, 24, 40, 0.95)"},
    {"border", "rgba(255, 255, 255, 0.2)"},
    {"frame", "rgba(255, 255, 255, 0.08)"},
    {"frame-hover", "rgba(255, 255, 255, 0.16)"},
    {"accent", "#5FA8FF"},
    {"modal-dim", "rgba(0, 0, 0, 0.6)"},
    {"primary", "#3C7CE6"},
    {"secondary", "rgba(255, 255, 255, 0.2)"},
    {"tertiary", "rgba(255, 255, 255, 0.08)"},
    {"success", "#2DB85A"},
    {"error", "#E5484D"},
    {"warning", "#F0A020"},
};

// Family, style and size at scale 1 of the faces, in face order. The program shows no emoji.
constexpr FontFaceEntry face_table[] = {
    {"DejaVu Sans:style=Book", 30.0f},
    {"DejaVu Sans Condensed:style=Condensed", 44.0f},
    {"DejaVu Sans Condensed:style=Condensed Bold", 44.0f},
    {"DejaVu Sans:style=Oblique", 30.0f},
    {"DejaVu Sans:style=Bold", 30.0f},
    {"DejaVu Sans:style=Bold Oblique", 30.0f},
};
static_assert(std::size(face_table) == static_cast<size_t>(FontFace::Count));

// Latin, punctuation and symbol ranges (arrows, control pictures, enclosed numbers, full-width
// letters); the bindings read as plain names, and the navigation glyphs are drawn into the atlas.
constexpr ImWchar regular_ranges[] = {0x0020, 0x00FF, 0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2400, 0x243F,
                                      0x2460, 0x24FF, 0xFF00, 0xFF5E, 0};
constexpr ImWchar other_ranges[] = {0x0020, 0x00FF, 0x2000, 0x206F, 0};

ImVec4 to_vec4(const Color& color) { return ImVec4(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a / 255.0f); }

ImVec4 mix(const ImVec4& a, const ImVec4& b, float t) {
    return ImVec4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w);
}

// The navigation glyphs: strokes in a unit square, drawn with 4 x 4 samples a pixel.
struct Stroke {
    float x0, y0, x1, y1;
};

std::vector<Stroke> glyph_strokes(ImWchar glyph) {
    const std::vector<Stroke> keycap = {{0.05f, 0.05f, 0.95f, 0.05f}, {0.95f, 0.05f, 0.95f, 0.95f}, {0.95f, 0.95f, 0.05f, 0.95f}, {0.05f, 0.95f, 0.05f, 0.05f}};
    std::vector<Stroke> strokes;
    switch (glyph) {
    case 0x21CE: // a controller's directional pad
        return {{0.5f, 0.1f, 0.5f, 0.9f}, {0.1f, 0.5f, 0.9f, 0.5f}};
    case 0x2424: // up and down keys
        strokes = {{0.5f, 0.2f, 0.5f, 0.8f}, {0.5f, 0.2f, 0.35f, 0.35f}, {0.5f, 0.2f, 0.65f, 0.35f}, {0.5f, 0.8f, 0.35f, 0.65f}, {0.5f, 0.8f, 0.65f, 0.65f}};
        break;
    case 0x242B: // left and right keys
        strokes = {{0.2f, 0.5f, 0.8f, 0.5f}, {0.2f, 0.5f, 0.35f, 0.35f}, {0.2f, 0.5f, 0.35f, 0.65f}, {0.8f, 0.5f, 0.65f, 0.35f}, {0.8f, 0.5f, 0.65f, 0.65f}};
        break;
    case 0x242E: // Return
        strokes = {{0.75f, 0.25f, 0.75f, 0.6f}, {0.75f, 0.6f, 0.25f, 0.6f}, {0.25f, 0.6f, 0.4f, 0.45f}, {0.25f, 0.6f, 0.4f, 0.75f}};
        break;
    case 0x242F: // Escape
        strokes = {{0.3f, 0.3f, 0.7f, 0.7f}, {0.7f, 0.3f, 0.3f, 0.7f}};
        break;
    case 0xFF26: // the F key
        strokes = {{0.35f, 0.25f, 0.35f, 0.75f}, {0.35f, 0.25f, 0.68f, 0.25f}, {0.35f, 0.5f, 0.6f, 0.5f}};
        break;
    default:
        break;
    }
    strokes.insert(strokes.end(), keycap.begin(), keycap.end());
    return strokes;
}

float segment_distance(float px, float py, const Stroke& s) {
    const float dx = s.x1 - s.x0;
    const float dy = s.y1 - s.y0;
    const float length = dx * dx + dy * dy;
    const float t = length > 0.0f ? std::clamp(((px - s.x0) * dx + (py - s.y0) * dy) / length, 0.0f, 1.0f) : 0.0f;
    const float ex = px - (s.x0 + t * dx);
    const float ey = py - (s.y0 + t * dy);
    return std::sqrt(ex * ex + ey * ey);
}

void draw_glyph(unsigned char* pixels, int atlas_width, const ImFontAtlasCustomRect& rect, ImWchar glyph) {
    const std::vector<Stroke> strokes = glyph_strokes(glyph);
    const float half_width = glyph == 0x21CE ? 0.12f : 0.05f;
    for (int y = 0; y < rect.Height; y++) {
        for (int x = 0; x < rect.Width; x++) {
            int inside = 0;
            for (int sy = 0; sy < 4; sy++) {
                for (int sx = 0; sx < 4; sx++) {
                    const float px = (x + (sx + 0.5f) / 4.0f) / rect.Width;
                    const float py = (y + (sy + 0.5f) / 4.0f) / rect.Height;
                    for (const Stroke& stroke : strokes) {
                        if (segment_distance(px, py, stroke) <= half_width) {
                            inside++;
                            break;
                        }
                    }
                }
            }
            unsigned char* pixel = pixels + 4 * (size_t(rect.Y + y) * atlas_width + rect.X + x);
            pixel[0] = pixel[1] = pixel[2] = 255;
            pixel[3] = static_cast<unsigned char>(inside * 255 / 16);
        }
    }
}

} // namespace

std::span<const ThemeColorEntry> theme_colors() { return color_table; }
std::span<const FontFaceEntry> font_faces() { return face_table; }

Theme build_theme(std::span<const ThemeColorEntry> colors, float scale) {
    Theme theme;
    ImGui::StyleColorsDark(&theme.style);
    ImGuiStyle& style = theme.style;
    ImVec4 variants[6] = {ImVec4(0.24f, 0.49f, 0.9f, 1.0f), ImVec4(1, 1, 1, 0.2f), ImVec4(1, 1, 1, 0.08f),
                          ImVec4(0.18f, 0.72f, 0.35f, 1.0f), ImVec4(0.9f, 0.28f, 0.3f, 1.0f), ImVec4(0.94f, 0.63f, 0.13f, 1.0f)};
    theme.text = style.Colors[ImGuiCol_Text];
    theme.dim_text = style.Colors[ImGuiCol_TextDisabled];
    theme.panel = style.Colors[ImGuiCol_ChildBg];
    static constexpr const char* variant_names[6] = {"primary", "secondary", "tertiary", "success", "error", "warning"};
    for (const ThemeColorEntry& entry : colors) {
        const std::optional<Color> parsed = parse_color(entry.text);
        if (!parsed) {
            std::fprintf(stderr, "Menu colour \"%s\": \"%s\" is not a colour; its default stays.\n", entry.name, entry.text);
            continue;
        }
        const ImVec4 color = to_vec4(*parsed);
        const std::string_view name = entry.name;
        if (name == "text") {
            theme.text = style.Colors[ImGuiCol_Text] = color;
        } else if (name == "text-dim") {
            theme.dim_text = style.Colors[ImGuiCol_TextDisabled] = color;
        } else if (name == "background") {
            style.Colors[ImGuiCol_WindowBg] = style.Colors[ImGuiCol_PopupBg] = color;
        } else if (name == "panel") {
            theme.panel = style.Colors[ImGuiCol_ChildBg] = color;
        } else if (name == "border") {
            style.Colors[ImGuiCol_Border] = style.Colors[ImGuiCol_Separator] = color;
        } else if (name == "frame") {
            style.Colors[ImGuiCol_FrameBg] = style.Colors[ImGuiCol_Header] = style.Colors[ImGuiCol_Tab] = color;
        } else if (name == "frame-hover") {
            style.Colors[ImGuiCol_FrameBgHovered] = style.Colors[ImGuiCol_HeaderHovered] = style.Colors[ImGuiCol_TabHovered] = color;
            style.Colors[ImGuiCol_FrameBgActive] = style.Colors[ImGuiCol_HeaderActive] = color;
        } else if (name == "accent") {
            style.Colors[ImGuiCol_CheckMark] = style.Colors[ImGuiCol_SliderGrab] = style.Colors[ImGuiCol_SliderGrabActive] = color;
            style.Colors[ImGuiCol_NavHighlight] = style.Colors[ImGuiCol_TabActive] = color;
        } else if (name == "modal-dim") {
            style.Colors[ImGuiCol_ModalWindowDimBg] = color;
        } else {
            for (int i = 0; i < 6; i++) {
                if (name == variant_names[i]) {
                    variants[i] = color;
                }
            }
        }
    }
    for (int i = 0; i < 6; i++) {
        theme.buttons[i] = {variants[i], mix(variants[i], ImVec4(1, 1, 1, 1), 0.2f), mix(variants[i], ImVec4(0, 0, 0, 1), 0.2f)};
    }
    style.WindowPadding = ImVec2(24, 24);
    style.FramePadding = ImVec2(16, 10);
    style.ItemSpacing = ImVec2(12, 12);
    style.ItemInnerSpacing = ImVec2(8, 8);
    style.WindowRounding = 12.0f;
    style.ChildRounding = 12.0f;
    style.FrameRounding = 8.0f;
    style.PopupRounding = 12.0f;
    style.GrabRounding = 8.0f;
    style.TabRounding = 8.0f;
    style.ScrollbarSize = 16.0f;
    style.GrabMinSize = 16.0f;
    style.WindowBorderSize = 1.0f;
    style.PopupBorderSize = 1.0f;
    style.ScaleAllSizes(scale);
    // A window a few dozen pixels tall scales these to nothing, which ImGui cannot draw with.
    style.WindowMinSize = ImVec2(std::max(style.WindowMinSize.x, 1.0f), std::max(style.WindowMinSize.y, 1.0f));
    style.ScrollbarSize = std::max(style.ScrollbarSize, 1.0f);
    return theme;
}

namespace {

// fontconfig's configuration, loaded once with its font list built before the first lookup (on a
// machine without a system font cache the list is made by scanning the font folders, which must
// be complete before anything is matched against it); no rescans while the program runs.
std::once_flag fontconfig_ready;
// Lookups go one at a time: a reload replaces the configuration that a match reads.
std::mutex fontconfig_lookup_mutex;
// The patterns that have been looked up in a list loaded again after they were missed.
std::set<std::string> reloaded_patterns;

void load_fontconfig() {
    std::call_once(fontconfig_ready, [] {
        FcInit();
        FcConfig* config = FcConfigGetCurrent();
        if (config != nullptr) {
            FcConfigBuildFonts(config);
            FcConfigSetRescanInterval(config, 0);
        }
        // fontconfig keeps its configuration and caches until told to let them go.
        std::atexit(FcFini);
    });
}

// The file of the best match for the pattern when it is the family and style asked for.
std::string match_font_file(const char* pattern_text) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(pattern_text));
    if (pattern == nullptr) {
        return {};
    }
    const std::string_view text = pattern_text;
    const std::string family(text.substr(0, text.find(':')));
    const size_t style_at = text.find(":style=");
    const std::string style = style_at == std::string_view::npos ? std::string() : std::string(text.substr(style_at + 7));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) {
        return {};
    }
    auto has = [match](const char* object, const std::string& wanted) {
        FcChar8* value = nullptr;
        for (int i = 0; FcPatternGetString(match, object, i, &value) == FcResultMatch; i++) {
            if (wanted == reinterpret_cast<const char*>(value)) {
                return true;
            }
        }
        return false;
    };
    std::string file;
    FcChar8* path = nullptr;
    if (has(FC_FAMILY, family) && (style.empty() || has(FC_STYLE, style)) && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
        file = reinterpret_cast<const char*>(path);
    }
    FcPatternDestroy(match);
    return file;
}

} // namespace

std::string find_font_file(const char* pattern_text) {
    load_fontconfig();
    std::lock_guard lock(fontconfig_lookup_mutex);
    std::string file = match_font_file(pattern_text);
    // A font list built while another process was writing the font cache may lack faces that are
    // there: a face missed for the first time is looked up again in a list loaded anew. Each
    // pattern gets that second look once, whatever was looked up before it; a face that is not
    // there at all costs one reload, not one per lookup.
    if (file.empty() && reloaded_patterns.insert(pattern_text).second) {
        if (FcInitReinitialize()) {
            if (FcConfig* config = FcConfigGetCurrent()) {
                FcConfigBuildFonts(config);
                FcConfigSetRescanInterval(config, 0);
            }
        }
        file = match_font_file(pattern_text);
    }
    return file;
}

void build_fonts(ImFontAtlas& atlas, float scale, bool builtin_only) {
    atlas.Clear();
    std::vector<std::pair<ImFont*, float>> fonts;
    for (size_t i = 0; i < std::size(face_table); i++) {
        const FontFaceEntry& face = face_table[i];
        ImFont* font = nullptr;
        // At least a pixel: a window a few pixels tall still gets a font ImGui can build.
        float size = std::max(1.0f, std::round(face.size * scale));
        if (!builtin_only) {
            const std::string file = find_font_file(face.pattern);
            if (!file.empty()) {
                ImFontConfig config;
                config.OversampleH = 2;
                config.OversampleV = 1;
                font = atlas.AddFontFromFileTTF(file.c_str(), size, &config, i == 0 ? regular_ranges : other_ranges);
            }
            if (font == nullptr) {
                std::fprintf(stderr, "Menu font \"%s\" not found: ImGui's built-in font stands in for it.\n", face.pattern);
            }
        }
        if (font == nullptr) {
            ImFontConfig config;
            config.SizePixels = size = std::max(13.0f, std::round(13.0f * scale));
            font = atlas.AddFontDefault(&config);
        }
        fonts.emplace_back(font, size);
    }
    std::vector<std::pair<int, ImWchar>> glyph_rects;
    for (const auto& [font, font_size] : fonts) {
        const int size = std::max(8, int(font_size * 0.8f));
        for (ImWchar glyph : nav_help_glyphs) {
            const int id = atlas.AddCustomRectFontGlyph(font, glyph, size, size, float(size + 2), ImVec2(1.0f, (font_size - size) * 0.5f));
            glyph_rects.emplace_back(id, glyph);
        }
    }
    atlas.Build();
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    for (const auto& [id, glyph] : glyph_rects) {
        if (const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(id)) {
            draw_glyph(pixels, width, *rect, glyph);
        }
    }
}

} // namespace kilnui
