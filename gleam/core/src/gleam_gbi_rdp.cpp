#include "gleam_gbi_rdp.hpp"

#include <cmath>

#include "gleam_state.hpp"

namespace Gleam {

namespace {

int16_t signed16(uint32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// A 16.16 value assembled from an integer half-word and a fraction half-word.
double fixed(uint32_t integerWord, uint32_t fractionWord, bool high) {
    const uint32_t bits = high ? ((integerWord & 0xFFFF0000u) | (fractionWord >> 16)) : ((integerWord << 16) | (fractionWord & 0xFFFFu));
    return double(static_cast<int32_t>(bits)) / 65536.0;
}

void texrectCommon(State *state, DisplayList **dl, bool flip) {
    // The rectangle takes this command and the two that carry S, T and the slopes.
    if (!state->commandsInRDRAM(*dl, 3)) {
        *dl = nullptr;
        return;
    }
    const DisplayList *cmd = *dl;
    const int32_t ulx = cmd->p1(12, 12), uly = cmd->p1(0, 12), lrx = cmd->p0(12, 12), lry = cmd->p0(0, 12);
    const uint8_t tile = cmd->p1(24, 3);
    *dl += 1;
    const int16_t s = signed16((*dl)->w1 >> 16), t = signed16((*dl)->w1);
    *dl += 1;
    const int16_t dsdx = signed16((*dl)->w1 >> 16), dtdy = signed16((*dl)->w1);
    state->rdp->drawTexRect(ulx, uly, lrx, lry, tile, s, t, dsdx, dtdy, flip);
}

void texrectLLECommon(State *state, DisplayList **dl, bool flip) {
    const DisplayList *cmd = *dl;
    const DisplayList *second = cmd + 1;
    state->rdp->drawTexRect(cmd->p1(12, 12), cmd->p1(0, 12), cmd->p0(12, 12), cmd->p0(0, 12), cmd->p1(24, 3), signed16(second->w0 >> 16),
                            signed16(second->w0), signed16(second->w1 >> 16), signed16(second->w1), flip);
}

} // namespace

void GBI_RDP::setup(GBI *gbi, bool hle) {
    const uint32_t mask = hle ? 0xFF : 0x3F;
    auto set = [&](uint32_t opcode, GBIFunction function) { gbi->functions[opcode & mask] = function; };
    gbi->functions[0x00] = &noOp;
    set(0xE4, hle ? &texrect : &texrectLLE);
    set(0xE5, hle ? &texrectFlip : &texrectFlipLLE);
    set(0xE6, &noOp);
    set(0xE7, &noOp);
    set(0xE8, &noOp);
    set(0xE9, &fullSync);
    set(0xEA, &setKeyGB);
    set(0xEB, &setKeyR);
    set(0xEC, &setConvert);
    set(0xED, &setScissor);
    set(0xEE, &setPrimDepth);
    set(0xEF, &setOtherMode);
    set(0xF0, &loadTLUT);
    set(0xF2, &setTileSize);
    set(0xF3, &loadBlock);
    set(0xF4, &loadTile);
    set(0xF5, &setTile);
    set(0xF6, &fillRect);
    set(0xF7, &setFillColor);
    set(0xF8, &setFogColor);
    set(0xF9, &setBlendColor);
    set(0xFA, &setPrimColor);
    set(0xFB, &setEnvColor);
    set(0xFC, &setCombine);
    set(0xFD, &setTextureImage);
    set(0xFE, &setDepthImage);
    set(0xFF, &setColorImage);
    if (!hle) {
        for (uint32_t op = 0x08; op <= 0x0F; op++) {
            gbi->functions[op] = &tri;
        }
    }
}

void GBI_RDP::noOp(State *, DisplayList **) {}

void GBI_RDP::setColorImage(State *state, DisplayList **dl) {
    const DisplayList *c = *dl;
    state->rdp->setColorImage(c->p0(21, 3), c->p0(19, 2), c->p0(0, 12) + 1, c->w1);
}

void GBI_RDP::setDepthImage(State *state, DisplayList **dl) { state->rdp->setDepthImage((*dl)->w1); }

void GBI_RDP::setTextureImage(State *state, DisplayList **dl) {
    const DisplayList *c = *dl;
    state->rdp->setTextureImage(c->p0(21, 3), c->p0(19, 2), c->p0(0, 12) + 1, c->w1);
}

void GBI_RDP::setCombine(State *state, DisplayList **dl) { state->rdp->setCombine((uint64_t((*dl)->w1) << 32) | (*dl)->w0); }

void GBI_RDP::setTile(State *state, DisplayList **dl) {
    const DisplayList *c = *dl;
    state->rdp->setTile(c->p1(24, 3), c->p0(21, 3), c->p0(19, 2), c->p0(9, 9), c->p0(0, 9), c->p1(20, 4), c->p1(18, 2), c->p1(8, 2), c->p1(14, 4),
                        c->p1(4, 4), c->p1(10, 4), c->p1(0, 4));
}

void GBI_RDP::setTileSize(State *state, DisplayList **dl) {
    const DisplayList *c = *dl;
    state->rdp->setTileSize(c->p1(24, 3), c->p0(12, 12), c->p0(0, 12), c->p1(12, 12), c->p1(0, 12));
}

void GBI_RDP::loadTile(State *state, DisplayList **dl) {
    const DisplayList *c = *dl;
    state->rdp->loadTile(c->p1(24, 3), c->p0(12, 12), c->p0(0, 12), c->p1(12, 12), c->p1(0, 12));
}

void GBI_RDP::loadBlock(State *state, DisplayList **dl) {
    const DisplayList *c = *dl;
    state->rdp->loadBlock(c->p1(24, 3), c->p0(12, 12), c->p0(0, 12), c->p1(12, 12), c->p1(0, 12));
}

void GBI_RDP::loadTLUT(State *state, DisplayList **dl) {
    const DisplayList *c = *dl;
    state->rdp->loadTLUT(c->p1(24, 3), c->p0(12, 12), c->p0(0, 12), c->p1(12, 12), c->p1(0, 12));
}

void GBI_RDP::setEnvColor(State *state, DisplayList **dl) { state->rdp->setEnvColor((*dl)->w1); }
void GBI_RDP::setBlendColor(State *state, DisplayList **dl) { state->rdp->setBlendColor((*dl)->w1); }
void GBI_RDP::setFogColor(State *state, DisplayList **dl) { state->rdp->setFogColor((*dl)->w1); }
void GBI_RDP::setFillColor(State *state, DisplayList **dl) { state->rdp->setFillColor((*dl)->w1); }

void GBI_RDP::setPrimColor(State *state, DisplayList **dl) {
    const DisplayList *c = *dl;
    state->rdp->setPrimColor(c->p0(0, 8), c->p0(8, 5), c->w1);
}

void GBI_RDP::setOtherMode(State *state, DisplayList **dl) { state->rdp->setOtherMode((*dl)->p0(0, 24), (*dl)->w1); }

void GBI_RDP::setPrimDepth(State *state, DisplayList **dl) { state->rdp->setPrimDepth((*dl)->w1 >> 16, (*dl)->w1 & 0xFFFF); }

void GBI_RDP::setScissor(State *state, DisplayList **dl) {
    const DisplayList *c = *dl;
    state->rdp->setScissor(c->p1(24, 2), c->p0(12, 12), c->p0(0, 12), c->p1(12, 12), c->p1(0, 12));
}

void GBI_RDP::setConvert(State *state, DisplayList **dl) {
    const DisplayList *c = *dl;
    state->rdp->setConvert(c->p0(13, 9), c->p0(4, 9), (c->p0(0, 4) << 5) | c->p1(27, 5), c->p1(18, 9), c->p1(9, 9), c->p1(0, 9));
}

void GBI_RDP::setKeyR(State *state, DisplayList **dl) {
    const DisplayList *c = *dl;
    state->rdp->setKeyR(c->p1(8, 8), c->p1(0, 8), c->p1(16, 12));
}

void GBI_RDP::setKeyGB(State *state, DisplayList **dl) {
    const DisplayList *c = *dl;
    state->rdp->setKeyGB(c->w1 >> 24, c->p1(16, 8), c->p0(12, 12), c->p1(8, 8), c->p1(0, 8), c->p0(0, 12));
}

void GBI_RDP::fillRect(State *state, DisplayList **dl) {
    const DisplayList *c = *dl;
    state->rdp->fillRect(c->p1(12, 12), c->p1(0, 12), c->p0(12, 12), c->p0(0, 12));
}

void GBI_RDP::texrect(State *state, DisplayList **dl) { texrectCommon(state, dl, false); }
void GBI_RDP::texrectFlip(State *state, DisplayList **dl) { texrectCommon(state, dl, true); }
void GBI_RDP::texrectLLE(State *state, DisplayList **dl) { texrectLLECommon(state, dl, false); }
void GBI_RDP::texrectFlipLLE(State *state, DisplayList **dl) { texrectLLECommon(state, dl, true); }

void GBI_RDP::fullSync(State *state, DisplayList **) {
    state->fullSync();
    state->dpInterrupt();
}

void GBI_RDP::tri(State *state, DisplayList **dl) { *dl = decodeTriangles(state, *dl, 256); }

DisplayList *GBI_RDP::decodeTriangles(State *state, DisplayList *cmd, uint32_t maxCommands) {
    const uint32_t w0 = cmd->w0;
    const uint32_t op = (w0 >> 24) & 0x3F;
    const uint32_t length = state->rdp->commandWordLengths[op];
    if (((w0 >> 27) & 7) != 1 || length > maxCommands) {
        return cmd + 1;
    }
    const uint32_t *w = reinterpret_cast<const uint32_t *>(cmd);
    // Set up in double: the vertices' attributes are the planes through the command's words, and
    // a value the plane puts on a whole texel or shade must reach the device on it (float sums of
    // 16.16 words could leave it just below).
    const double yl = double(signed16(w[0])) / 4.0;
    const double ym = double(signed16(w[1] >> 16)) / 4.0;
    const double yh = double(signed16(w[1])) / 4.0;
    const double xl = double(static_cast<int32_t>(w[2])) / 65536.0;
    const double xh = double(static_cast<int32_t>(w[4])) / 65536.0;
    const double dxhdy = double(static_cast<int32_t>(w[5])) / 65536.0;
    const double y0 = std::floor(yh);
    const double base = xh - y0 * dxhdy;
    const double dy[3] = {yh - y0, yl - y0, ym - y0};
    const double dx2 = xl - (base + ym * dxhdy);
    // The raster programs sample a pixel at its upper-left corner, and a triangle whose vertices
    // lie on whole pixels has edges through many such corners: there the device's tie rule, not
    // the console's, would decide. The console draws a pixel whose corner lies on a left or top
    // edge and not one on a right or bottom edge, which is what sampling a point just inside the
    // pixel gives: the vertices move up and left by SampleNudge (a step every rasterizer's
    // sub-pixel grid holds), and every attribute by its own gradients over the same step, so
    // that the attributes keep their values at the corners.
    constexpr double SampleNudge = 1.0 / 16.0;
    // The console sums the command's words per scanline along the major edge and per pixel from
    // there: S, T and shade are the plane through the words, with no bias, so that a value on a
    // whole texel or shade stays on it.
    auto interpolate = [&](double a, double dadx, double dade, float out[3]) {
        const double dady = dade - dadx * dxhdy;
        const double nudge = SampleNudge * (dadx + dady);
        double values[3];
        for (int v = 0; v < 3; v++) {
            values[v] = a + dade * dy[v] - nudge;
        }
        values[2] += dadx * dx2;
        for (int v = 0; v < 3; v++) {
            out[v] = float(values[v]);
        }
    };

    float *positions = state->rdp->triPosScratch.data();
    float *colors = state->rdp->triColorScratch.data();
    float *texcoords = state->rdp->triTcScratch.data();
    const double x[3] = {base + yh * dxhdy, base + yl * dxhdy, xl};
    const double y[3] = {yh, yl, ym};
    const uint32_t *block = w + 8;

    float channel[4][3] = {};
    if ((w0 & (1u << 26)) != 0) {
        for (int c = 0; c < 4; c++) {
            const int word = c / 2;
            const bool high = (c % 2) == 0;
            interpolate(fixed(block[word], block[4 + word], high), fixed(block[2 + word], block[6 + word], high),
                        fixed(block[8 + word], block[12 + word], high), channel[c]);
        }
        block += 16;
    }
    float s[3] = {}, t[3] = {}, tw[3] = {};
    const bool textured = (w0 & (1u << 25)) != 0;
    if (textured) {
        interpolate(fixed(block[0], block[4], true), fixed(block[2], block[6], true), fixed(block[8], block[12], true), s);
        interpolate(fixed(block[0], block[4], false), fixed(block[2], block[6], false), fixed(block[8], block[12], false), t);
        interpolate(fixed(block[1], block[5], true), fixed(block[3], block[7], true), fixed(block[9], block[13], true), tw);
        block += 16;
    }
    float z[3] = {};
    if ((w0 & (1u << 24)) != 0) {
        const double scale = 1.0 / 2147483648.0;
        interpolate(double(static_cast<int32_t>(block[0])) * scale, double(static_cast<int32_t>(block[1])) * scale,
                    double(static_cast<int32_t>(block[2])) * scale, z);
    }
    const bool perspective = (state->rdp->otherMode.H & (1u << 19)) != 0;
    for (int v = 0; v < 3; v++) {
        float vw = 1.0f;
        float vs = 0.0f, vt = 0.0f;
        if (textured) {
            if (perspective) {
                vw = 65536000.0f / tw[v];
                vs = (s[v] / tw[v]) * 1024.0f;
                vt = (t[v] / tw[v]) * 1024.0f;
            } else {
                // The integer halves hold texels x 32 (10.5).
                vs = s[v] / 32.0f;
                vt = t[v] / 32.0f;
            }
        }
        positions[v * 4 + 0] = float(x[v] - SampleNudge);
        positions[v * 4 + 1] = float(y[v] - SampleNudge);
        positions[v * 4 + 2] = z[v];
        positions[v * 4 + 3] = vw;
        texcoords[v * 2 + 0] = vs;
        texcoords[v * 2 + 1] = vt;
        for (int c = 0; c < 4; c++) {
            colors[v * 4 + c] = channel[c][v] / 255.0f;
        }
    }
    state->rdp->drawTris(1, positions, texcoords, colors, (w0 >> 16) & 7, (w0 >> 19) & 7);
    return cmd + length;
}

} // namespace Gleam
