/*
 * Keeps the state that RSP commands set up (matrix, viewport and mode stacks, lights, fog, vertex
 * slots) and turns it into records of the current workload. Most setters only store a value and
 * raise a changed flag; processVertices writes records for what changed and gives each loaded
 * vertex the indices of its records. drawIndexedTri then maps slots to those vertices, opens a new
 * projection or draw call where needed and appends the face. Indices hold within one workload
 * only, so invalidateRecords has to run when a new one begins. setGBI supplies the bit masks that
 * matrix and drawIndexedTri test.
 */
#include "gleam_rsp.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gleam_math.hpp"
#include "gleam_state.hpp"

namespace Gleam {

namespace {

// Generic constant names read from the bound microcode.
constexpr uint32_t KeyProjection = 1;
constexpr uint32_t KeyLoad = 3;
constexpr uint32_t KeyPush = 5;
constexpr uint32_t KeySmooth = 7;
constexpr uint32_t KeyCullFront = 8;
constexpr uint32_t KeyCullBoth = 10;

// Byte k and the 16-bit value at offset k of a console record held as host-order guest words.
uint8_t recordByte(const std::array<uint32_t, 4> &words, uint32_t k) { return uint8_t(words[k / 4] >> (24 - 8 * (k % 4))); }
// k must be even: offset 10 is word 2, and as 10 % 4 is 2 it takes the lower half.
int16_t recordHalf(const std::array<uint32_t, 4> &words, uint32_t k) { return int16_t(words[k / 4] >> ((k % 4) == 0 ? 16 : 0)); }

// Float to integer without leaving the int32 range (NaN gives 0).
int32_t saturate(float v) {
    // Only NaN differs from itself. The range tests below are needed because casting a float
    // outside the int32 range is undefined.
    if (!(v == v)) {
        return 0;
    }
    if (v <= -2147483648.0f) {
        return INT32_MIN;
    }
    // The constant rounds to 2147483648.0f as a float, so >= catches the first value that no
    // longer fits.
    if (v >= 2147483647.0f) {
        return INT32_MAX;
    }
    return static_cast<int32_t>(v);
}

constexpr bool inExtendedRange(uint32_t address) { return address >= 0x80000000u && address <= 0x8FFFFFFFu; }

// Duplicates the top entry. The size must be at least 1, which reset ensures and the pops keep; a
// push on a full stack is ignored and the top stays in use.
template <typename T> void pushTop(T *stack, int32_t &size, int32_t limit) {
    if (size <= limit - 1) {
        stack[size] = stack[size - 1];
        size++;
    }
}

// The mask of size bits from shift up, within 32 bits; sizes of 32 and more reach the top.
uint32_t otherModeMask(uint32_t size, uint32_t shift) {
    // Size 2 and shift 20 give 3 << 20 = 0x300000. The work is done in 64 bits, so a field that
    // reaches past bit 31 is cut off by the cast instead of overflowing.
    if (shift >= 32 || size == 0) {
        return 0;
    }
    const uint64_t bits = size >= 32 ? 0xFFFFFFFFull : ((uint64_t(1) << size) - 1);
    return uint32_t(bits << shift);
}

} // namespace

// reset clears only the bottom entry of the two group stacks, through clearExtended, so the
// constructor fills the rest. reset already calls into the state, which must be able to take that
// call by then.
RSP::RSP(State *owner) : state(owner) {
    reset();
    for (TransformGroup &group : modelViewGroupStack) {
        group = TransformGroup();
    }
    for (TransformGroup &group : projectionGroupStack) {
        group = TransformGroup();
    }
}

// Puts the RSP into its starting state for a task. All stacks start with size 1, as the code reads
// the top at size - 1 without testing for an empty stack. objRenderMode is the one setting carried
// over.
void RSP::reset() {
    const uint32_t keptObjRenderMode = objRenderMode;
    std::fill(std::begin(modelViewStack), std::end(modelViewStack), float4x4{});
    std::fill(std::begin(modelViewSegmentedAddresses), std::end(modelViewSegmentedAddresses), 0u);
    std::fill(std::begin(modelViewPhysicalAddresses), std::end(modelViewPhysicalAddresses), 0u);
    modelViewStackSize = 1;
    for (int32_t i = 0; i < ProjectionStackLimit; i++) {
        viewStack[i] = projStack[i] = viewProjStack[i] = invViewProjStack[i] = float4x4{};
        projSegmentedAddresses[i] = projPhysicalAddresses[i] = 0;
    }
    projectionStackSize = 1;
    curViewProjIndex = curWorldIndex = curFogIndex = curLightIndex = curLookAtIndex = 0;
    curLightCount = 0;
    projectionChanged = invViewProjValid = viewportChanged = 0;
    modelViewProj = float4x4{};
    modelViewProjChanged = modelViewProjInserted = 0;
    worldTransformStale = 0;
    worldTransform = float4x4{};
    // A negative index makes the first vertex load add a projection, even with no change flag
    // raised.
    curProjectionIndex = -1;
    std::fill(std::begin(viewportStack), std::end(viewportStack), Viewport{});
    viewportStackSize = 1;
    for (auto &v : vertices) {
        v = {};
    }
    vertexIndices.fill(0);
    usedVertexBits.reset();
    for (auto &l : lights) {
        l = {};
    }
    lightCount = 0;
    fogRecordIndex = lightRecordIndex = lightRecordCount = lookAtRecordIndex = 0;
    vertexColorAddress = 0;
    // Fog and look-at start as changed, so the first load that uses them writes a record before
    // its index is taken.
    fogChanged = 1;
    lightsChanged = 0;
    lookAtChanged = 1;
    lookAtX = lookAtY = float3{};
    fogMul = fogOffset = 0.0f;
    std::fill(std::begin(otherModeStack), std::end(otherModeStack), OtherModeWords{});
    otherModeStack[0] = {0, 0x00080CFF};
    otherModeStackSize = 1;
    std::fill(std::begin(geometryModeStack), std::end(geometryModeStack), 0u);
    geometryModeStack[0] = 0x00800000;
    geometryModeStackSize = 1;
    // A task draws with the geometry mode it starts from, not with the last task's.
    state->updateDrawStatusAttribute(DrawAttribute::GeometryMode);
    textureTile = textureLevels = textureOn = 0;
    textureScaleS = textureScaleT = 0;
    std::fill(std::begin(segments), std::end(segments), 0u);
    objRenderMode = keptObjRenderMode;
    clearExtended();
}

// Resets the state of the extended commands. Only entry 0 of the group stacks is cleared, which is
// enough because matrixId overwrites an entry whole when it pushes.
void RSP::clearExtended() {
    viewportAlignOrigin = 0x800;
    viewportAlignOffsetX = 0;
    viewportAlignOffsetY = 0;
    lastViewportOrigin = 0x800;
    vertexTestZState = 0;
    vertexTestZIndex = 0;
    modelViewGroupStack[0] = TransformGroup();
    projectionGroupStack[0] = TransformGroup();
    modelViewGroupStackSize = projectionGroupStackSize = 1;
    modelViewGroupChanged = projectionGroupChanged = 0;
    modelViewGroupIndex = projectionGroupIndex = 0;
    forceBranch = 0;
}

void RSP::invalidateRecords() {
    // The slots' vertices lie in the workload handed over: their global indices name none of the
    // new one, whose vertices belong to the slots loaded after this.
    vertexIndices.fill(NoVertex);
    usedVertexBits.reset();
    curProjectionIndex = -1;
    // Raising the flags makes the next load write the still valid state again, as the record
    // indices kept here belong to the workload handed over. worldTransformStale does this for the
    // model view without recomputing it.
    projectionChanged = 1;
    worldTransformStale = 1;
    lightsChanged = 1;
    fogChanged = 1;
    lookAtChanged = 1;
}

void RSP::setGBI(const GBI *newGBI) {
    // The pointer is kept and processVertices reads it later, so the GBI must stay alive while it
    // is set.
    gbi = newGBI;
    noNearClipping = newGBI->flags.NoN;
    auto constant = [&](uint32_t key) -> uint32_t {
        auto it = newGBI->constants.find(F3DENUM(key));
        // A name the microcode lacks gives 0. For the matrix bits, the test in matrix is then
        // never true.
        return it != newGBI->constants.end() ? it->second : 0;
    };
    cullBothMask = constant(KeyCullBoth);
    cullFrontMask = constant(KeyCullFront);
    projectionMatrixBit = constant(KeyProjection);
    loadMatrixBit = constant(KeyLoad);
    pushMatrixBit = constant(KeyPush);
    shadingSmoothMask = constant(KeySmooth);
}

// Segmented addresses.

void RSP::setSegment(uint32_t index, uint32_t address) { segments[index & 0xF] = address; }

uint32_t RSP::fromSegmented(uint32_t address) const {
    // Extended addresses are already resolved and pass unchanged. Otherwise bits 24 to 27 pick the
    // segment: with segments[6] at 0x200000, 0x06001000 becomes 0x201000.
    if (state->extendedRDRAM && inExtendedRange(address)) {
        return address;
    }
    return segments[(address >> 24) & 0xF] + (address & 0xFFFFFF);
}

uint32_t RSP::fromSegmentedMasked(uint32_t address) const {
    const uint32_t resolved = fromSegmented(address);
    if (state->extendedRDRAM && inExtendedRange(resolved)) {
        return resolved & 0x0FFFFFFF;
    }
    // Keeps 24 bits and rounds down to 8 bytes: 0x201234 becomes 0x201230. Extended addresses keep
    // their low bits and lose only the top four.
    return resolved & 0x00FFFFF8;
}

uint32_t RSP::fromSegmentedMaskedNX(uint32_t address) const {
    const uint32_t resolved = fromSegmented(address);
    if (state->extendedRDRAM && inExtendedRange(resolved)) {
        return resolved & 0x0FFFFFFF;
    }
    // Rounds down to 4 bytes instead of 8, because setVertexNX reads 12-byte records that may
    // start at 0x100C; the 8-byte mask would move that to 0x1008.
    return resolved & 0x00FFFFFC;
}

const uint8_t *RSP::guest(uint32_t physical) const { return state->rdram + physical; }

// The matrix is copied out first, so the guest address needs no alignment for the host type, and
// then converted from fixed point to float.
float4x4 RSP::readMatrix(uint32_t physical) const {
    FixedMatrix fixed;
    std::memcpy(&fixed, guest(physical), sizeof(fixed));
    return fixed.toMatrix4x4();
}

// Matrices and projections.

void RSP::matrix(uint32_t address, uint8_t params) {
    const uint32_t physical = fromSegmentedMasked(address);
    const float4x4 m = readMatrix(physical);
    // The projection side has no push here; pushProjectionMatrix is a separate command. Only the
    // model-view side looks at pushMatrixBit.
    if ((params & projectionMatrixBit) != 0) {
        const int32_t i = projectionStackSize - 1;
        if ((params & loadMatrixBit) != 0) {
            viewProjStack[i] = m;
            // Some programs load view and projection as one matrix. Such a matrix is taken apart
            // so that both stacks hold their own part, while viewProjStack keeps it as loaded;
            // otherwise the view becomes identity.
            if (isMatrixViewProj(m)) {
                matrixDecomposeViewProj(m, viewStack[i], projStack[i]);
            } else {
                projStack[i] = m;
                viewStack[i] = float4x4::identity();
            }
        } else {
            viewProjStack[i] = mul(m, viewProjStack[i]);
            // The combined matrix takes the product either way; this only decides which part it
            // belongs to. An affine matrix counts as a camera move and goes to the view, while a
            // non-affine one or an identity goes to the projection.
            if (!isMatrixAffine(m) || isMatrixIdentity(m)) {
                projStack[i] = mul(m, projStack[i]);
            } else {
                viewStack[i] = mul(m, viewStack[i]);
            }
        }
        projSegmentedAddresses[i] = address;
        projPhysicalAddresses[i] = physical;
        projectionChanged = 1;
        invViewProjValid = 0;
    } else {
        // The push comes before the load or multiply, so the new matrix lands on the copy and the
        // old top can be restored by popMatrix.
        if ((params & pushMatrixBit) != 0) {
            pushTop(modelViewStack, modelViewStackSize, ModelViewStackLimit);
        }
        const int32_t top = modelViewStackSize - 1;
        // Vertices are row vectors here, so mul(m, top) applies m first and then what was on the
        // stack.
        modelViewStack[top] = (params & loadMatrixBit) != 0 ? m : mul(m, modelViewStack[top]);
        modelViewSegmentedAddresses[top] = address;
        modelViewPhysicalAddresses[top] = physical;
    }
    // Set for both kinds, since the combined matrix depends on both tops. This also makes a matrix
    // set by forceMatrix or insertMatrix give way at the next load.
    modelViewProjChanged = 1;
}

void RSP::popMatrix(uint32_t count) {
    // Never more pops than entries above the first.
    const uint32_t pops = std::min<uint32_t>(count, uint32_t(modelViewStackSize - 1));
    if (pops > 0) {
        modelViewStackSize -= int32_t(pops);
        modelViewProjChanged = 1;
    }
}

// Copies all six parallel entries, the inverse included, because invViewProjValid speaks for
// whichever entry is on top. No change flag is raised, as the new top equals the old one.
void RSP::pushProjectionMatrix() {
    if (projectionStackSize <= ProjectionStackLimit - 1) {
        const int32_t i = projectionStackSize;
        viewStack[i] = viewStack[i - 1];
        projStack[i] = projStack[i - 1];
        viewProjStack[i] = viewProjStack[i - 1];
        invViewProjStack[i] = invViewProjStack[i - 1];
        projSegmentedAddresses[i] = projSegmentedAddresses[i - 1];
        projPhysicalAddresses[i] = projPhysicalAddresses[i - 1];
        projectionStackSize++;
    }
}

// The inverse of the uncovered entry may never have been computed, so it is marked invalid along
// with the flags that bring the projection back into the records.
void RSP::popProjectionMatrix() {
    if (projectionStackSize >= 2) {
        projectionStackSize--;
        modelViewProjChanged = 1;
        projectionChanged = 1;
        invViewProjValid = 0;
    }
}

void RSP::insertMatrix(uint32_t offset, uint32_t value) {
    // Each half of the word lands on its own element: the model-view top, the projection top and
    // the combined matrix follow each other, each as 16 integer halves and then 16 fraction halves
    // in row order, so a word at the end of a row goes on at the start of the next.
    auto insertHalf = [this](uint16_t o, uint16_t half) {
        if (o > 0xBF) {
            return;
        }
        float4x4 *target;
        if (o >= 0x80) {
            // The combined matrix is edited directly. The flag tells processVertices to work back
            // to a world matrix instead of using the model-view top.
            target = &modelViewProj;
            modelViewProjInserted = 1;
        } else if (o >= 0x40) {
            target = &viewProjStack[projectionStackSize - 1];
            projectionChanged = 1;
            invViewProjValid = 0;
        } else {
            target = &modelViewStack[modelViewStackSize - 1];
        }
        // With o = 0x9A, k is 0x1A = 26, which lies in the integer part at row 26 / 8 = 3 and
        // column 13 % 4 = 1.
        const uint32_t k = o % 0x40;
        const bool fraction = k >= 0x20;
        const uint32_t within = fraction ? k - 0x20 : k;
        const uint32_t row = within / 8;
        const uint32_t column = (within / 2) % 4;
        if (fraction) {
            FixedMatrix::modifyMatrix4x4Fraction(*target, row, column, half);
        } else {
            FixedMatrix::modifyMatrix4x4Integer(*target, row, column, int16_t(half));
        }
    };
    // Offsets count from the combined matrix, so offset 0 becomes 0x80. The other two matrices lie
    // before it and are reached through the 16-bit wrap: 0xFF80 becomes 0, the start of the model
    // view.
    const uint16_t o = uint16_t(offset + 0x80);
    if (o > 0xBF) {
        return;
    }
    insertHalf(o, uint16_t(value >> 16));
    // The bounds are tested again inside, because a word at 0xBE has its second half at 0xC0, past
    // the last matrix.
    insertHalf(uint16_t(o + 2), uint16_t(value));
}

void RSP::forceMatrix(uint32_t address) {
    modelViewProj = readMatrix(fromSegmentedMasked(address));
    // Clearing the changed flag keeps the next load from recomputing the product over the forced
    // matrix; the inserted flag makes that load derive a world matrix from it.
    modelViewProjChanged = 0;
    modelViewProjInserted = 1;
}

void RSP::computeModelViewProj() {
    const float4x4 &world = modelViewStack[modelViewStackSize - 1];
    modelViewProj = mul(world, viewProjStack[projectionStackSize - 1]);
    modelViewProjChanged = 0;
    modelViewProjInserted = 0;
    // The vertices loaded next are drawn with this model view, also when no matrix changes
    // before them.
    worldTransform = world;
    worldTransformStale = 1;
}

Projection::Type RSP::getCurrentProjectionType() const {
    const float4x4 &p = projStack[projectionStackSize - 1];
    // A perspective matrix has 0 in its last corner where an orthographic one has 1. The test on
    // p[1][1] keeps a matrix without vertical scale from passing as perspective.
    return (p[3][3] == 0.0f && std::fabs(p[1][1]) > 1e-6f) ? Projection::Type::Perspective : Projection::Type::Orthographic;
}

void RSP::addCurrentProjection(Projection::Type type) {
    Workload &w = state->workload();
    DrawData &data = w.drawData;
    // The group has to be written first, as the transform record below stores its index.
    if (projectionGroupChanged) {
        projectionGroupIndex = uint32_t(data.transformGroups.size());
        data.transformGroups.push_back(projectionGroupStack[projectionGroupStackSize - 1]);
        projectionGroupChanged = 0;
    }
    if (projectionChanged || viewportChanged) {
        const int32_t top = projectionStackSize - 1;
        // The arrays below grow together, so this one index serves them all; a push left out of
        // one would shift every later entry. The address map lets matrixId find the transform
        // again by its guest address.
        curViewProjIndex = uint16_t(data.viewProjTransforms.size());
        data.viewTransforms.push_back(viewStack[top]);
        data.projTransforms.push_back(projStack[top]);
        data.viewProjTransforms.push_back(viewProjStack[top]);
        data.transformAddressMap.emplace(projPhysicalAddresses[top], uint32_t(curViewProjIndex));
        data.viewProjTransformGroupIndices.push_back(projectionGroupIndex);
        const Viewport &v = viewport();
        data.rspViewports.push_back({{v.scale.x, v.scale.y, v.scale.z}, {v.translate.x, v.translate.y, v.translate.z}});
        data.viewportOrigins.push_back(lastViewportOrigin);
        projectionChanged = 0;
        viewportChanged = 0;
    }
    // Runs even when no transform was added, as the type may have changed or a new framebuffer
    // pair may need the projection.
    curProjectionIndex = int32_t(w.fbPairs[w.currentFramebufferPairIndex()].changeProjection(curViewProjIndex, type));
}

// Viewports.

void RSP::setViewport(uint32_t address) { setViewport(address, viewportAlignOrigin, viewportAlignOffsetX, viewportAlignOffsetY); }

// The record holds the scale in the halves at 0, 2, 4 and the translation at 8, 10, 12. It is
// written into the top entry, and a new viewport record follows with the next projection.
void RSP::setViewport(uint32_t address, uint16_t origin, int16_t offsetX, int16_t offsetY) {
    std::array<uint32_t, 4> record;
    std::memcpy(record.data(), guest(fromSegmentedMasked(address)), sizeof(record));
    const int16_t scaleX = recordHalf(record, 0), scaleY = recordHalf(record, 2), scaleZ = recordHalf(record, 4);
    const int16_t transX = recordHalf(record, 8), transY = recordHalf(record, 10), transZ = recordHalf(record, 12);
    Viewport &v = viewportStack[viewportStackSize - 1];
    // x and y have two fraction bits, so a scale of 640 means 160 pixels. z is divided by 1024,
    // which branchZ multiplies back.
    v.scale = {float(scaleX) / 4.0f, float(scaleY) / 4.0f, float(scaleZ) / 1024.0f};
    // The sum is made in 64 bits so that the moved translation plus the offset cannot overflow.
    const int64_t movedX = int64_t(state->rdp->movedFromOrigin(transX, origin)) + offsetX;
    v.translate = {float(movedX) / 4.0f, float(int32_t(transY) + offsetY) / 4.0f, float(transZ) / 1024.0f};
    lastViewportOrigin = origin;
    viewportChanged = 1;
}

// Applies to viewports set later without an alignment of their own; the current one stays as it
// is.
void RSP::setViewportAlign(uint16_t origin, int16_t offsetX, int16_t offsetY) {
    viewportAlignOrigin = origin;
    viewportAlignOffsetX = offsetX;
    viewportAlignOffsetY = offsetY;
}

void RSP::pushViewport() { pushTop(viewportStack, viewportStackSize, ViewportStackLimit); }

void RSP::popViewport() {
    if (viewportStackSize >= 2) {
        viewportStackSize--;
        viewportChanged = 1;
    }
}

// Transform groups.

void RSP::matrixId(uint32_t id, bool push, bool projection, bool decompose, uint8_t pos, uint8_t rot, uint8_t scale, uint8_t skew, uint8_t persp,
                   uint8_t vert, uint8_t tile, uint8_t order, uint8_t editable, bool idIsAddress, bool editGroup) {
    TransformGroup group;
    group.matrixId = id;
    group.decompose = decompose ? 1 : 0;
    group.positionInterpolation = pos;
    group.rotationInterpolation = rot;
    group.scaleInterpolation = scale;
    group.skewInterpolation = skew;
    group.perspectiveInterpolation = persp;
    group.vertexInterpolation = vert;
    group.tileInterpolation = tile;
    group.ordering = order;
    group.editable = editable;
    // Two uses share the command: normally the group goes onto a stack for transforms still to
    // come, while an address together with editGroup changes groups already recorded.
    if (!(idIsAddress && editGroup)) {
        auto &stack = projection ? projectionGroupStack : modelViewGroupStack;
        int32_t &size = projection ? projectionGroupStackSize : modelViewGroupStackSize;
        // Nothing is copied on a push, as the whole entry is overwritten next. On a full stack the
        // push replaces the top instead.
        if (push && size <= GroupStackLimit - 1) {
            size++;
        }
        stack[size - 1] = group;
        (projection ? projectionGroupChanged : modelViewGroupChanged) = 1;
        return;
    }
    DrawData &data = state->workload().drawData;
    // One address may have been loaded several times in the workload, so every transform recorded
    // under it is visited.
    const auto range = data.transformAddressMap.equal_range(fromSegmentedMasked(id));
    for (auto it = range.first; it != range.second; ++it) {
        const uint32_t transform = it->second;
        uint32_t groupIndex;
        if (projection && transform < data.viewProjTransformGroupIndices.size()) {
            groupIndex = data.viewProjTransformGroupIndices[transform];
        } else if (transform < data.worldTransformGroupIndices.size()) {
            groupIndex = data.worldTransformGroupIndices[transform];
        } else {
            continue;
        }
        if (groupIndex >= data.transformGroups.size()) {
            continue;
        }
        TransformGroup &record = data.transformGroups[groupIndex];
        // Only groups recorded with editable 1 can be changed. The edit replaces that field too,
        // so an edit whose own editable is not 1 closes the group to further edits.
        if (record.editable == 1) {
            // In this use id is an address, not an id, so the recorded one has to be put back
            // after the group is copied over.
            const uint32_t keptId = record.matrixId;
            record = group;
            record.matrixId = keptId;
        }
    }
}

// Pops at most down to the bottom entry. The flag makes the uncovered group be written as a new
// record when it is next needed.
void RSP::popMatrixId(uint32_t count, bool projection) {
    int32_t &size = projection ? projectionGroupStackSize : modelViewGroupStackSize;
    const uint32_t pops = std::min<uint32_t>(count, uint32_t(size - 1));
    if (pops > 0) {
        size -= int32_t(pops);
        (projection ? projectionGroupChanged : modelViewGroupChanged) = 1;
    }
}

// Vertices.

void RSP::setVertex(uint32_t address, uint8_t count, uint32_t dstIndex) {
    // The first test keeps dstIndex + count from wrapping. A load that does not fit is dropped
    // whole, not cut short.
    if (dstIndex > 255 || dstIndex + count > VertexSlots) {
        return;
    }
    const uint8_t *source = guest(fromSegmentedMasked(address));
    for (uint32_t i = 0; i < count; i++) {
        std::memcpy(vertices[dstIndex + i].data(), source + size_t(i) * 16, 16);
    }
    processVertices(dstIndex, count, true);
}

void RSP::setVertexNX(uint32_t address, uint8_t count, uint32_t dstIndex) {
    // Same limits as in setVertex; here the records are 12 bytes and the colour comes from a table
    // that setVertexColorNX must have set before.
    if (dstIndex > 255 || dstIndex + count > VertexSlots) {
        return;
    }
    const uint8_t *source = guest(fromSegmentedMaskedNX(address));
    for (uint32_t i = 0; i < count; i++) {
        uint32_t words[3];
        std::memcpy(words, source + size_t(i) * 12, sizeof(words));
        std::array<uint32_t, 4> &slot = vertices[dstIndex + i];
        // x and y; z with the slot's own flag; s and t.
        slot[0] = words[0];
        // The low half of the second word is not a flag in this format: its low byte is the offset
        // of the colour in the table. The slot therefore keeps the flag it had.
        slot[1] = (words[1] & 0xFFFF0000u) | (slot[1] & 0xFFFFu);
        slot[2] = words[2];
        // The colour entry as four guest bytes, r first.
        const uint32_t colorAddress = vertexColorAddress + (words[1] & 0xFF);
        slot[3] = 0;
        for (uint32_t k = 0; k < 4; k++) {
            slot[3] |= uint32_t(state->rdram[(colorAddress + k) ^ 3]) << (24 - 8 * k);
        }
    }
    processVertices(dstIndex, count, true);
}

// The address is resolved at once, so a later change of the segment does not move the colour
// table.
void RSP::setVertexColorNX(uint32_t address) { vertexColorAddress = fromSegmentedMasked(address); }

void RSP::setVertexEXV1(uint32_t address, uint8_t count, uint32_t dstIndex) {
    if (dstIndex > 255 || dstIndex + count > VertexSlots) {
        return;
    }
    const uint8_t *source = guest(fromSegmentedMasked(address));
    // The deltas are pushed here, three per vertex, which keeps the array in step with the
    // positions; processVertices is therefore told not to append zeros.
    std::vector<int16_t> &vel = state->workload().drawData.positionDeltas;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t words[6];
        std::memcpy(words, source + size_t(i) * 24, sizeof(words));
        // The 24-byte record is a normal 16-byte vertex followed by 8 bytes whose first three
        // halves are the previous x, y, z.
        const std::array<uint32_t, 4> previous = {words[4], words[5], 0, 0};
        const std::array<uint32_t, 4> current = {words[0], words[1], words[2], words[3]};
        for (uint32_t k = 0; k < 3; k++) {
            // Subtracting as unsigned 16-bit values makes an overflow wrap instead of leaving the
            // range: 100 after 90 gives 10, and 90 after 100 gives -10.
            vel.push_back(int16_t(uint16_t(recordHalf(current, 2 * k)) - uint16_t(recordHalf(previous, 2 * k))));
        }
        vertices[dstIndex + i] = current;
    }
    processVertices(dstIndex, count, false);
}

