// A recorder bound to the game's 3D command table, with writers for the guest structures its
// commands read (matrices, viewports, vertices, lights) and the commands themselves.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "recorder_fixture.hpp"

namespace f3d {

// A list can take 1 MiB, terminator included, before it runs into the structures at DataAddress.
constexpr uint32_t ListAddress = 0x200000;
constexpr uint32_t DataAddress = 0x300000;
constexpr uint32_t ColorImage = 0x100000;

// 16.16 fixed point of a value, as the console stores matrix elements.
inline int32_t fixed(float v) { return int32_t(std::lround(double(v) * 65536.0)); }
// The value as it reads back from a stored matrix: 0.1 becomes 6554 / 65536, about 0.100006.
inline float dequantized(float v) { return float(fixed(v)) / 65536.0f; }

// Row-vector matrix rows as floats.
using Rows = std::array<std::array<float, 4>, 4>;

inline Rows identity() { return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}; }

struct Vertex {
    int16_t x, y, z;
    int16_t s, t;
    uint8_t r, g, b, a;
};

// The writers put structures into guest memory and run() interprets commands that hold only their
// addresses, so the structures have to be written first.
struct F3DRecorder : Recorder {
    explicit F3DRecorder(Gleam::GBIUCode kind = Gleam::GBIUCode::F3DBRASSEL) {
        interpreter.bindGBIForTesting(kind);
        // currentGBI is the table bound just above; its reset function is optional.
        if (Gleam::GBIResetFunction reset = interpreter.currentGBI->resetFromTask; reset != nullptr) {
            reset(state.get());
        }
        // The second-generation families end lists with another opcode.
        const bool secondGeneration = kind == Gleam::GBIUCode::F3DEX2 || kind == Gleam::GBIUCode::F3DZEX2 || kind == Gleam::GBIUCode::L3DEX2 ||
                                      kind == Gleam::GBIUCode::S2DEX2;
        endOpcode = secondGeneration ? 0xDF000000u : 0xB8000000u;
    }

    // Used by write(); endDl() emits the first-generation opcode whatever table is bound.
    uint32_t endOpcode = 0xB8000000u;

    // Fills 64 bytes: sixteen integer halves, then the sixteen fraction halves 32 bytes further
    // on. -1.5 is 0xFFFE8000, stored as 0xFFFE and 0x8000.
    void writeMatrix(uint32_t address, const Rows &m) {
        for (uint32_t r = 0; r < 4; r++) {
            for (uint32_t c = 0; c < 4; c++) {
                const uint32_t v = uint32_t(fixed(m[r][c]));
                ram.writeHalf(address + 2 * (r * 4 + c), uint16_t(v >> 16));
                ram.writeHalf(address + 32 + 2 * (r * 4 + c), uint16_t(v));
            }
        }
    }

    // Fills 16 bytes and does no scaling, so x and y come in quarter pixels: half of a 320-pixel
    // width is 160 * 4 = 640.
    void writeViewport(uint32_t address, std::array<int16_t, 3> scale, std::array<int16_t, 3> translate) {
        for (uint32_t k = 0; k < 3; k++) {
            ram.writeHalf(address + 2 * k, uint16_t(scale[k]));
            ram.writeHalf(address + 8 + 2 * k, uint16_t(translate[k]));
        }
        ram.writeHalf(address + 6, 0);
        ram.writeHalf(address + 14, 0);
    }

    // Packs 16 bytes a vertex, the stride that vertices() uses for its length field; bytes 6 and 7
    // are zeroed.
    void writeVertices(uint32_t address, const std::vector<Vertex> &vertices) {
        for (const Vertex &v : vertices) {
            ram.writeHalf(address + 0, uint16_t(v.x));
            ram.writeHalf(address + 2, uint16_t(v.y));
            ram.writeHalf(address + 4, uint16_t(v.z));
            ram.writeHalf(address + 6, 0);
            ram.writeHalf(address + 8, uint16_t(v.s));
            ram.writeHalf(address + 10, uint16_t(v.t));
            ram.writeByte(address + 12, v.r);
            ram.writeByte(address + 13, v.g);
            ram.writeByte(address + 14, v.b);
            ram.writeByte(address + 15, v.a);
            address += 16;
        }
    }

    // A light record: colour, secondary colour with byte 3 and 7, then the direction or position bytes.
    void writeLight(uint32_t address, const std::array<uint8_t, 16> &bytes) {
        for (uint32_t k = 0; k < 16; k++) {
            ram.writeByte(address + k, bytes[k]);
        }
    }

