#version 450
// White in two of the four samples of every pixel.
layout(location = 0) out vec4 color;

void main() {
    color = vec4(1.0);
    gl_SampleMask[0] = 0x3;
}