// Adds a world matrix with its address and group, and makes it current for the vertices to come.
// It must run before processVertices grows worldIndices, whose size is stored as the first vertex
// of this transform.
void RSP::appendWorldTransform(const float4x4 &world) {
    DrawData &data = state->workload().drawData;
    const int32_t top = modelViewStackSize - 1;
    const uint32_t index = uint32_t(data.worldTransforms.size());
    curWorldIndex = uint16_t(index);
    worldTransform = world;
    data.worldTransforms.push_back(world);
    data.transformAddressMap.emplace(modelViewPhysicalAddresses[top], index);
    data.worldTransformGroupIndices.push_back(modelViewGroupIndex);
    data.worldTransformSegmentedAddresses.push_back(modelViewSegmentedAddresses[top]);
    data.worldTransformPhysicalAddresses.push_back(modelViewPhysicalAddresses[top]);
    data.worldTransformVertexStarts.push_back(uint32_t(data.worldIndices.size()));
}

// Turns count freshly filled slots into vertices of the workload. Changed state is written as
// records first, since the index arrays are filled with the current record indices afterwards.
// appendVelocity adds zero deltas for callers that have not pushed their own.
void RSP::processVertices(uint32_t first, uint32_t count, bool appendVelocity) {
    // Each vertex counts as a command of the walk: a list that loads vertices over and over
    // ends before they fill memory.
    state->chargeWalk(count);
    Workload &w = state->workload();
    DrawData &data = w.drawData;
    const uint32_t gm = geometryMode();

    // Transform groups and the world transform.
    if (modelViewGroupChanged) {
        // Written before the world transform, because appendWorldTransform stores this index.
        modelViewGroupIndex = uint32_t(data.transformGroups.size());
        data.transformGroups.push_back(modelViewGroupStack[modelViewGroupStackSize - 1]);
        modelViewGroupChanged = 0;
    }
    const int32_t projTop = projectionStackSize - 1;
    // A changed matrix wins over an inserted one, as computeModelViewProj replaces the combined
    // matrix and clears both flags. With neither set, the last world matrix is written again only
    // if its record is stale.
    if (modelViewProjChanged) {
        computeModelViewProj();
        appendWorldTransform(modelViewStack[modelViewStackSize - 1]);
    } else if (modelViewProjInserted) {
        modelViewProjInserted = 0;
        if (!invViewProjValid) {
            invViewProjStack[projTop] = inverse(viewProjStack[projTop]);
            invViewProjValid = 1;
        }
        // Multiplying by the inverse takes view and projection out of the combined matrix, so that
        // world times view-projection gives the inserted matrix again. The inverse is kept until
        // the projection changes.
        appendWorldTransform(mul(modelViewProj, invViewProjStack[projTop]));
    } else if (worldTransformStale) {
        appendWorldTransform(worldTransform);
    }
    worldTransformStale = 0;

    // Projection.
    if (curProjectionIndex < 0 || projectionChanged || viewportChanged) {
        // The flush comes first so that triangles drawn so far stay with the projection they were
        // drawn under.
        state->flush();
        addCurrentProjection(getCurrentProjectionType());
    }

    // Lighting.
    if ((gm & GeometryLighting) != 0) {
        if (lightsChanged) {
            const bool pointLights = (gm & GeometryPointLighting) != 0 && gbi != nullptr && gbi->pointLighting != 0;
            const uint32_t used = usedLightCount();
            // The slot after the counted lights is written too, so the record count is used + 1:
            // two lights give three records.
            lightRecordIndex = int32_t(data.rspLights.size());
            lightRecordCount = int32_t(used + 1);
            for (uint32_t i = 0; i <= used; i++) {
                const std::array<uint32_t, 4> &l = lights[i];
                interop::RSPLight record = {};
                const uint8_t kc = recordByte(l, 3);
                // A nonzero byte 3 marks a point light, whose position is three 16-bit values.
                // Otherwise bytes 8 to 10 are a signed direction, and the attenuation fields stay
                // 0.
                if (pointLights && kc != 0) {
                    record.posDir = {float(recordHalf(l, 8)), float(recordHalf(l, 10)), float(recordHalf(l, 12))};
                    record.kc = float(kc);
                    record.kl = float(recordByte(l, 7));
                    record.kq = float(recordByte(l, 14));
                } else {
                    record.posDir = {float(int8_t(recordByte(l, 8))), float(int8_t(recordByte(l, 9))), float(int8_t(recordByte(l, 10)))};
                }
                record.col = {recordByte(l, 0) / 255.0f, recordByte(l, 1) / 255.0f, recordByte(l, 2) / 255.0f};
                record.colc = {recordByte(l, 4) / 255.0f, recordByte(l, 5) / 255.0f, recordByte(l, 6) / 255.0f};
                data.rspLights.push_back(record);
            }
            state->updateDrawStatusAttribute(DrawAttribute::Lights);
            lightsChanged = 0;
        }
        // With unchanged lights, later loads share the range written earlier.
        curLightIndex = uint16_t(lightRecordIndex);
        curLightCount = uint8_t(lightRecordCount);
    } else {
        curLightIndex = 0;
        curLightCount = 0;
    }

    // Fog.
    if ((gm & GeometryFog) != 0) {
        if (fogChanged) {
            fogRecordIndex = int32_t(data.rspFogs.size());
            data.rspFogs.push_back({fogMul, fogOffset});
            fogChanged = 0;
        }
        // Stored plus one, so that 0 can mean no fog: record 0 is index 1.
        curFogIndex = uint16_t(fogRecordIndex + 1);
    } else {
        curFogIndex = 0;
    }

    // Texture coordinate generation.
    const bool textureGen = (gm & (GeometryLighting | GeometryTextureGen)) == (GeometryLighting | GeometryTextureGen);
    if (textureGen) {
        if (lookAtChanged) {
            lookAtRecordIndex = int32_t(data.rspLookAts.size());
            data.rspLookAts.push_back({{lookAtX.x, lookAtX.y, lookAtX.z}, {lookAtY.x, lookAtY.y, lookAtY.z}});
            lookAtChanged = 0;
        }
        // 0 means no generated coordinates. Otherwise bit 0 is set, bit 1 says linear and the rest
        // is the record: record 3 with linear gives 3 * 4 + 1 + 2 = 15.
        curLookAtIndex = uint16_t(lookAtRecordIndex * 4 + 1 + ((gm & GeometryTextureGenLinear) != 0 ? 2 : 0));
    } else {
        curLookAtIndex = 0;
    }

    // Every per-vertex array grows once per load; vertex g of the load is base + (i - first).
    const size_t base = data.worldIndices.size();
    const size_t total = base + count;
    data.positions.resize(total * 3);
    data.colorNormals.resize(total * 4);
    data.texcoords.resize(total * 2);
    // resize fills only the added elements, so earlier vertices keep their indices and the new
    // ones take the current ones.
    data.viewProjIndices.resize(total, curViewProjIndex);
    data.worldIndices.resize(total, curWorldIndex);
    data.fogIndices.resize(total, curFogIndex);
    data.lightIndices.resize(total, curLightIndex);
    data.lightCounts.resize(total, curLightCount);
    data.lookAtIndices.resize(total, curLookAtIndex);
    data.transformedPositions.resize(total);
    data.screenPositions.resize(total);
    if (appendVelocity) {
        data.positionDeltas.resize(total * 3, 0);
    }
    const Viewport &v = viewport();
    for (uint32_t k = 0; k < count; k++) {
        const uint32_t i = first + k;
        const size_t g = base + k;
        const std::array<uint32_t, 4> &slot = vertices[i];
        const int16_t x = recordHalf(slot, 0), y = recordHalf(slot, 2), z = recordHalf(slot, 4);
        int16_t *position = &data.positions[g * 3];
        position[0] = x;
        position[1] = y;
        position[2] = z;
        uint8_t *color = &data.colorNormals[g * 4];
        color[0] = recordByte(slot, 12);
        color[1] = recordByte(slot, 13);
        color[2] = recordByte(slot, 14);
        color[3] = recordByte(slot, 15);
        // The slot now names the new vertex, while faces already drawn keep the old global index.
        // With the used bit cleared, modifyVertex may edit this vertex in place.
        vertexIndices[i] = uint32_t(g);
        usedVertexBits.reset(i);

        const float4 clip = mul(float4(float(x), float(y), float(z), 1.0f), modelViewProj);
        data.transformedPositions[g] = clip;
        // y is negated because it points up in clip space and down on the screen. With clip.x 0.5,
        // w 1 and both scale and translation 160, x becomes 240. A w of 0 gives values that are
        // not finite, so drawIndexedTri tests w before using them.
        data.screenPositions[g] = {clip.x / clip.w * v.scale.x + v.translate.x, -clip.y / clip.w * v.scale.y + v.translate.y,
                                   clip.z / clip.w * v.scale.z + v.translate.z, 0.0f};

        float *tc = &data.texcoords[g * 2];
        if (textureGen) {
            // Generated coordinates do not use the slot's s and t, so the pair carries the texture
            // scale instead.
            tc[0] = float(textureScaleS);
            tc[1] = float(textureScaleT);
        } else {
            // s has 5 fraction bits and the scale 16, so the product has 21, and 2^21 is 2097152:
            // s 1024 with scale 0x8000 gives 16 texels. The largest product, 32768 * 65535, still
            // fits an int32.
            const int32_t s = int32_t(recordHalf(slot, 8)) * int32_t(textureScaleS);
            const int32_t t = int32_t(recordHalf(slot, 10)) * int32_t(textureScaleT);
            tc[0] = float(double(s) / 2097152.0);
            tc[1] = float(double(t) / 2097152.0);
        }
    }
}

