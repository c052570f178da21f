#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

// Dispatched to keep the queue busy; does nothing.
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;

void main() {
}
