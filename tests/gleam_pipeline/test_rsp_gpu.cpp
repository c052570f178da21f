// The vertex passes on the Vulkan driver with the validation layer, against a CPU reference of
// their arithmetic in doubles (1e-4 relative: the GPU's acos and normalize are approximate).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "gleam_render_worker.hpp"
#include "gleam_rsp_processor.hpp"
#include "gleam_shader_library.hpp"
#include "library_gpu_suite.hpp"
#include "vulkan_test_support.hpp"

using namespace Gleam;

namespace {

using Matrix = std::array<float, 16>;

struct Vec4 {
    double x = 0, y = 0, z = 0, w = 0;
};

Matrix identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// Row vector times row-major matrix.
Vec4 mul(const Vec4 &p, const Matrix &m) {
    // With row vectors the translation sits in elements 12 to 14 and is reached through v[3], so a
    // point needs w = 1 and a direction w = 0.
    const double v[4] = {p.x, p.y, p.z, p.w};
    double r[4] = {};
    for (int c = 0; c < 4; c++)
        for (int k = 0; k < 4; k++) r[c] += v[k] * m[k * 4 + c];
    return {r[0], r[1], r[2], r[3]};
}

// Column product M · (d, 0).
Vec4 columnMul(const Matrix &m, double x, double y, double z) {
    // This multiplies by the transpose of what mul uses. Since dot(N, M · d) equals dot(N · M, d),
    // a model-space normal can be tested against a direction in the transformed space without
    // being transformed itself.
    Vec4 r;
    r.x = m[0] * x + m[1] * y + m[2] * z;
    r.y = m[4] * x + m[5] * y + m[6] * z;
    r.z = m[8] * x + m[9] * y + m[10] * z;
    return r;
}

double dot3(const Vec4 &a, const Vec4 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A zero vector comes back unchanged instead of becoming 0 / 0, so a light or look-at without a
// direction yields a dot product of 0.
Vec4 normalize3(const Vec4 &v) {
    const double length = std::sqrt(dot3(v, v));
    return length > 0 ? Vec4{v.x / length, v.y / length, v.z / length, 0} : v;
}

// Inputs for one run. The world, prevWorld and normal lists are all read with a vertex's world
// index, so they need the same length and order. In the same way each view projection needs a
// viewport at its own index in the draw data.
struct Frame {
    DrawData data;
    std::vector<Matrix> viewProj, world, prevWorld, normal;
};

struct Result {
    Vec4 pos;
    double tc[2];
    Vec4 col;
};

// The screen pass for vertex v, as the passes define it.
Result referenceProcess(const Frame &f, uint32_t v, double prevWeight, double curWeight) {
    (void)prevWeight;
    // The screen pass depends on the current weight alone, which is why prevWeight is discarded.
    const DrawData &d = f.data;
    const Vec4 P = {double(d.positions[3 * v]), double(d.positions[3 * v + 1]), double(d.positions[3 * v + 2]), 1};
    const Vec4 V = {double(d.positionDeltas[3 * v]), double(d.positionDeltas[3 * v + 1]), double(d.positionDeltas[3 * v + 2]), 0};
    // Normal and colour are two readings of the same four bytes, signed over 127 and unsigned over
    // 255. A byte of 200 is 0.784 as a colour but -56 / 127 = -0.441 as a normal.
    const Vec4 N = {int8_t(d.colorNormals[4 * v]) / 127.0, int8_t(d.colorNormals[4 * v + 1]) / 127.0, int8_t(d.colorNormals[4 * v + 2]) / 127.0, 0};
    const Vec4 C = {d.colorNormals[4 * v] / 255.0, d.colorNormals[4 * v + 1] / 255.0, d.colorNormals[4 * v + 2] / 255.0, d.colorNormals[4 * v + 3] / 255.0};
    const Matrix &VP = f.viewProj[d.viewProjIndices[v]];
    const Matrix &W = f.world[d.worldIndices[v]];
    // The delta leads from the previous position to the current one, so a weight of 1 gives P and
    // 0 gives P - V. At 0.75 a delta of 3 takes off 0.75.
    const Vec4 Q = {P.x - V.x * (1 - curWeight), P.y - V.y * (1 - curWeight), P.z - V.z * (1 - curWeight), 1};
    const Vec4 clip = mul(mul(Q, W), VP);
    // Only an exact zero is replaced; a negative w, from a point behind the eye, goes through as
    // it is.
    const double w = clip.w == 0 ? 0.000001 : clip.w;
    Result r;
    r.col.w = C.w;
    // Fog indices are one-based so that 0 can mean no fog and leave the vertex alpha in place.
    if (d.fogIndices[v] != 0) {
        const interop::RSPFog &fog = d.rspFogs[d.fogIndices[v] - 1];
        // Negative clip depths count as 0 before the division. With a factor of 5000 and an offset
        // of 100, a depth of 0.01 gives (50 + 100) / 255 = 0.588.
        r.col.w = std::clamp((std::max(clip.z, 0.0) / w * fog.mul + fog.offset) / 255.0, 0.0, 1.0);
    }
    r.tc[0] = d.texcoords[2 * v];
    r.tc[1] = d.texcoords[2 * v + 1];
    const uint32_t lookAtIndex = d.lookAtIndices[v];
    // Bit 0 turns texture generation on, bit 1 selects the linear form and the remaining bits are
    // the look-at index: 7 means on, linear, record 1.
    if (lookAtIndex & 1) {
        const interop::RSPLookAt &l = d.rspLookAts[lookAtIndex >> 2];
        const Vec4 X = normalize3(columnMul(W, l.x.x, l.x.y, l.x.z));
        const Vec4 Y = normalize3(columnMul(W, l.y.x, l.y.y, l.y.z));
        // A signed byte of -128 gives a normal component just below -1, so the products are
        // clamped to stay within the domain of acos.
        const double dd[2] = {std::clamp(dot3(N, X), -1.0, 1.0), std::clamp(dot3(N, Y), -1.0, 1.0)};
        for (int i = 0; i < 2; i++) {
            // Both forms map -1..1 to 0..1024 and agree at 0, where each gives 512. At 0.5 they
            // differ: the spherical form gives 1.5 × 512 = 768, the linear one acos(-0.5) × 1024 /
            // π = 682.667.
            const double g = (lookAtIndex & 2) ? std::acos(-dd[i]) * 1024 / M_PI : (dd[i] + 1) * 512;
            // The vertex's own coordinate acts as a scale here, with 65536 standing for 1.
            r.tc[i] = r.tc[i] / 65536 * g;
        }
    }
    r.col.x = C.x;
    r.col.y = C.y;
    r.col.z = C.z;
    const uint32_t count = d.lightCounts[v];
    if (count != 0) {
        const uint32_t first = d.lightIndices[v];
        // The count includes the ambient light, which is the last record of the set. It starts the
        // sum and the loop below stops before it, so a count of 2 means one real light.
        const interop::RSPLight &ambient = d.rspLights[first + count - 1];
        double S[3] = {ambient.col.x, ambient.col.y, ambient.col.z};
        for (uint32_t l = first; l + 1 < first + count; l++) {
            const interop::RSPLight &light = d.rspLights[l];
            double scale;
            // A kc of 0 marks a directional light, whose posDir is a direction. Otherwise posDir
            // is a position in the space after the world transform.
            if (light.kc == 0) {
                scale = std::max(dot3(N, normalize3(columnMul(W, light.posDir.x, light.posDir.y, light.posDir.z))), 0.0);
            } else {
                // Lighting uses the current position P, not the blended Q, so the weight has no
                // effect on the distance to a light.
                const Vec4 Pw = mul(P, W);
                const Vec4 D = {light.posDir.x - Pw.x, light.posDir.y - Pw.y, light.posDir.z - Pw.z, 0};
                // Depth enters the squared distance twice: an offset of 10 in z alone gives √200 =
                // 14.14. Dividing by this leaves a vector shorter than 1 whenever z is not 0.
                const double dist = std::sqrt(D.x * D.x + D.y * D.y + 2 * D.z * D.z);
                const Vec4 Dn = dist > 0 ? Vec4{D.x / dist, D.y / dist, D.z / dist, 0} : D;
                // The factor 4 saturates early: a product of 0.25 already gives full intensity.
                const double intensity = std::clamp(dot3(N, columnMul(W, Dn.x, Dn.y, Dn.z)) * 4, 0.0, 1.0);
                const double attenuation = 0.5 + light.kc / 16.0 + light.kl * dist / 32768.0 + light.kq * dist * dist / 524288.0;
                // The period lies just above 1, so a reciprocal of exactly 1 stays 1 instead of
                // wrapping to 0, as with kc = 8, where the attenuation is 0.5 + 0.5. Greater
                // reciprocals wrap: 1.7778 becomes about 0.7778.
                scale = intensity * std::fmod(1 / attenuation, 1.0000009536743164);
            }
            S[0] += light.col.x * scale;
            S[1] += light.col.y * scale;
            S[2] += light.col.z * scale;
        }
        r.col.x = std::min(S[0], 1.0);
        r.col.y = std::min(S[1], 1.0);
        r.col.z = std::min(S[2], 1.0);
    }
    const interop::RSPViewport &vp = d.rspViewports[d.viewProjIndices[v]];
    // Dividing y by -w flips it, as clip space points up and the screen down. The last component
    // keeps the guarded w itself rather than its reciprocal.
    r.pos = {clip.x / w * vp.scale.x + vp.translate.x, clip.y / -w * vp.scale.y + vp.translate.y, clip.z / w * vp.scale.z + vp.translate.z, w};
    return r;
}

// The tolerance is relative with a floor of 1e-4: an expected 300 allows 0.03, while an expected 0
// still allows 1e-4 instead of demanding an exact match.
void expectNear(double actual, double expected, const std::string &what) {
    EXPECT_NEAR(actual, expected, std::max(1e-4 * std::abs(expected), 1e-4)) << what;
}

// Fixture for running the passes on small scenes. A test calls upload, which creates both the
// input and the output buffers, then run, then read; the buffers are members because they have to
// outlive the recorded commands.
struct RSPGpuTest : test::LibraryGpuSuite<RSPGpuTest> {
    static void SetUpTestSuite() { setUpSuite("RSP Direct", false); }

    DrawBuffers drawBuffers;
    OutputBuffers outputBuffers;

    // Host-visible device buffers: the passes read them where the staging copy would land.
    template <typename T> void fill(DrawBuffers::Index index, const std::vector<T> &values, std::initializer_list<RenderFormat> formats = {}) {
        BufferPair &pair = drawBuffers[index];
        RenderBufferDesc desc;
        // The minimum of 256 bytes gives an empty list a real buffer too, as happens with
        // modifyPositions in most of these tests.
        desc.size = std::max<uint64_t>(256, values.size() * sizeof(T));
        desc.heapType = RenderHeapType::UPLOAD;
        desc.flags = RenderBufferFlags(RenderBufferFlag::STORAGE) | (formats.size() > 0 ? RenderBufferFlags(RenderBufferFlag::FORMATTED) : 0u);
        // The old views refer to the buffer that is about to be replaced, so they go first.
        pair.formattedViews.clear();
        pair.defaultBuffer = device->createBuffer(desc);
        pair.allocatedSize = desc.size;
        // An empty vector may return a null data pointer, which memcpy must not be given.
        if (!values.empty()) {
            void *mapped = pair.defaultBuffer->map();
            std::memcpy(mapped, values.data(), values.size() * sizeof(T));
            pair.defaultBuffer->unmap();
        }
        for (RenderFormat format : formats) pair.formattedViews.push_back(pair.defaultBuffer->createBufferFormattedView(format));
    }

    void fillMatrices(DrawBuffers::Index index, const std::vector<Matrix> &matrices) { fill(index, matrices); }

    void upload(const Frame &f) {
        const DrawData &d = f.data;
        fill(DrawBuffers::PositionsBuffer, d.positions, {RenderFormat::R16_SINT});
        fill(DrawBuffers::PositionDeltasBuffer, d.positionDeltas, {RenderFormat::R16_SINT});
        fill(DrawBuffers::TexcoordsBuffer, d.texcoords, {RenderFormat::R32_FLOAT});
        // Two views over the same bytes let them be read unsigned as a colour and signed as a
        // normal.
        fill(DrawBuffers::ColorNormalsBuffer, d.colorNormals, {RenderFormat::R8_UINT, RenderFormat::R8_SINT});
        fill(DrawBuffers::ViewProjIndicesBuffer, d.viewProjIndices, {RenderFormat::R16_UINT});
        fill(DrawBuffers::WorldIndicesBuffer, d.worldIndices, {RenderFormat::R16_UINT});
        fill(DrawBuffers::FogIndicesBuffer, d.fogIndices, {RenderFormat::R16_UINT});
        fill(DrawBuffers::LightIndicesBuffer, d.lightIndices, {RenderFormat::R16_UINT});
        fill(DrawBuffers::LightCountsBuffer, d.lightCounts, {RenderFormat::R8_UINT});
        fill(DrawBuffers::LookAtIndicesBuffer, d.lookAtIndices, {RenderFormat::R16_UINT});
        fill(DrawBuffers::ModifyPositionsBuffer, d.modifyPositions, {RenderFormat::R32_UINT});
        fill(DrawBuffers::RSPViewportsBuffer, d.rspViewports);
        fill(DrawBuffers::RSPFogsBuffer, d.rspFogs);
        fill(DrawBuffers::RSPLightsBuffer, d.rspLights);
        fill(DrawBuffers::RSPLookAtsBuffer, d.rspLookAts);
        fillMatrices(DrawBuffers::ViewProjTransformsBuffer, f.viewProj);
        fillMatrices(DrawBuffers::WorldTransformsBuffer, f.world);
        fillMatrices(DrawBuffers::PrevWorldTransformsBuffer, f.prevWorld);
        fillMatrices(DrawBuffers::NormalTransformsBuffer, f.normal);
        // World indices hold one entry per vertex, so their number is the vertex count.
        const uint64_t n = d.worldIndices.size();
        // Outputs from TestZIndicesBuffer onwards get no buffer here, which is why run checks for
        // null before adding a barrier.
        for (uint32_t i = 0; i < OutputBuffers::TestZIndicesBuffer; i++) {
            ComputedBuffer &out = outputBuffers.buffers[i];
            RenderBufferDesc desc;
            // 16 bytes per vertex is room for four floats, the widest output read back. Narrower
            // ones, such as the two-float texture coordinates, simply leave the rest unused.
            desc.size = std::max<uint64_t>(256, n * 16);
            // Readback memory lets read map the outputs directly, with no copy in between.
            desc.heapType = RenderHeapType::READBACK;
            desc.flags = RenderBufferFlag::STORAGE | RenderBufferFlag::UNORDERED_ACCESS;
            out.buffer = device->createBuffer(desc);
            out.capacity = desc.size;
            out.fillMark = 0;
        }
    }

    // Either processor may be null to leave its pass out. The outputs are read as soon as this
    // returns, so the work has to be finished by then.
    void run(RSPProcessor *rsp, VertexProcessor *world, const Frame &f, float prevWeight, float curWeight) {
        if (rsp != nullptr) rsp->process({worker, &f.data, &drawBuffers, &outputBuffers, prevWeight, curWeight});
        // The last two values are in the opposite order to the call above: current weight first,
        // then previous. Both are floats, so the compiler would not notice a swap.
        if (world != nullptr) world->process({worker, &f.data, &drawBuffers, &outputBuffers, curWeight, prevWeight});
        // Stays in scope until the end of the function, around both the recording and the closing
        // barriers.
        RenderWorkerExecution execution(worker);
        if (rsp != nullptr) rsp->recordCommandList(worker, library, &outputBuffers);
        if (world != nullptr) world->recordCommandList(worker, library, &outputBuffers);
        std::vector<RenderBufferBarrier> toHost;
        for (const ComputedBuffer &out : outputBuffers.buffers) {
            if (out.buffer != nullptr) toHost.push_back({out.buffer.get(), RenderBufferAccess::READ});
        }
        // Makes the shader writes available for reading before the buffers are mapped.
        worker->commandList->barriers(RenderBarrierStage::COPY, toHost.data(), uint32_t(toHost.size()), nullptr, 0);
    }

    // The count is in elements of T, not vertices: four floats for each of n vertices is n * 4. It
    // must not exceed the size chosen in upload.
    template <typename T> std::vector<T> read(OutputBuffers::Index index, size_t count) {
        std::vector<T> values(count);
        const void *mapped = outputBuffers[index].buffer->map();
        std::memcpy(values.data(), mapped, count * sizeof(T));
        outputBuffers[index].buffer->unmap();
        return values;
    }
};

// Appends a vertex with every index at 0 (no fog, light or texture generation).
uint32_t addVertex(Frame &f, int16_t x, int16_t y, int16_t z, std::array<uint8_t, 4> colorNormal, float s = 0, float t = 0) {
    DrawData &d = f.data;
    // Taken before anything is appended, so it is the index of the new vertex. The arrays below
    // have to grow together, or later vertices would read each other's data.
    const uint32_t v = uint32_t(d.worldIndices.size());
    d.positions.insert(d.positions.end(), {x, y, z});
    // A fixed delta other than zero makes a wrong weight visible in the positions.
    d.positionDeltas.insert(d.positionDeltas.end(), {int16_t(3), int16_t(-2), int16_t(5)});
    d.texcoords.insert(d.texcoords.end(), {s, t});
    d.colorNormals.insert(d.colorNormals.end(), colorNormal.begin(), colorNormal.end());
    d.viewProjIndices.push_back(0);
    d.worldIndices.push_back(0);
    d.fogIndices.push_back(0);
    d.lightIndices.push_back(0);
    d.lightCounts.push_back(0);
    d.lookAtIndices.push_back(0);
    return v;
}

// A scene with a perspective projection, a rotated and translated world, and vertices that
// take every branch of the screen pass.
Frame scene() {
    Frame f;
    DrawData &d = f.data;
    // Perspective: w = -z (row-vector convention, so the fourth column holds -1 in row 2).
    const float n = 10, far = 1000;
    // A point at z = -10 gets z / w = -1 and one at z = -1000 gets 1; the first viewport's depth
    // scale and offset of 0.5 then map that range to 0..1.
    const Matrix perspective = {1.5f, 0, 0, 0, 0, 2.0f, 0, 0, 0, 0, -(far + n) / (far - n), -1, 0, 0, -2 * far * n / (far - n), 0};
    // A projection whose w is the point's x: x = 0 gives w = 0.
    const Matrix wFromX = {1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    f.viewProj = {perspective, wFromX};
    const double angle = 0.6;
    const float c = float(std::cos(angle)), s = float(std::sin(angle));
    // A turn of 0.6 radians about y with the translation in the last row. The -300 places model
    // points near the origin in front of the eye, with w around 300.
    const Matrix rotated = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 20, -10, -300, 1};
    f.world = {rotated, identity()};
    // The rotation is the same and only the translation differs, so the world matrix alone
    // contributes (10, 2, -10) to the velocities.
    const Matrix previous = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 10, -12, -290, 1};
    f.prevWorld = {previous, identity()};
    // A pure rotation equals its own inverse transpose, so the world matrix serves for the normals
    // as well; their w of 0 ignores the translation.
    f.normal = {rotated, identity()};
    d.rspViewports = {{{160, 120, 0.5f}, {160, 120, 0.5f}}, {{100, 80, 1}, {100, 80, 0}}};
    d.rspFogs = {{5000.0f, 100.0f}};
    // The second look-at is 60 degrees from z: its product with a normal along z is 0.5.
    d.rspLookAts = {{{1, 0, 0}, {0, 1, 0}}, {{0.8660254f, 0, 0.5f}, {0, 1, 0}}};
    // 0 directional, 1 ambient; 2 point kc 1; 3 ambient; 4 point with kl, 5 ambient.
    interop::RSPLight directional = {{0, 0.6f, 0.8f}, {0.5f, 0.4f, 0.3f}, {}, 0, 0, 0};
    interop::RSPLight ambient = {{}, {0.1f, 0.2f, 0.05f}, {}, 0, 0, 0};
    interop::RSPLight point = {{0, 0, 0}, {0.3f, 0.6f, 0.9f}, {}, 1, 0, 0};
    // Stands 10 units in z from where the rotated world puts the model origin. The doubled depth
    // makes the distance 14.14 and the attenuation 0.5 + 0.125 + 50 × 14.14 / 32768 = 0.6466, for
    // a factor of about 0.547.
    interop::RSPLight pointLinear = {{20, -10, -290}, {0.7f, 0.2f, 0.5f}, {}, 2, 50, 0};
    // The ambient record is repeated because each set must end with its own.
    d.rspLights = {directional, ambient, point, ambient, pointLinear, ambient};

    // The order of the vertices matters: the screen test addresses 0, 1 and 3 to 7 by number, and
    // the world test expects the zero normal to be last.
    addVertex(f, 10, 20, 30, {200, 100, 50, 25});  // plain
    uint32_t v = addVertex(f, -40, 15, 60, {1, 2, 3, 4});  // fog
    d.fogIndices[v] = 1;
    v = addVertex(f, 5, 5, 2000, {1, 2, 3, 4});  // fog behind the eye: w < 0
    // Its world z is about 1347, so w is about -1347.
    d.fogIndices[v] = 1;
    v = addVertex(f, 0, 7, 0, {9, 9, 9, 9});  // fog with w = 0 and z = 0: 0 / 0 without the guard
    d.fogIndices[v] = 1;
    d.viewProjIndices[v] = 1;
    d.worldIndices[v] = 1;
    // Only x and z need a zero delta: x must stay 0 for w to be 0, and z for the depth to be 0.
    // The delta in y has no influence on either.
    d.positionDeltas[3 * v] = 0;
    d.positionDeltas[3 * v + 2] = 0;
    // Texture generation with a normal along z: both products 0 in an identity world.
    for (uint32_t mode : {1u, 3u}) {
        // The coordinates of 65536 are a scale of 1, so the output is the generated value itself.
        v = addVertex(f, 1, 2, 3, {0, 0, 127, 0}, 65536.0f, 65536.0f);
        d.lookAtIndices[v] = mode;
        d.worldIndices[v] = 1;
    }
    // Product 0.5 with the second look-at's x.
    for (uint32_t mode : {1u, 3u}) {
        v = addVertex(f, 1, 2, 3, {0, 0, 127, 0}, 65536.0f, 65536.0f);
        // Gives 5 and 7: record 1, spherical and then linear.
        d.lookAtIndices[v] = (1u << 2) | mode;
        d.worldIndices[v] = 1;
    }
    // Texture generation in the rotated world.
    v = addVertex(f, 1, 2, 3, {50, 60, 70, 0}, 30000.0f, 50000.0f);
    d.lookAtIndices[v] = 3;
    v = addVertex(f, 4, 5, 6, {90, 0, 20, 0}, 100.0f, 200.0f);  // directional + ambient
    d.lightIndices[v] = 0;
    d.lightCounts[v] = 2;
    v = addVertex(f, 4, 5, 6, {0, 127, 0, 0});  // point light kc 1 straight above
    d.lightIndices[v] = 2;
    d.lightCounts[v] = 2;
    d.worldIndices[v] = 1;
    // With y at -50 the light at the origin lies along the normal (0, 1, 0). Intensity saturates
    // at 1 and the factor is 0.7778, so red becomes 0.1 + 0.3 × 0.7778 = 0.333.
    d.positions[3 * v + 1] = -50;
    v = addVertex(f, 0, 0, 0, {0, 0, 127, 0});  // point light offset only in depth, kl != 0
    d.lightIndices[v] = 4;
    d.lightCounts[v] = 2;
    v = addVertex(f, 0, 0, 0, {0, 0, 0, 0});  // zero normal
    // With a zero normal the directional light's product is 0, leaving just the ambient colour.
    d.lightIndices[v] = 0;
    d.lightCounts[v] = 2;
    return f;
}

TEST_F(RSPGpuTest, ScreenPassEqualsTheReference) {
    Frame f = scene();
    // Room for the modification pass: vertex 0 gets a depth, vertex 1 an x and y.
    f.data.modifyPositions = {0u << 1 | 1u, 3u * 65536u, 1u << 1, 0xFFF80010u};
    upload(f);
    RSPProcessor rsp(device);
    const float prevWeight = 0.25f, curWeight = 0.75f;
    run(&rsp, nullptr, f, prevWeight, curWeight);
    const uint32_t n = uint32_t(f.data.worldIndices.size());
    const std::vector<float> pos = read<float>(OutputBuffers::ScreenPositionsBuffer, n * 4);
    const std::vector<float> tc = read<float>(OutputBuffers::TexcoordsBuffer, n * 2);
    const std::vector<float> col = read<float>(OutputBuffers::ColorsBuffer, n * 4);
    for (uint32_t v = 0; v < n; v++) {
        const Result r = referenceProcess(f, v, prevWeight, curWeight);
        const std::string at = "vertex " + std::to_string(v);
        const double expectedPos[4] = {r.pos.x, r.pos.y, r.pos.z, r.pos.w};
        for (int i = 0; i < 4; i++) {
            // The components overwritten by the modifications no longer match the reference; they
            // are checked on their own below.
            if (v == 0 && i == 2) continue;
            if (v == 1 && i < 2) continue;
            expectNear(pos[v * 4 + i], expectedPos[i], at + " position " + std::to_string(i));
        }
        expectNear(tc[v * 2], r.tc[0], at + " s");
        expectNear(tc[v * 2 + 1], r.tc[1], at + " t");
        const double expectedCol[4] = {r.col.x, r.col.y, r.col.z, r.col.w};
        for (int i = 0; i < 4; i++) expectNear(col[v * 4 + i], expectedCol[i], at + " colour " + std::to_string(i));
    }
    // Modifications: depth = value / 65536; x and y in quarter pixels.
    EXPECT_FLOAT_EQ(pos[2], 3.0f);
    // 0xFFF80010 packs x in the high half and y in the low one: 0xFFF8 is -8 quarters, or -2, and
    // 0x0010 is 16 quarters, or 4.
    EXPECT_FLOAT_EQ(pos[4 + 0], -2.0f);
    EXPECT_FLOAT_EQ(pos[4 + 1], 4.0f);
    // Fixed points: the guarded w of an eye-plane vertex, whose fog reads 0 / w = 0 (not 0 / 0),
    // leaving the offset;
    // texture generation at products 0 and 0.5, spherical then linear.
    EXPECT_EQ(pos[3 * 4 + 3], 0.000001f);
    EXPECT_NEAR(col[3 * 4 + 3], 100.0 / 255.0, 1e-6);
    EXPECT_NEAR(tc[4 * 2], 512.0, 0.01);
    EXPECT_NEAR(tc[5 * 2], 512.0, 0.01);
    EXPECT_NEAR(tc[6 * 2], 768.0, 0.01);
    EXPECT_NEAR(tc[7 * 2], 682.667, 0.05);
}

TEST_F(RSPGpuTest, PointLightFactorIsTheRemainderNotOne) {
    // kc = 1: attenuation 0.5625, 1 / 0.5625 = 1.7777..., remainder 0.7777768 with the period.
    Frame f;
    f.world = {identity()};
    f.viewProj = {identity()};
    f.prevWorld = f.normal = f.world;
    f.data.rspViewports = {{{1, 1, 1}, {0, 0, 0}}};
    // The light is white, the ambient black and the normal points straight at the light, so the
    // colour read back is the factor itself.
    f.data.rspLights = {{{0, 100, 0}, {1, 1, 1}, {}, 1, 0, 0}, {{}, {0, 0, 0}, {}, 0, 0, 0}};
    const uint32_t v = addVertex(f, 0, 0, 0, {0, 127, 0, 0});
    f.data.lightCounts[v] = 2;
    upload(f);
    RSPProcessor rsp(device);
    run(&rsp, nullptr, f, 0.0f, 1.0f);
    const std::vector<float> col = read<float>(OutputBuffers::ColorsBuffer, 4);
    EXPECT_NEAR(col[0], 0.7777768, 1e-5);
}

// The ends of the lighting and fog arithmetic, each with the value it must give: a light with no
// direction (the console's light set without directional lights holds one, black), a light
// turned by a world scaled to nothing, a point light at its own vertex, lights summing past one,
// and fog factors at the ends of their 16 bits. The screen pass runs at the current frame, with
// identity transforms unless a case names the world scaled to nothing.
TEST_F(RSPGpuTest, EdgesOfTheLightAndFogSums) {
    Frame f;
    DrawData &d = f.data;
    f.viewProj = {identity()};
    f.world = {identity(), Matrix{}};
    // With only this element set, each position lands on (0, 0, 0, 1) and w stays 1, while each
    // direction becomes the zero vector.
    f.world[1][15] = 1;
    f.prevWorld = f.normal = f.world;
    d.rspViewports = {{{1, 1, 1}, {0, 0, 0}}};
    // Transforms are the identity for the fog cases, so w is 1 and the depth is the vertex's z.
    // The first record gives 32767 at depth 0, clamped to 1, and -1 at depth 1, clamped to 0. The
    // second gives -1 at depth 1 and 32766 at depth 2.
    d.rspFogs = {{-32768.0f, 32767.0f}, {32767.0f, -32768.0f}};
    // In an identity world x would give a product of 1 with the normals along z. The value 512
    // expected below therefore shows that the collapsed world reduced it to 0.
    d.rspLookAts = {{{0, 0, 1}, {0, 1, 0}}};
    const interop::float3 ambient = {0.25f, 0.5f, 0.75f};
    d.rspLights = {
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0, 0, 0},       {{}, ambient, {}, 0, 0, 0},                   // 0: black, no direction
        {{0, 127, 0}, {1, 1, 1}, {1, 1, 1}, 0, 0, 0},     {{}, ambient, {}, 0, 0, 0},                   // 2: along the normal
        {{0, 0, 0}, {1, 1, 1}, {1, 1, 1}, 8, 0, 0},       {{}, ambient, {}, 0, 0, 0},                   // 4: point at the origin
        {{0, 0, 127}, {1, 1, 1}, {1, 1, 1}, 0, 0, 0},     {{}, {0.5f, 0.5f, 0.5f}, {}, 0, 0, 0},        // 6: sum 1.5
    };
    struct Case {
        const char *name;
        std::array<int16_t, 3> position;
        std::array<uint8_t, 4> colorNormal;
        uint16_t world;
        int lights;  // the first record of a two-light set, or -1 unlit
        uint16_t fog, lookAt;
        std::array<double, 4> colour;  // expected; alpha < 0: the vertex's own
        std::array<double, 2> tc;
    };
    const double own = -1;
    // At a product of 0 both forms generate 512. The coordinates 65536 and 32768 scale that by 1
    // and 0.5, giving 512 and 256.
    const Case cases[] = {
        {"a black light with no direction adds nothing", {5, 6, 7}, {0, 0, 127, 9}, 0, 0, 0, 0, {0.25, 0.5, 0.75, own}, {0, 0}},
        {"a light in a world scaled to nothing adds nothing", {5, 6, 7}, {0, 127, 0, 9}, 1, 2, 0, 0, {0.25, 0.5, 0.75, own}, {0, 0}},
        {"a point light at its vertex adds nothing", {0, 0, 0}, {0, 0, 127, 9}, 0, 4, 0, 0, {0.25, 0.5, 0.75, own}, {0, 0}},
        {"light sums stop at one", {5, 6, 7}, {0, 0, 127, 9}, 0, 6, 0, 0, {1, 1, 1, own}, {0, 0}},
        {"fog factor -32768 at depth 0", {0, 0, 0}, {10, 20, 30, 9}, 0, -1, 1, 0, {10 / 255.0, 20 / 255.0, 30 / 255.0, 1}, {0, 0}},
        {"fog factor -32768 at depth 1", {0, 0, 1}, {10, 20, 30, 9}, 0, -1, 1, 0, {10 / 255.0, 20 / 255.0, 30 / 255.0, 0}, {0, 0}},
        {"fog factor 32767 at depth 1", {0, 0, 1}, {10, 20, 30, 9}, 0, -1, 2, 0, {10 / 255.0, 20 / 255.0, 30 / 255.0, 0}, {0, 0}},
        {"fog factor 32767 at depth 2", {0, 0, 2}, {10, 20, 30, 9}, 0, -1, 2, 0, {10 / 255.0, 20 / 255.0, 30 / 255.0, 1}, {0, 0}},
        {"spherical generation in a world scaled to nothing", {1, 2, 3}, {0, 0, 127, 9}, 1, -1, 0, 1, {0, 0, 127 / 255.0, own}, {512, 256}},
        {"linear generation in a world scaled to nothing", {1, 2, 3}, {0, 0, 127, 9}, 1, -1, 0, 3, {0, 0, 127 / 255.0, own}, {512, 256}},
    };
    for (const Case &c : cases) {
        // The frame starts without vertices and gets one per case in table order, so a vertex
        // index is also a case index in the checks.
        const uint32_t v = addVertex(f, c.position[0], c.position[1], c.position[2], c.colorNormal, 65536.0f, 32768.0f);
        d.worldIndices[v] = c.world;
        d.fogIndices[v] = c.fog;
        d.lookAtIndices[v] = c.lookAt;
        if (c.lights >= 0) {
            d.lightIndices[v] = uint16_t(c.lights);
            d.lightCounts[v] = 2;
        }
    }
    upload(f);
    RSPProcessor rsp(device);
    // A current weight of 1 cancels the fixed deltas from addVertex, so the positions in the table
    // are exact.
    run(&rsp, nullptr, f, 1.0f, 1.0f);
    const uint32_t n = uint32_t(d.worldIndices.size());
    const std::vector<float> tc = read<float>(OutputBuffers::TexcoordsBuffer, n * 2);
    const std::vector<float> col = read<float>(OutputBuffers::ColorsBuffer, n * 4);
    for (uint32_t v = 0; v < n; v++) {
        const Case &c = cases[v];
        for (int i = 0; i < 4; i++) {
            // Lighting leaves alpha alone, so unfogged cases expect their fourth byte, 9 / 255.
            const double expected = i == 3 && c.colour[3] == own ? c.colorNormal[3] / 255.0 : c.colour[i];
            EXPECT_NEAR(col[v * 4 + i], expected, 1e-5) << c.name << ", colour " << i;
        }
        // Without texture generation the coordinates must come through unscaled.
        const double expectedTc[2] = {c.lookAt != 0 ? c.tc[0] : 65536.0, c.lookAt != 0 ? c.tc[1] : 32768.0};
        for (int i = 0; i < 2; i++) EXPECT_NEAR(tc[v * 2 + i], expectedTc[i], 1e-3) << c.name << ", coordinate " << i;
    }
}