// Lights, fog and look-at.

void RSP::setLight(uint32_t index, uint32_t address) {
    if (index >= LightSlots) {
        return;
    }
    std::memcpy(lights[index].data(), guest(fromSegmentedMasked(address)), 16);
    lightsChanged = 1;
}

void RSP::setLightColor(uint32_t index, uint32_t color) {
    if (index >= LightSlots) {
        return;
    }
    // The first two words hold the light's two colours. Their low bytes are replaced as well, and
    // for point lights these are kc and kl.
    lights[index][0] = color;
    lights[index][1] = color;
    lightsChanged = 1;
}

void RSP::setLightCount(uint32_t count) {
    lightCount = count;
    lightsChanged = 1;
}

void RSP::setLookAt(uint32_t index, uint32_t address) {
    std::array<uint32_t, 4> record;
    std::memcpy(record.data(), guest(fromSegmentedMasked(address)), sizeof(record));
    float3 direction = {float(int8_t(recordByte(record, 8))), float(int8_t(recordByte(record, 9))), float(int8_t(recordByte(record, 10)))};
    // A zero vector stays zero, as normalizing it would divide by 0.
    if (direction.x != 0.0f || direction.y != 0.0f || direction.z != 0.0f) {
        direction = normalize(direction);
    }
    (index == 1 ? lookAtY : lookAtX) = direction;
    lookAtChanged = 1;
}