    // Writes the commands at the address, followed by an end of list.
    void write(const std::vector<uint32_t> &words, uint32_t address) {
        for (size_t i = 0; i < words.size(); i++) {
            ram.writeWord(address + uint32_t(i) * 4, words[i]);
        }
        // The terminator takes two more words, so even an empty list ends, and callers need no
        // endDl() of their own.
        ram.writeWord(address + uint32_t(words.size()) * 4, endOpcode);
        ram.writeWord(address + uint32_t(words.size()) * 4 + 4, 0);
    }

    // Writes the commands at the list address and runs them as one display list.
    void run(const std::vector<uint32_t> &words, uint32_t address = ListAddress) {
        write(words, address);
        interpreter.processDisplayLists(address, at(address));
    }

    Gleam::DrawData &data() const { return current().drawData; }
    Gleam::RSP &rsp() const { return *state->rsp; }
};

// Display-list commands of the first-generation table.
inline std::vector<uint32_t> segment(uint32_t index, uint32_t address) { return {0xBC000006u | (index << 10), address}; }
inline std::vector<uint32_t> viewport(uint32_t address) { return {0x03800010u, address}; }
inline std::vector<uint32_t> light(uint32_t index, uint32_t address) { return {0x03000010u | ((0x86 + 2 * index) << 16), address}; }
// The low 0x40 is the length in bytes of what writeMatrix stores.
inline std::vector<uint32_t> mtx(uint32_t params, uint32_t address) { return {0x01000040u | (params << 16), address}; }
// With all three clear, a matrix is multiplied onto the top of the model-view stack without a
// push.
constexpr uint32_t MtxProjection = 1, MtxLoad = 2, MtxPush = 4;
// count runs from 1 to 16, because count - 1 has four bits: 16 vertices from slot 0 give
// 0x04F00100. A count of 0 would wrap and spill over the opcode.
inline std::vector<uint32_t> vertices(uint32_t address, uint32_t count, uint32_t first) {
    return {0x04000000u | ((count - 1) << 20) | (first << 16) | (count * 16), address};
}
// Slots are stored times 10, so 0, 1, 2 give 0x00000A14; a slot above 25 would overflow its byte.
inline std::vector<uint32_t> tri1(uint32_t a, uint32_t b, uint32_t c) { return {0xBF000000u, (a * 10) << 16 | (b * 10) << 8 | (c * 10)}; }
// Scales are fractions of 65536, so 0x8000 halves the coordinates.
inline std::vector<uint32_t> texture(uint16_t scaleS, uint16_t scaleT, uint32_t tile = 0, uint32_t levels = 0) {
    return {0xBB000001u | (levels << 11) | (tile << 8), uint32_t(scaleS) << 16 | scaleT};
}
inline std::vector<uint32_t> geometryMode(uint32_t bits) { return {0xB7000000u, bits}; }
inline std::vector<uint32_t> clearGeometry(uint32_t bits) { return {0xB6000000u, bits}; }
// segment() builds this same command with index 6 and an offset of four bytes per segment.
inline std::vector<uint32_t> moveWord(uint32_t index, uint32_t offset, uint32_t value) { return {0xBC000000u | (offset << 8) | index, value}; }
// Counts n lights plus the ambient one at 32 bytes each: n = 2 gives 0x60.
inline std::vector<uint32_t> lightCount(uint32_t n) { return moveWord(0x02, 0, (n + 1) << 5); }
// Without push the command is a jump, and control does not return to the commands after it.
inline std::vector<uint32_t> runDl(uint32_t address, bool push = true) { return {0x06000000u | (push ? 0 : 0x10000u), address}; }
inline std::vector<uint32_t> endDl() { return {0xB8000000u, 0}; }
inline std::vector<uint32_t> colorImage(uint32_t address = ColorImage) { return {0xFF000000u | (2 << 19) | 319, address}; }
// The whole 320 x 240 screen.
inline std::vector<uint32_t> fullScissor() { return cmd::scissor(0, 0, 320 << 2, 240 << 2); }

constexpr uint32_t Lighting = 0x00020000;
constexpr uint32_t Fog = 0x00010000;
// First-generation bit positions; F3DEX2 has its cull flags elsewhere.
constexpr uint32_t CullFront = 0x1000;
constexpr uint32_t CullBack = 0x2000;

} // namespace f3d
