/*
 * Gives draw call attributes readable names and tests a rectangle's two steps for unit size.
 */
#include "gleam_draw_call.hpp"

namespace Gleam {

std::string DrawCall::attributeName(DrawAttribute attribute) {
    switch (attribute) {
    case DrawAttribute::Zero:
        return "Zero";
    case DrawAttribute::UID:
        return "UID";
    case DrawAttribute::Tris:
        return "Tris";
    case DrawAttribute::Scissor:
        return "Scissor";
    case DrawAttribute::Combine:
        return "Combine";
    case DrawAttribute::Texture:
        return "Texture";
    case DrawAttribute::OtherMode:
        return "OtherMode";
    case DrawAttribute::GeometryMode:
        return "GeometryMode";
    case DrawAttribute::PrimColor:
        return "PrimColor";
    case DrawAttribute::EnvColor:
        return "EnvColor";
    case DrawAttribute::FogColor:
        return "FogColor";
    case DrawAttribute::FillColor:
        return "FillColor";
    case DrawAttribute::BlendColor:
        return "BlendColor";
    case DrawAttribute::Lights:
        return "Lights";
    case DrawAttribute::Extended:
        return "Extended";
    default:
        return "Unknown";
    }
}

// True when both steps are 1024 or -1024, so a rectangle mirrored on either axis also passes.
bool DrawCall::identityRectScale() const {
    auto isUnit = [](int16_t step) {
        // Without the cast, a step of -1024 would be promoted to a negative int and could not
        // equal 0xFC00, which is 64512. As uint16_t the two have the same bits.
        const uint16_t bits = static_cast<uint16_t>(step);
        return bits == 0x0400 || bits == 0xFC00;
    };
    return isUnit(rectDsdx) && isUnit(rectDtdy);
}

} // namespace Gleam