// Takes the vectors as they are; unlike setLookAt it does not normalize them.
void RSP::setLookAtVectors(const float3 &x, const float3 &y) {
    lookAtX = x;
    lookAtY = y;
    lookAtChanged = 1;
}

void RSP::setFog(int16_t mul, int16_t offset) {
    fogMul = float(mul);
    fogOffset = float(offset);
    fogChanged = 1;
}

void RSP::modifyVertex(uint32_t index, uint32_t where, uint32_t value) {
    if (index >= VertexSlots) {
        return;
    }
    DrawData &data = state->workload().drawData;
    uint32_t g = vertexIndices[index];
    // Rejects a slot with no vertex in this workload, such as one that invalidateRecords set to
    // NoVertex.
    if (g >= data.worldIndices.size()) {
        return;
    }
    // A vertex that a triangle already uses must not change under it. A copy is appended, the slot
    // moves to it, and triangles drawn later see the edit. The copy starts unused, so further
    // edits go in place.
    if (usedVertexBits.test(index)) {
        const uint32_t copy = uint32_t(data.worldIndices.size());
        auto duplicate = [g](auto &array, size_t width) {
            for (size_t k = 0; k < width; k++) {
                array.push_back(array[size_t(g) * width + k]);
            }
        };
        // Every per-vertex array that processVertices grows has to be listed here; one left out
        // would fall out of step with the rest.
        duplicate(data.positions, 3);
        duplicate(data.positionDeltas, 3);
        duplicate(data.colorNormals, 4);
        duplicate(data.texcoords, 2);
        duplicate(data.viewProjIndices, 1);
        duplicate(data.worldIndices, 1);
        duplicate(data.fogIndices, 1);
        duplicate(data.lightIndices, 1);
        duplicate(data.lightCounts, 1);
        duplicate(data.lookAtIndices, 1);
        duplicate(data.transformedPositions, 1);
        duplicate(data.screenPositions, 1);
        g = copy;
        vertexIndices[index] = g;
        usedVertexBits.reset(index);
    }
    switch (where) {
    case 0x10:
        data.colorNormals[size_t(g) * 4 + 0] = uint8_t(value >> 24);
        data.colorNormals[size_t(g) * 4 + 1] = uint8_t(value >> 16);
        data.colorNormals[size_t(g) * 4 + 2] = uint8_t(value >> 8);
        data.colorNormals[size_t(g) * 4 + 3] = uint8_t(value);
        // The value replaces the finished colour, so fog and lighting are turned off for this
        // vertex.
        data.fogIndices[g] = 0;
        data.lightIndices[g] = 0;
        data.lightCounts[g] = 0;
        break;
    case 0x14:
        // s and t come with 5 fraction bits and already final: 0x0400 is 1024 / 32 = 32 texels,
        // with no texture scale applied. Clearing the look-at index stops generated coordinates
        // from replacing them.
        data.texcoords[size_t(g) * 2 + 0] = float(int16_t(value >> 16)) / 32.0f;
        data.texcoords[size_t(g) * 2 + 1] = float(int16_t(value)) / 32.0f;
        data.lookAtIndices[g] = 0;
        break;
    case 0x18:
        // Edits are stored as pairs of key and raw value. The key's low bit tells x and y from z:
        // for vertex 5 they are 10 and 11. The screen position is changed as well, as
        // drawIndexedTri takes its bounds from it.
        data.modifyPositions.insert(data.modifyPositions.end(), {2 * g, value});
        data.screenPositions[g].x = float(int16_t(value >> 16)) / 4.0f;
        data.screenPositions[g].y = float(int16_t(value)) / 4.0f;
        break;
    case 0x1C:
        data.modifyPositions.insert(data.modifyPositions.end(), {2 * g + 1, value});
        data.screenPositions[g].z = float(value) / 65536.0f;
        break;
    default:
        break;
    }
}

