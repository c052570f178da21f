#version 450
// A call whose result only a branch that can go uses, while its out parameter is used after it.
layout(constant_id = 0) const uint rpOtherModeL = 0u;
layout(location = 0) out vec4 color;

float split(float value, out float fraction) {
    fraction = fract(value);
    return floor(value);
}

void main() {
    uint omL = rpOtherModeL;
    float fraction;
    float whole = split(gl_FragCoord.x / 3.0, fraction);
    color = vec4(0.0, fraction, 0.0, 1.0);
    if (omL == 1u) color.r = whole / 8.0;
}
