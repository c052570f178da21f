#version 450
// Blocks that a resolved branch or switch leaves without a way in, each using a value of a block
// that goes: the merge block of a switch whose other case discards, a loop inside an arm that
// goes, and the continue target of a loop that only an arm that goes reaches.
layout(constant_id = 0) const uint rpOtherModeL = 0u;
layout(constant_id = 4) const uint rpFlagsValue = 0u;
layout(location = 0) out vec4 color;

void main() {
    uint omL = rpOtherModeL;
    uint flags = rpFlagsValue;
    color = vec4(0.0, 0.0, 0.0, 1.0);
    float red;
    switch (flags & 3u) {
    case 1u:
        red = gl_FragCoord.x / 16.0;
        break;
    default:
        discard;
    }
    color.r = red;
    if (omL == 2u) {
        float step = gl_FragCoord.y / 64.0;
        for (int i = 0; i < int(gl_FragCoord.x) % 4; i++) color.g += step;
    }
    int k;
    for (int i = 0; i < 4; i += k) {
        if (omL == 3u) {
            k = int(gl_FragCoord.y) % 2 + 1;
        } else {
            break;
        }
        color.b += 0.125;
    }
}
