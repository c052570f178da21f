// The texts of the settings' enumerations: the words the settings files store and the menus
// show, one per value in the enumeration's order. A value outside a table reads as the table's
// first text; a text that is not in the table (compared whole and case-sensitively) reads as the
// first value.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "hostos/renderer.hpp"
#include "kilnui/setting_values.hpp"

namespace vale {

// The text of the value at `index` of a table, by the rule above; the table is never empty.
constexpr std::string_view option_text_at(std::span<const std::string_view> texts, size_t index) {
    return index < texts.size() ? texts[index] : texts[0];
}
// The index of a text in a table, by the rule above.
constexpr size_t option_index_of(std::span<const std::string_view> texts, std::string_view text) {
    for (size_t i = 0; i < texts.size(); i++) {
        if (texts[i] == text) {
            return i;
        }
    }
    return 0;
}

template <typename E, size_t N>
struct OptionTexts {
    std::array<std::string_view, N> texts;

    constexpr std::string_view to_text(E value) const { return option_text_at(texts, static_cast<size_t>(value)); }
    constexpr E from_text(std::string_view text) const { return static_cast<E>(option_index_of(texts, text)); }
    constexpr std::span<const std::string_view> all() const { return texts; }
};

template <typename E, typename... T>
constexpr OptionTexts<E, sizeof...(T)> make_option_texts(T... texts) {
    return {{std::string_view(texts)...}};
}

inline constexpr auto targeting_mode_texts = make_option_texts<TargetingMode>("Switch", "Hold");
inline constexpr auto background_input_texts = make_option_texts<kiln::BackgroundInputMode>("On", "Off");
inline constexpr auto autosave_mode_texts = make_option_texts<AutosaveMode>("On", "Off");
inline constexpr auto camera_invert_texts =
    make_option_texts<CameraInvertMode>("InvertNone", "InvertX", "InvertY", "InvertBoth");
inline constexpr auto analog_cam_texts = make_option_texts<AnalogCamMode>("On", "Off");
inline constexpr auto resolution_texts = make_option_texts<hostos::renderer::Resolution>("Original", "Original2x", "Auto");
inline constexpr auto window_mode_texts = make_option_texts<hostos::renderer::WindowMode>("Windowed", "Fullscreen");
inline constexpr auto hud_ratio_texts = make_option_texts<hostos::renderer::HUDRatioMode>("Original", "Clamp16x9", "Full");
inline constexpr auto graphics_api_texts = make_option_texts<hostos::renderer::GraphicsApi>("Auto", "D3D12", "Vulkan", "Metal");
inline constexpr auto aspect_ratio_texts = make_option_texts<hostos::renderer::AspectRatio>("Original", "Expand", "Manual");
inline constexpr auto antialiasing_texts =
    make_option_texts<hostos::renderer::Antialiasing>("None", "MSAA2X", "MSAA4X", "MSAA8X");
inline constexpr auto refresh_rate_texts = make_option_texts<hostos::renderer::RefreshRate>("Original", "Display", "Manual");
inline constexpr auto high_precision_texts = make_option_texts<hostos::renderer::HighPrecisionFramebuffer>("Auto", "On", "Off");

// The table of an enumeration, chosen by its type: option_texts(E{}).
constexpr const auto& option_texts(TargetingMode) { return targeting_mode_texts; }
constexpr const auto& option_texts(kiln::BackgroundInputMode) { return background_input_texts; }
constexpr const auto& option_texts(AutosaveMode) { return autosave_mode_texts; }
constexpr const auto& option_texts(CameraInvertMode) { return camera_invert_texts; }
constexpr const auto& option_texts(AnalogCamMode) { return analog_cam_texts; }
constexpr const auto& option_texts(hostos::renderer::Resolution) { return resolution_texts; }
constexpr const auto& option_texts(hostos::renderer::WindowMode) { return window_mode_texts; }
constexpr const auto& option_texts(hostos::renderer::HUDRatioMode) { return hud_ratio_texts; }
constexpr const auto& option_texts(hostos::renderer::GraphicsApi) { return graphics_api_texts; }
constexpr const auto& option_texts(hostos::renderer::AspectRatio) { return aspect_ratio_texts; }
constexpr const auto& option_texts(hostos::renderer::Antialiasing) { return antialiasing_texts; }
constexpr const auto& option_texts(hostos::renderer::RefreshRate) { return refresh_rate_texts; }
constexpr const auto& option_texts(hostos::renderer::HighPrecisionFramebuffer) { return high_precision_texts; }

} // namespace vale
