// Pixels of emulated images as the console stores them, and their colours on the GPU.
//
// Native buffers hold the image's bytes in console byte order and are read as formatted
// elements: 8-bit elements for 4- and 8-bit pixels, 16-bit for 16-bit pixels and 32-bit for
// 32-bit pixels. A 16-bit element therefore holds its pixel byte-swapped, and a 32-bit element
// holds R, G, B, A from its lowest byte up. Two 4-bit pixels share a byte, the even one in the
// high nibble. 4- and 8-bit images are intensities. Depth images are 16-bit pixels of format 5:
// 3 bits of exponent, 11 of mantissa and 2 of dz, which the GPU does not keep.

const uint DepthFmt = 5u;

uint swap16(uint v) {
    return ((v & 0xFFu) << 8) | ((v >> 8) & 0xFFu);
}

// Whether pixel x of a row of the given width has bits in the image: a row holds
// (width << siz) >> 1 bytes, so the last pixel of an odd number of 4-bit pixels has none.
bool nativePixelStored(uint x, uint width, uint siz) {
    return siz != 0u || (x >> 1) < (width >> 1);
}

// Element index of pixel (x, y) of an image of the given width.
int nativeElement(uint x, uint y, uint width, uint siz) {
    if (siz == 0u) {
        return int(y * (width >> 1) + (x >> 1));
    }
    return int(y * width + x);
}

// The pixel's own bits from its element.
uint nativePixel(uint element, uint x, uint siz) {
    if (siz == 0u) {
        return (x & 1u) == 0u ? (element >> 4) & 15u : element & 15u;
    }
    if (siz == 1u) {
        return element & 0xFFu;
    }
    if (siz == 2u) {
        return swap16(element);
    }
    return element;
}

vec4 rgba5551ToColor(uint v) {
    uvec3 c = uvec3(v >> 11, (v >> 6) & 31u, (v >> 1) & 31u);
    c = (c << 3) | (c >> 2);
    return vec4(vec3(c) / 255.0, float(v & 1u));
}

uint channel8(float v) {
    return uint(clamp(round(v * 255.0), 0.0, 255.0));
}

// dither is 0 to 7, added to each 8-bit channel before it loses its 3 low bits.
uint colorToRGBA5551(vec4 color, uint dither) {
    uvec3 c = min(uvec3(channel8(color.r), channel8(color.g), channel8(color.b)) + uvec3(dither), uvec3(255u)) >> 3;
    return (c.r << 11) | (c.g << 6) | (c.b << 1) | (channel8(color.a) != 0u ? 1u : 0u);
}

// A 32-bit pixel is R, G, B, A in console byte order, the lowest byte of its element first.
vec4 rgba32ToColor(uint v) {
    return vec4(float(v & 0xFFu), float((v >> 8) & 0xFFu), float((v >> 16) & 0xFFu), float(v >> 24)) / 255.0;
}

uint colorToRGBA32(vec4 color) {
    return channel8(color.r) | (channel8(color.g) << 8) | (channel8(color.b) << 16) | (channel8(color.a) << 24);
}

// The depth a 16-bit depth pixel stands for, 0 to 1 over the 18-bit depth range.
float depthFromD16(uint v) {
    int exponent = int(v >> 13) & 7;
    int mantissa = int(v >> 2) & 0x7FF;
    int depth = (mantissa << max(6 - exponent, 0)) - (0x40000 >> exponent) + 0x40000;
    return float(depth) / 262143.0;
}

// The 16-bit depth pixel of a depth, dz 0. Depths made by depthFromD16 come back unchanged.
uint d16FromDepth(float d) {
    uint z = uint(clamp(round(d * 262143.0), 0.0, 262143.0));
    uint exponent = 0u;
    uint mantissa = 0u;
    if (z < 0x20000u) {
        exponent = 0u;
        mantissa = z >> 6;
    } else if (z < 0x30000u) {
        exponent = 1u;
        mantissa = (z - 0x20000u) >> 5;
    } else if (z < 0x38000u) {
        exponent = 2u;
        mantissa = (z - 0x30000u) >> 4;
    } else if (z < 0x3C000u) {
        exponent = 3u;
        mantissa = (z - 0x38000u) >> 3;
    } else if (z < 0x3E000u) {
        exponent = 4u;
        mantissa = (z - 0x3C000u) >> 2;
    } else if (z < 0x3F000u) {
        exponent = 5u;
        mantissa = (z - 0x3E000u) >> 1;
    } else if (z < 0x3F800u) {
        exponent = 6u;
        mantissa = z - 0x3F000u;
    } else {
        exponent = 7u;
        mantissa = z - 0x3F800u;
    }
    return (exponent << 13) | (mantissa << 2);
}

// The colour of a pixel's bits.
vec4 nativeToColor(uint pixel, uint siz) {
    if (siz == 0u) {
        float i = float(pixel * 17u) / 255.0;
        return vec4(i);
    }
    if (siz == 1u) {
        float i = float(pixel) / 255.0;
        return vec4(i);
    }
    if (siz == 2u) {
        return rgba5551ToColor(pixel);
    }
    return rgba32ToColor(pixel);
}

// A colour as a pixel's bits; dither applies to 16-bit pixels only.
uint colorToNative(vec4 color, uint siz, uint dither) {
    if (siz == 0u) {
        return uint(clamp(round(color.r * 15.0), 0.0, 15.0));
    }
    if (siz == 1u) {
        return channel8(color.r);
    }
    if (siz == 2u) {
        return colorToRGBA5551(color, dither);
    }
    return colorToRGBA32(color);
}

// Reading a depth as a colour and back: the colour is the 16-bit pixel whose bits are the
// depth's 16-bit depth pixel.
vec4 depthAsColor(float depth) {
    return rgba5551ToColor(d16FromDepth(depth));
}

float colorAsDepth(vec4 color) {
    return depthFromD16(colorToRGBA5551(color, 0u));
}
