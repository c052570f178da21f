#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"
#define MULTISAMPLED
#include "raster_ps.glsl"
