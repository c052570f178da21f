/*
 * Turns the user's settings into JSON and back, and brings them into their permitted ranges.
 * ConfigurationJSON handles the stream and the outer "configuration" object, while to_json and
 * from_json handle the fields, with enums stored by name. Reading does not check ranges: the
 * values stay as the file gave them until validate is called.
 */
#include "gleam_user_configuration.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iomanip>
#include <istream>
#include <ostream>
#include <utility>

#include <nlohmann/json.hpp>

namespace Gleam {

using Config = UserConfiguration;

// Unknown names (and numbers) read as the first entry; values outside the table write its name.
NLOHMANN_JSON_SERIALIZE_ENUM(Config::GraphicsAPI, {{Config::GraphicsAPI::D3D12, "D3D12"},
                                                   {Config::GraphicsAPI::Vulkan, "Vulkan"},
                                                   {Config::GraphicsAPI::Metal, "Metal"},
                                                   {Config::GraphicsAPI::Automatic, "Automatic"}})
NLOHMANN_JSON_SERIALIZE_ENUM(Config::Resolution, {{Config::Resolution::Original, "Original"},
                                                  {Config::Resolution::WindowIntegerScale, "WindowIntegerScale"},
                                                  {Config::Resolution::Manual, "Manual"}})
NLOHMANN_JSON_SERIALIZE_ENUM(Config::Antialiasing, {{Config::Antialiasing::None, "None"},
                                                    {Config::Antialiasing::MSAA2X, "MSAA2X"},
                                                    {Config::Antialiasing::MSAA4X, "MSAA4X"},
                                                    {Config::Antialiasing::MSAA8X, "MSAA8X"}})
NLOHMANN_JSON_SERIALIZE_ENUM(Config::Filtering, {{Config::Filtering::Nearest, "Nearest"},
                                                 {Config::Filtering::Linear, "Linear"},
                                                 {Config::Filtering::AntiAliasedPixelScaling, "AntiAliasedPixelScaling"}})
NLOHMANN_JSON_SERIALIZE_ENUM(Config::AspectRatio, {{Config::AspectRatio::Original, "Original"},
                                                   {Config::AspectRatio::Expand, "Expand"},
                                                   {Config::AspectRatio::Manual, "Manual"}})
NLOHMANN_JSON_SERIALIZE_ENUM(Config::Upscale2D, {{Config::Upscale2D::Original, "Original"},
                                                 {Config::Upscale2D::ScaledOnly, "ScaledOnly"},
                                                 {Config::Upscale2D::All, "All"}})
NLOHMANN_JSON_SERIALIZE_ENUM(Config::RefreshRate, {{Config::RefreshRate::Original, "Original"},
                                                   {Config::RefreshRate::Display, "Display"},
                                                   {Config::RefreshRate::Manual, "Manual"}})
NLOHMANN_JSON_SERIALIZE_ENUM(Config::InternalColorFormat, {{Config::InternalColorFormat::Standard, "Standard"},
                                                           {Config::InternalColorFormat::High, "High"},
                                                           {Config::InternalColorFormat::Automatic, "Automatic"}})
NLOHMANN_JSON_SERIALIZE_ENUM(Config::HardwareResolve, {{Config::HardwareResolve::Disabled, "Disabled"},
                                                       {Config::HardwareResolve::Enabled, "Enabled"},
                                                       {Config::HardwareResolve::Automatic, "Automatic"}})

template <typename E> static void clampEnum(E &value, int32_t last) {
    // Assumes enumerators numbered from 0 without gaps, with last the highest. Adding one to an
    // enum means raising the number passed in validate, or the new value is clamped to the one
    // before it.
    value = static_cast<E>(std::clamp(static_cast<int32_t>(value), 0, last));
}

// Changes the fields in place and reports nothing, so a caller can't tell which ones were
// corrected. Running it again on the result leaves it unchanged.
void UserConfiguration::validate() {
    const int32_t requestedAPI = static_cast<int32_t>(graphicsAPI);
    clampEnum(graphicsAPI, 3);
    clampEnum(resolution, 2);
    // This field comes from a plain number, so it can hold anything: 7 becomes Triple, and 0 or -1
    // becomes Double.
    displayBuffering = static_cast<int32_t>(displayBuffering) > 0 ? DisplayBuffering::Triple : DisplayBuffering::Double;
    clampEnum(antialiasing, 3);
    clampEnum(filtering, 2);
    clampEnum(aspectRatio, 2);
    clampEnum(extAspectRatio, 2);
    clampEnum(upscale2D, 2);
    clampEnum(refreshRate, 2);
    clampEnum(internalColorFormat, 2);
    clampEnum(hardwareResolve, 2);

    // A NaN has no place in the range and none in the file either (it would be written as null,
    // which no read takes back): it becomes the default.
    const UserConfiguration defaults;
    if (std::isnan(resolutionMultiplier)) resolutionMultiplier = defaults.resolutionMultiplier;
    // NaN fails both comparisons and would slip through them, which is why it is replaced first.
    // Infinities need no such step and end at the bounds.
    if (resolutionMultiplier < 0.0) resolutionMultiplier = 0.0;
    if (resolutionMultiplier > double(ResolutionMultiplierLimit)) resolutionMultiplier = double(ResolutionMultiplierLimit);
    downsampleMultiplier = std::clamp(downsampleMultiplier, 1, ResolutionMultiplierLimit);

    // The float 0.1 widened to double is slightly above the double 0.1, so a target of exactly 0.1
    // is raised by a tiny amount.
    const double minimumAspect = double(0.1f);
    // The pairs hold pointers, so the loop corrects the members themselves, each with its own
    // default for NaN.
    for (const auto &[target, fallback] : {std::pair{&aspectTarget, defaults.aspectTarget}, std::pair{&extAspectTarget, defaults.extAspectTarget}}) {
        if (std::isnan(*target)) *target = fallback;
        if (*target < minimumAspect) *target = minimumAspect;
        if (*target > 100.0) *target = 100.0;
    }

    // A rate of 5 becomes 10, and 5000 becomes 1000.
    refreshRateTarget = std::clamp(refreshRateTarget, 10, 1000);

    // An unknown API name is read as D3D12, the first entry of its table, so this turns both an
    // unknown name and an explicit D3D12 into Automatic. Metal is left as it is.
    if (requestedAPI <= static_cast<int32_t>(GraphicsAPI::D3D12)) {
        graphicsAPI = GraphicsAPI::Automatic;
    }
}

uint32_t UserConfiguration::msaaSampleCount() const { return msaaSampleCount(antialiasing); }

// None and values without an enumerator give 1, so the result can be used as a sample count
// without a check for zero.
uint32_t UserConfiguration::msaaSampleCount(Antialiasing antialiasing) {
    switch (antialiasing) {
    case Antialiasing::MSAA2X:
        return 2;
    case Antialiasing::MSAA4X:
        return 4;
    case Antialiasing::MSAA8X:
        return 8;
    default:
        return 1;
    }
}

// Automatic counts as supported, since resolveGraphicsAPI turns it into Vulkan.
bool UserConfiguration::isGraphicsAPISupported(GraphicsAPI api) { return api != GraphicsAPI::D3D12 && api != GraphicsAPI::Metal; }

// Replaces Automatic only; another API is returned unchanged, supported or not, so
// isGraphicsAPISupported is a separate question.
UserConfiguration::GraphicsAPI UserConfiguration::resolveGraphicsAPI(GraphicsAPI api) {
    return api == GraphicsAPI::Automatic ? GraphicsAPI::Vulkan : api;
}

// The keys must match those in from_json, because a key that isn't found there quietly reads as
// the default. displayBuffering has no name table here and is written as a number.
void to_json(nlohmann::json &j, const UserConfiguration &c) {
    j = nlohmann::json{
        {"graphicsAPI", c.graphicsAPI},
        {"resolution", c.resolution},
        {"displayBuffering", static_cast<int32_t>(c.displayBuffering)},
        {"antialiasing", c.antialiasing},
        {"resolutionMultiplier", c.resolutionMultiplier},
        {"downsampleMultiplier", c.downsampleMultiplier},
        {"filtering", c.filtering},
        {"aspectRatio", c.aspectRatio},
        {"aspectTarget", c.aspectTarget},
        {"extAspectRatio", c.extAspectRatio},
        {"extAspectTarget", c.extAspectTarget},
        {"upscale2D", c.upscale2D},
        {"threePointFiltering", c.threePointFiltering},
        {"refreshRate", c.refreshRate},
        {"refreshRateTarget", c.refreshRateTarget},
        {"internalColorFormat", c.internalColorFormat},
        {"hardwareResolve", c.hardwareResolve},
        {"idleWorkActive", c.idleWorkActive},
        {"developerMode", c.developerMode},
    };
}

// An integer member read from a number of any kind. Numbers beyond int32 saturate, so that
// validate clamps them like any other value out of range (converting them would wrap, or for
// floating-point numbers be undefined). A value that is no number raises the type error.
static int32_t integerValue(const nlohmann::json &j, const char *key, int32_t defaultValue) {
    // Fetched as JSON rather than as int32_t, so that the kind of the value can be examined before
    // it is converted. A missing key gives the default, which then takes the same path.
    const nlohmann::json value = j.value(key, nlohmann::json(defaultValue));
    if (!value.is_number()) return value.get<int32_t>();
    // A double holds every int32 exactly, so ordinary values survive the detour. A refresh rate of
    // 3000000000 becomes INT32_MAX here and 1000 in validate.
    const double number = value.get<double>();
    // Written as a negation so that NaN is caught as well; it would fail a plain less-than test
    // and reach the cast.
    if (!(number > double(INT32_MIN))) return INT32_MIN;
    if (number >= double(INT32_MAX)) return INT32_MAX;
    // The cast drops the fraction, so 59.9 is read as 59.
    return static_cast<int32_t>(number);
}

// Missing keys take the defaults, not what c held before. A value of the wrong type, such as a
// string for resolutionMultiplier, throws; an enum does not, as an unmatched value reads as the
// first entry of its table.
void from_json(const nlohmann::json &j, UserConfiguration &c) {
    const UserConfiguration d;
    c.graphicsAPI = j.value("graphicsAPI", d.graphicsAPI);
    c.resolution = j.value("resolution", d.resolution);
    // Goes through integerValue because the number may be outside the enum; validate reduces it to
    // one of the two modes.
    c.displayBuffering = static_cast<UserConfiguration::DisplayBuffering>(integerValue(j, "displayBuffering", static_cast<int32_t>(d.displayBuffering)));
    c.antialiasing = j.value("antialiasing", d.antialiasing);
    c.resolutionMultiplier = j.value("resolutionMultiplier", d.resolutionMultiplier);
    c.downsampleMultiplier = integerValue(j, "downsampleMultiplier", d.downsampleMultiplier);
    c.filtering = j.value("filtering", d.filtering);
    c.aspectRatio = j.value("aspectRatio", d.aspectRatio);
    c.aspectTarget = j.value("aspectTarget", d.aspectTarget);
    c.extAspectRatio = j.value("extAspectRatio", d.extAspectRatio);
    c.extAspectTarget = j.value("extAspectTarget", d.extAspectTarget);
    c.upscale2D = j.value("upscale2D", d.upscale2D);
    c.threePointFiltering = j.value("threePointFiltering", d.threePointFiltering);
    c.refreshRate = j.value("refreshRate", d.refreshRate);
    c.refreshRateTarget = integerValue(j, "refreshRateTarget", d.refreshRateTarget);
    c.internalColorFormat = j.value("internalColorFormat", d.internalColorFormat);
    c.hardwareResolve = j.value("hardwareResolve", d.hardwareResolve);
    c.idleWorkActive = j.value("idleWorkActive", d.idleWorkActive);
    c.developerMode = j.value("developerMode", d.developerMode);
}

// Replaces the whole configuration in every case. One value that throws discards all the others
// too: the defaults are set and false is returned, as for malformed or empty input.
bool ConfigurationJSON::read(UserConfiguration &configuration, std::istream &stream) {
    try {
        const nlohmann::json j = nlohmann::json::parse(stream);
        // Valid JSON without a "configuration" key is no error: it gives the defaults and, on a
        // sound stream, returns true.
        configuration = j.value("configuration", UserConfiguration());
        return !stream.bad();
    } catch (const std::exception &e) {
        fprintf(stderr, "JSON parsing error: %s\n", e.what());
        configuration = UserConfiguration();
        return false;
    }
}

bool ConfigurationJSON::write(const UserConfiguration &configuration, std::ostream &stream) {
    const nlohmann::json j = {{"configuration", configuration}};
    // The width sets an indent of 4 spaces. std::endl flushes, so an error from writing out the
    // buffer can show in the test that follows.
    stream << std::setw(4) << j << std::endl;
    return !stream.bad();
}

} // namespace Gleam
