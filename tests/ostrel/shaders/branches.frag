#version 450
// Branches and a switch on constants: an else block that is the only user of a push-constant
// member, a case that falls through, and a helper called only from a branch that can go.
layout(constant_id = 0) const uint rpOtherModeL = 0u;
layout(constant_id = 1) const uint rpOtherModeH = 0u;
layout(constant_id = 2) const uint rpColorCombinerL = 0u;
layout(constant_id = 3) const uint rpColorCombinerH = 0u;
layout(constant_id = 4) const uint rpFlagsValue = 0u;
layout(location = 0) out vec4 color;
layout(push_constant) uniform Push { vec4 tint; vec4 extra; } push;

vec4 shade(vec4 base, float amount) {
    return base * amount + vec4(0.125, 0.0, 0.0, 0.0);
}

void main() {
    uint omL = rpOtherModeL;
    uint omH = rpOtherModeH;
    uint ccL = rpColorCombinerL;
    uint flags = rpFlagsValue;
    if (omL == 2u) {
        color = vec4(1.0, 0.0, 0.0, 1.0);
    } else {
        color = push.tint;
    }
    if ((omH & 4u) != 0u) {
        color = shade(color, 0.5);
    }
    switch (flags >> 1) {
    case 0u:
        color.b = 0.25;
        break;
    case 1u:
        color.b = 0.5;
    case 2u:
        color.a = 0.75;
        break;
    default:
        color.b = 1.0;
        break;
    }
    if (ccL > 7u) color.g = fract(gl_FragCoord.x / 16.0);
}
