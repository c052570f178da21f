#version 450
// Short-circuit operators that make phis, and a push-constant block used only inside a branch
// that can go.
layout(constant_id = 0) const uint rpOtherModeL = 0u;
layout(constant_id = 4) const uint rpFlagsValue = 0u;
layout(location = 0) out vec4 color;
layout(push_constant) uniform Push { vec4 tint; } push;

void main() {
    uint omL = rpOtherModeL;
    uint flags = rpFlagsValue;
    color = vec4(0.25, 0.25, 0.25, 1.0);
    if ((flags & 1u) != 0u && push.tint.x > 0.5) color.g = 0.5;
    if (omL == 3u || push.tint.y > 0.5) color.r = 1.0;
    if (omL != 3u && (flags & 2u) == 0u) color.b = gl_FragCoord.y / 16.0;
}
