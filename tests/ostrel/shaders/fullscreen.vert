#version 450
// One triangle over the whole target, mirrored when a flag asks.
layout(constant_id = 4) const uint rpFlagsValue = 0u;

void main() {
    uint flags = rpFlagsValue;
    vec2 position = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);
    if ((flags & 8u) != 0u) {
        position.x = 2.0 - position.x;
    }
    gl_Position = vec4(position * 2.0 - 1.0, 0.0, 1.0);
}