bool RSP::branchForced() const {
    return forceBranch != 0 || (state->ext.enhancementConfig != nullptr && state->ext.enhancementConfig->f3dexForceBranch);
}

DisplayList *RSP::branchCursor(uint32_t address) const {
    // Points one command before the target, so that the step to the next command lands on it. The
    // extra mask aligns extended addresses, which keep their low bits until here.
    return reinterpret_cast<DisplayList *>(state->rdram + (fromSegmentedMasked(address) & ~7u)) - 1;
}

void RSP::branchZ(uint32_t address, uint32_t index, uint32_t z, DisplayList **dl) {
    if (index >= VertexSlots) {
        return;
    }
    // A forced branch is taken without looking at the vertex, so it works for an empty slot too.
    if (branchForced()) {
        *dl = branchCursor(address);
        return;
    }
    const DrawData &data = state->workload().drawData;
    const uint32_t g = vertexIndices[index];
    // The factor 1024 undoes the division of the viewport's z, and z comes in as 16.16. A slot
    // without a vertex in this workload does not branch.
    if (g < data.screenPositions.size() && data.screenPositions[g].z * 1024.0f < float(double(z) / 65536.0)) {
        *dl = branchCursor(address);
    }
}

void RSP::branchW(uint32_t address, uint32_t index, uint32_t w, DisplayList **dl) {
    if (index >= VertexSlots) {
        return;
    }
    if (branchForced()) {
        *dl = branchCursor(address);
        return;
    }
    const DrawData &data = state->workload().drawData;
    const uint32_t g = vertexIndices[index];
    // Compares the clip w from the load with w as a whole number, without fraction bits.
    if (g < data.transformedPositions.size() && data.transformedPositions[g].w < float(w)) {
        *dl = branchCursor(address);
    }
}

