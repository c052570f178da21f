#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"

#define COUNT_CHANGES
#include "fb_read.glsl"