TEST_F(RSPGpuTest, WorldPassEqualsTheReference) {
    Frame f = scene();
    upload(f);
    VertexProcessor world(device);
    const float prevWeight = 0.25f, curWeight = 0.75f;
    run(nullptr, &world, f, prevWeight, curWeight);
    const uint32_t n = uint32_t(f.data.worldIndices.size());
    const std::vector<float> pos = read<float>(OutputBuffers::WorldPositionsBuffer, n * 4);
    const std::vector<float> norm = read<float>(OutputBuffers::WorldNormalsBuffer, n * 4);
    const std::vector<float> vel = read<float>(OutputBuffers::WorldVelocitiesBuffer, n * 4);
    const DrawData &d = f.data;
    for (uint32_t v = 0; v < n; v++) {
        const std::string at = "vertex " + std::to_string(v);
        const uint32_t w = d.worldIndices[v];
        // Steps the position back along its delta just as the screen pass does, but at either
        // weight, since a velocity needs both ends.
        auto interpolated = [&](double weight) {
            return Vec4{d.positions[3 * v] - d.positionDeltas[3 * v] * (1 - weight), d.positions[3 * v + 1] - d.positionDeltas[3 * v + 1] * (1 - weight),
                        d.positions[3 * v + 2] - d.positionDeltas[3 * v + 2] * (1 - weight), 1};
        };
        const Vec4 cur = mul(interpolated(curWeight), f.world[w]);
        const Vec4 prev = mul(interpolated(prevWeight), f.prevWorld[w]);
        const double expectedPos[4] = {cur.x, cur.y, cur.z, cur.w};
        // In the identity world the velocity is the delta times the difference of the weights: (3,
        // -2, 5) × 0.5 = (1.5, -1, 2.5). The w components are both 1, so the fourth value is 0.
        const double expectedVel[4] = {cur.x - prev.x, cur.y - prev.y, cur.z - prev.z, cur.w - prev.w};
        // The bytes are not divided by 127, as normalizing removes any common scale.
        const Vec4 N = {double(int8_t(d.colorNormals[4 * v])), double(int8_t(d.colorNormals[4 * v + 1])), double(int8_t(d.colorNormals[4 * v + 2])), 0};
        Vec4 expectedNorm = {0, 0, 0, 1};
        // A zero normal skips the transform and stays zero, but its fourth component is 1 like
        // that of the others.
        if (N.x != 0 || N.y != 0 || N.z != 0) {
            expectedNorm = normalize3(mul(N, f.normal[w]));
            expectedNorm.w = 1;
        }
        const double expectedN[4] = {expectedNorm.x, expectedNorm.y, expectedNorm.z, expectedNorm.w};
        for (int i = 0; i < 4; i++) {
            expectNear(pos[v * 4 + i], expectedPos[i], at + " position " + std::to_string(i));
            expectNear(vel[v * 4 + i], expectedVel[i], at + " velocity " + std::to_string(i));
            expectNear(norm[v * 4 + i], expectedN[i], at + " normal " + std::to_string(i));
        }
    }
    // The zero normal.
    EXPECT_EQ(norm[(n - 1) * 4 + 3], 1.0f);
    EXPECT_EQ(norm[(n - 1) * 4 + 0], 0.0f);
}

} // namespace