// Triangles.

void RSP::drawIndexedTri(uint32_t a, uint32_t b, uint32_t c, bool rawGlobalIndices) {
    const uint32_t gm = geometryMode();
    // With both cull bits set nothing can be visible, so the triangle leaves before it touches any
    // state.
    if ((gm & cullBothMask) == cullBothMask) {
        return;
    }
    // Culling front faces is handled by reversing the winding: (0, 1, 2) becomes (2, 1, 0), and
    // the facing test further down only has to reject one sign.
    if ((gm & cullBothMask) == cullFrontMask) {
        std::swap(a, c);
    }
    uint32_t g[3] = {a, b, c};
    if (!rawGlobalIndices) {
        if (a >= VertexSlots || b >= VertexSlots || c >= VertexSlots) {
            return;
        }
        g[0] = vertexIndices[a];
        g[1] = vertexIndices[b];
        g[2] = vertexIndices[c];
    }
    // Slots not loaded in this workload name no vertex of it.
    const size_t vertexCount = state->workload().drawData.worldIndices.size();
    if (g[0] >= vertexCount || g[1] >= vertexCount || g[2] >= vertexCount) {
        return;
    }

    if (!state->rdp->checkFramebufferPair()) {
        return;
    }
    // Fetched after checkFramebufferPair, which may have moved the workload on to another pair.
    Workload &w = state->workload();
    FramebufferPair &pair = w.fbPairs[w.currentFramebufferPairIndex()];
    const Projection::Type type = getCurrentProjectionType();
    if (!pair.inProjection(curViewProjIndex, type)) {
        state->flush();
        addCurrentProjection(type);
    }
    DrawCall &call = state->drawCall;
    // Setters of the texture state only store it, so it is compared here. The attribute is marked
    // only on a real difference, which keeps equal triangles in one draw call.
    if (call.textureOn != textureOn || call.textureTile != textureTile || call.textureLevels != textureLevels) {
        call.textureOn = textureOn;
        call.textureTile = textureTile;
        call.textureLevels = textureLevels;
        state->updateDrawStatusAttribute(DrawAttribute::Texture);
    }
    // Must run after the changes above and before the face is appended, so that a triangle with
    // new state counts into a new call.
    if (state->checkDrawState()) {
        state->loadDrawState();
    }
    if (!rawGlobalIndices) {
        // The bits belong to slots, so raw global indices must not set them.
        usedVertexBits.set(a);
        usedVertexBits.set(b);
        usedVertexBits.set(c);
    }

    DrawData &data = w.drawData;
    for (uint32_t k = 0; k < 3; k++) {
        state->rdp->updateCallTexcoords(data.texcoords[size_t(g[k]) * 2], data.texcoords[size_t(g[k]) * 2 + 1]);
        data.faceIndices.push_back(g[k]);
        const uint16_t world = data.worldIndices[g[k]];
        // The call keeps the span of world matrices its vertices use.
        call.minWorldMatrix = std::min(call.minWorldMatrix, world);
        call.maxWorldMatrix = std::max(call.maxWorldMatrix, world);
    }

    const float4 &p0 = data.screenPositions[g[0]];
    const float4 &p1 = data.screenPositions[g[1]];
    const float4 &p2 = data.screenPositions[g[2]];
    // A vertex on or behind the eye plane (clip w not above 0) has no place on the screen: its
    // projection lands on the far side of the picture, or nowhere, while the device draws the
    // part of the triangle in front of the eye, which can reach any edge. Such a triangle may
    // cover the whole scissor, whichever way its projected corners turn.
    const bool projected = data.transformedPositions[g[0]].w > 0.0f && data.transformedPositions[g[1]].w > 0.0f &&
                           data.transformedPositions[g[2]].w > 0.0f;
    bool facing = true;
    if (projected && (gm & cullBothMask) != 0) {
        // Twice the signed area: corners (0, 0), (0, 10), (10, 0) give 10 * 10 - 0 = 100 and face
        // the viewer, while the reverse order gives -100. The negated test keeps triangles whose
        // area is NaN.
        const float area = (p2.x - p0.x) * (p1.y - p0.y) - (p1.x - p0.x) * (p2.y - p0.y);
        facing = !(area < 0.0f);
    }
    const FixedRect &scissorRect = state->rdp->scissor();
    if (facing && !scissorRect.isNull()) {
        // The draw rectangle takes the whole scissor, whatever the triangle's size; the colour and
        // depth rectangles below take only the part it can reach.
        pair.drawRect.merge(scissorRect);
        FixedRect bounds;
        if (!projected) {
            bounds = FixedRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
        } else {
            for (const float4 *p : {&p0, &p1, &p2}) {
                // Bounds are in quarter pixels: the left edge is cut to a quarter and the right
                // one goes up to a full pixel, so x 10.3 gives 41 and 44. saturate is needed
                // because a small w can project a corner far out of the int32 range.
                bounds.ulx = std::min(bounds.ulx, saturate(std::trunc(p->x * 4.0f)));
                bounds.uly = std::min(bounds.uly, saturate(std::trunc(p->y * 4.0f)));
                bounds.lrx = std::max(bounds.lrx, saturate(std::ceil(p->x) * 4.0f));
                bounds.lry = std::max(bounds.lry, saturate(std::ceil(p->y) * 4.0f));
            }
        }
        const FixedRect inter = scissorRect.intersection(bounds);
        if (!inter.isNull()) {
            pair.colorRect.merge(inter);
            // The depth rectangle grows only when the mode writes depth, which this bit turns on.
            if ((otherMode().low & 0x20) != 0) {
                pair.depthRect.merge(inter);
            }
        }
    }
    // Counted even if culled or outside the scissor, since its three indices are already in
    // faceIndices and both must agree.
    call.triangleCount++;
}

