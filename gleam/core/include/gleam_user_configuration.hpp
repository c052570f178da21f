// The user's renderer settings, their limits and their JSON form.
#pragma once

#include <cstdint>
#include <iosfwd>

#include <nlohmann/json_fwd.hpp>

namespace Gleam {

struct UserConfiguration {
    enum class GraphicsAPI : int32_t { D3D12, Vulkan, Metal, Automatic };
    enum class Resolution : int32_t { Original, WindowIntegerScale, Manual };
    enum class DisplayBuffering : int32_t { Double, Triple };
    enum class Antialiasing : int32_t { None, MSAA2X, MSAA4X, MSAA8X };
    enum class Filtering : int32_t { Nearest, Linear, AntiAliasedPixelScaling };
    enum class AspectRatio : int32_t { Original, Expand, Manual };
    enum class Upscale2D : int32_t { Original, ScaledOnly, All };
    enum class RefreshRate : int32_t { Original, Display, Manual };
    enum class InternalColorFormat : int32_t { Standard, High, Automatic };
    enum class HardwareResolve : int32_t { Disabled, Enabled, Automatic };

    static constexpr int32_t ResolutionMultiplierLimit = 32;

    GraphicsAPI graphicsAPI = GraphicsAPI::Automatic;
    Resolution resolution = Resolution::WindowIntegerScale;
    DisplayBuffering displayBuffering = DisplayBuffering::Double;
    Antialiasing antialiasing = Antialiasing::None;
    double resolutionMultiplier = 2.0;
    int32_t downsampleMultiplier = 1;
    Filtering filtering = Filtering::AntiAliasedPixelScaling;
    AspectRatio aspectRatio = AspectRatio::Original;
    double aspectTarget = double(16.0f / 9.0f);
    AspectRatio extAspectRatio = AspectRatio::Original;
    double extAspectTarget = double(16.0f / 9.0f);
    Upscale2D upscale2D = Upscale2D::ScaledOnly;
    bool threePointFiltering = true;
    RefreshRate refreshRate = RefreshRate::Original;
    int32_t refreshRateTarget = 60;
    InternalColorFormat internalColorFormat = InternalColorFormat::Automatic;
    HardwareResolve hardwareResolve = HardwareResolve::Automatic;
    bool idleWorkActive = true;
    bool developerMode = false;

    UserConfiguration() = default;
    // Clamps every member into its range.
    void validate();
    uint32_t msaaSampleCount() const;

    static uint32_t msaaSampleCount(Antialiasing antialiasing);
    // Only the Vulkan back-end exists on this platform.
    static bool isGraphicsAPISupported(GraphicsAPI api);
    // Automatic becomes the platform's API; every other value is kept.
    static GraphicsAPI resolveGraphicsAPI(GraphicsAPI api);

    bool operator==(const UserConfiguration &) const = default;
};

void to_json(nlohmann::json &j, const UserConfiguration &configuration);
void from_json(const nlohmann::json &j, UserConfiguration &configuration);

// Reads and writes the configuration file: one object whose member "configuration" holds the
// user configuration.
struct ConfigurationJSON {
    // A malformed file prints the parser's message and yields the defaults.
    static bool read(UserConfiguration &configuration, std::istream &stream);
    static bool write(const UserConfiguration &configuration, std::ostream &stream);
};

} // namespace Gleam
