#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

#define DEPTH_INPUT
#include "fb_write.glsl"
