#version 460
#extension GL_EXT_ray_tracing : require

// The instance's custom index, the triangle and the barycentrics of the hit.
layout(location = 0) rayPayloadInEXT vec4 payload;
hitAttributeEXT vec2 barycentrics;

void main() {
    payload = vec4(float(gl_InstanceCustomIndexEXT), float(gl_PrimitiveID), barycentrics);
}