// Render modes.

void RSP::setGeometryMode(uint32_t bits) {
    geometryModeStack[geometryModeStackSize - 1] |= bits;
    state->updateDrawStatusAttribute(DrawAttribute::GeometryMode);
}

void RSP::clearGeometryMode(uint32_t bits) {
    geometryModeStack[geometryModeStackSize - 1] &= ~bits;
    state->updateDrawStatusAttribute(DrawAttribute::GeometryMode);
}

void RSP::modifyGeometryMode(uint32_t keepMask, uint32_t setBits) {
    uint32_t &top = geometryModeStack[geometryModeStackSize - 1];
    // keepMask names the bits that stay, not those to clear: 0x5 with a keepMask of 0x4 and
    // setBits 0x2 becomes 0x6.
    top = (top & keepMask) | setBits;
    state->updateDrawStatusAttribute(DrawAttribute::GeometryMode);
}

// The copy on top equals the mode in force, so no attribute is marked; only the pop can change it.
void RSP::pushGeometryMode() { pushTop(geometryModeStack, geometryModeStackSize, ModeStackLimit); }

void RSP::popGeometryMode() {
    if (geometryModeStackSize >= 2) {
        geometryModeStackSize--;
        state->updateDrawStatusAttribute(DrawAttribute::GeometryMode);
    }
}

