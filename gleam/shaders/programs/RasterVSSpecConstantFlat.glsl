#version 460
#extension GL_GOOGLE_include_directive : require
#include "common.glsl"
#define SPEC_CONSTANTS
#include "raster_vs.glsl"