// A directional light facing the viewer lights a model turning about the vertical axis as the
// console does: ambient + colour × max(0, normal · light direction in model space). The model
// view turns the normal (0, 0, 1) to (sin a, 0, cos a) and (1, 0, 0) to (cos a, 0, -sin a) in
// eye space, so past a quarter turn the front gets only the ambient and the side the diffuse.
TEST_F(RSPGpuTest, ADirectionalLightAddsItsColourByTheTurnedNormal) {
    Frame f;
    f.viewProj = {identity()};
    f.data.rspViewports = {{{1, 1, 1}, {0, 0, 0}}};
    const interop::RSPLight warm = {{0, 0, 127}, {1.0f, 0xE0 / 255.0f, 0xC0 / 255.0f}, {}, 0, 0, 0};
    const interop::RSPLight grey = {{}, {0x40 / 255.0f, 0x40 / 255.0f, 0x40 / 255.0f}, {}, 0, 0, 0};
    f.data.rspLights = {warm, grey};
    struct Case {
        double turns;       // of the model about the vertical axis
        double front, side; // expected diffuse factors of the normals along z and x
    };
    const double h = std::sqrt(0.5);
    // At 0.125 turns the front sees cos 45° = 0.707 while the side's -sin is negative and clamps
    // to 0. At 0.875 turns both cos and -sin are 0.707, so front and side are lit alike.
    const Case cases[] = {
        {0.0, 1.0, 0.0}, {0.125, h, 0.0}, {0.3125, 0.0, 0.0}, {0.5, 0.0, 0.0}, {0.75, 0.0, 1.0}, {0.875, h, h},
    };
    for (const Case &c : cases) {
        const float a = float(2.0 * M_PI * c.turns);
        const float cs = std::cos(a), sn = std::sin(a);
        // Read before the push, so it is the index of the matrix added next; each case has its own
        // world.
        const uint16_t world = uint16_t(f.world.size());
        f.world.push_back({cs, 0, -sn, 0, 0, 1, 0, 0, sn, 0, cs, 0, 0, 0, -200, 1});
        // Front first, then side: vertices 2k and 2k + 1 belong to case k, which the checks undo
        // with i / 2 and i % 2.
        for (std::array<uint8_t, 4> normal : {std::array<uint8_t, 4>{0, 0, 127, 0xFF}, std::array<uint8_t, 4>{127, 0, 0, 0xFF}}) {
            const uint32_t v = addVertex(f, -60, 45, 0, normal);
            f.data.worldIndices[v] = world;
            f.data.lightCounts[v] = 2;
        }
    }
    // Copied only once the worlds are complete, so the three lists have equal length when
    // uploaded.
    f.prevWorld = f.normal = f.world;
    upload(f);
    RSPProcessor rsp(device);
    run(&rsp, nullptr, f, 0.0f, 1.0f);
    const uint32_t n = uint32_t(f.data.worldIndices.size());
    const std::vector<float> col = read<float>(OutputBuffers::ColorsBuffer, n * 4);
    for (uint32_t i = 0; i < n; i++) {
        const Case &c = cases[i / 2];
        const double diffuse = (i % 2 == 0) ? c.front : c.side;
        const double light[3] = {1.0, 0xE0 / 255.0, 0xC0 / 255.0};
        for (int k = 0; k < 3; k++) {
            // At 0.125 turns blue is 0.251 + 0.753 × 0.707 = 0.783. At no turn each channel of the
            // front reaches or passes 1 and is capped.
            const double expected = std::min(0x40 / 255.0 + light[k] * diffuse, 1.0);
            EXPECT_NEAR(col[i * 4 + k], expected, 1e-4) << "turn " << c.turns << (i % 2 == 0 ? " front" : " side") << " channel " << k;
        }
    }
}
