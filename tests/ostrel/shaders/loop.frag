#version 450
// A loop over variables with branches on constants inside and around it.
layout(constant_id = 0) const uint rpOtherModeL = 0u;
layout(constant_id = 3) const uint rpColorCombinerH = 0u;
layout(constant_id = 4) const uint rpFlagsValue = 0u;
layout(location = 0) out vec4 color;

void main() {
    uint omL = rpOtherModeL;
    uint ccH = rpColorCombinerH;
    uint flags = rpFlagsValue;
    vec4 sum = vec4(0.0);
    int steps = int(gl_FragCoord.x) % 5;
    for (int i = 0; i < steps; i++) {
        if ((flags & 4u) != 0u) {
            sum.r += 0.125;
        } else {
            sum.g += 0.0625 * float(i);
        }
        if (omL * 2u + ccH > 5u) sum.b += 0.1;
    }
    color = sum + vec4(0.0, 0.0, 0.0, 1.0);
}