void RSP::setOtherMode(uint32_t high, uint32_t low) {
    // The struct holds low before high, the reverse of the parameter order.
    otherModeStack[otherModeStackSize - 1] = {low, high};
    state->rdp->setOtherMode(high, low);
}

void RSP::setOtherModeL(uint32_t size, uint32_t shift, uint32_t data) {
    OtherModeWords &top = otherModeStack[otherModeStackSize - 1];
    // Clears the field and sets data, which must already stand at its place in the word. The RDP
    // is always handed both words, so the half not changed has to come from the stack.
    top.low = (top.low & ~otherModeMask(size, shift)) | data;
    state->rdp->setOtherMode(top.high, top.low);
}

void RSP::setOtherModeH(uint32_t size, uint32_t shift, uint32_t data) {
    OtherModeWords &top = otherModeStack[otherModeStackSize - 1];
    top.high = (top.high & ~otherModeMask(size, shift)) | data;
    state->rdp->setOtherMode(top.high, top.low);
}

void RSP::pushOtherMode() { pushTop(otherModeStack, otherModeStackSize, ModeStackLimit); }

void RSP::popOtherMode() {
    if (otherModeStackSize >= 2) {
        otherModeStackSize--;
        // The RDP holds its own copy of the mode, so the uncovered words have to be sent again.
        state->rdp->setOtherMode(otherMode().high, otherMode().low);
    }
}

void RSP::setTexture(uint8_t tile, uint8_t levels, uint8_t on, uint16_t scaleS, uint16_t scaleT) {
    textureTile = tile;
    // The command counts levels from 0, so 0 is stored as 1. Tile, levels and on take effect with
    // the next triangle, the two scales with the next vertex load.
    textureLevels = uint8_t(levels + 1);
    textureOn = on;
    textureScaleS = scaleS;
    textureScaleT = scaleT;
}

void RSP::setObjRenderMode(uint32_t mode) {
    objRenderMode = mode;
    state->updateDrawStatusAttribute(DrawAttribute::ObjRenderMode);
}

void RSP::setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    state->rdp->setColorImage(fmt, siz, width, fromSegmented(address));
}

void RSP::setDepthImage(uint32_t address) { state->rdp->setDepthImage(fromSegmented(address)); }

void RSP::setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    state->rdp->setTextureImage(fmt, siz, width, fromSegmented(address));
}

void RSP::vertexTestZ(uint32_t slot) {
    if (slot >= VertexSlots) {
        return;
    }
    // The state is raised only around one triangle made of the same vertex three times. Marking
    // the attribute on both sides keeps this triangle apart from the draws before and after it.
    vertexTestZState = 1;
    // The global index is kept rather than the slot, so endVertexTestZ still means the same vertex
    // if the slot is loaded again in between.
    vertexTestZIndex = vertexIndices[slot];
    state->updateDrawStatusAttribute(DrawAttribute::Extended);
    drawIndexedTri(slot, slot, slot, false);
    vertexTestZState = 0;
    state->updateDrawStatusAttribute(DrawAttribute::Extended);
}

void RSP::endVertexTestZ() {
    // Closes the test with a second one-vertex triangle under state 2, drawn by global index and
    // so without going through the slots.
    vertexTestZState = 2;
    state->updateDrawStatusAttribute(DrawAttribute::Extended);
    drawIndexedTri(vertexTestZIndex, vertexTestZIndex, vertexTestZIndex, true);
    vertexTestZState = 0;
    state->updateDrawStatusAttribute(DrawAttribute::Extended);
}

} // namespace Gleam
