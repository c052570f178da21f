// Shared by every program: tight record layouts and textures read without samplers.
#extension GL_EXT_scalar_block_layout : require
#extension GL_EXT_samplerless_texture_functions : require
