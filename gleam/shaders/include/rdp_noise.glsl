// Per-pixel noise of the RDP emulation: a hash of the native pixel, the frame count and a salt,
// so that the pattern changes every frame and differs between its users.

uint rdpHash(uvec3 v) {
    uint h = v.x * 0x8DA6B343u ^ v.y * 0xD8163841u ^ v.z * 0xCB1AB31Fu;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

// Eight random bits for a pixel.
int rdpNoise8(uvec2 nativePixel, uint frameCount, uint salt) { return int(rdpHash(uvec3(nativePixel, frameCount * 4u + salt)) & 0xFFu); }
