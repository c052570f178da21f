/*
 * Decodes the extended display list commands and passes their operands to the state, rsp and rdp
 * objects. A no-op carrying the magic number reaches noOpHook, which can enable these commands;
 * extendedOp then picks a handler from Map by the id in the low 24 bits of w0. Commands of several
 * parts first check that all of them lie in guest memory, then move the cursor along and leave it
 * on their last part. Map has to be filled by initialize before the first dispatch.
 */
#include "gleam_gbi_extended.hpp"

#include <cstring>

#include "gleam_state.hpp"

namespace Gleam {

namespace {

// Keeps the low 16 bits and reads them as signed: 0xFFF0 becomes -16. Callers shift the upper half
// down first.
int16_t signed16(uint32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// Moves the cursor onto the next of a command's parts; false (and the list ends) when the
// command does not fit in guest memory.
bool fits(State *state, DisplayList **dl, uint32_t commands) {
    // The count includes the command under the cursor, so a handler that reads two more asks for
    // 3. It must run before the cursor moves; after a false result the cursor is null and the
    // handler has to return without touching it.
    if (!state->commandsInRDRAM(*dl, commands)) {
        *dl = nullptr;
        return false;
    }
    return true;
}

// Origins from a command's w1 (left in bits 0-11, right in 12-23), offsets from the command that
// follows it.
ExtendedAlignment alignmentWithOffsets(uint32_t originWord, const DisplayList *offsets) {
    // An originWord of 0x400200 gives left origin 0x200 and right origin 0x400. An offsets w0 of
    // 0xFFF80010 gives left offset -8 and top offset 16. The bounds aren't set here;
    // setScissorAlignV1 adds them.
    ExtendedAlignment align;
    align.leftOrigin = uint16_t(originWord & 0xFFF);
    align.rightOrigin = uint16_t((originWord >> 12) & 0xFFF);
    align.leftOffset = signed16(offsets->w0 >> 16);
    align.topOffset = signed16(offsets->w0);
    align.rightOffset = signed16(offsets->w1 >> 16);
    align.bottomOffset = signed16(offsets->w1);
    return align;
}

} // namespace

// Holds null pointers until initialize has run, and extendedOp calls an entry without testing it.
std::array<GBIFunction, GBI_EXTENDED::CommandCount> GBI_EXTENDED::Map = {};

void GBI_EXTENDED::initialize() {
    // The position in this list is the command id, so texrectV1 is 2 and fillrectV1 is 3.
    // Inserting, removing or swapping entries renumbers the commands that display lists already
    // use; a new one belongs at the end, with CommandCount raised to match.
    Map = {
        &noOp,
        &print,
        &texrectV1,
        &fillrectV1,
        &setViewportV1,
        &setScissorV1,
        &setRectAlignV1,
        &setViewportAlignV1,
        &setScissorAlignV1,
        &setRefreshRateV1,
        &vertexZTestV1,
        &endVertexZTestV1,
        &matrixGroupV1,
        &popMatrixGroupV1,
        &forceUpscale2DV1,
        &forceTrueBilerpV1,
        &forceScaleLODV1,
        &forceBranchV1,
        &setRenderToRAMV1,
        &editGroupByAddressV1,
        &vertexV1,
        &pushViewportV1,
        &popViewportV1,
        &pushScissorV1,
        &popScissorV1,
        &pushOtherModeV1,
        &popOtherModeV1,
        &pushCombineV1,
        &popCombineV1,
        &pushProjectionMatrixV1,
        &popProjectionMatrixV1,
        &pushEnvColorV1,
        &popEnvColorV1,
        &pushBlendColorV1,
        &popBlendColorV1,
        &pushFogColorV1,
        &popFogColorV1,
        &pushFillColorV1,
        &popFillColorV1,
        &pushPrimColorV1,
        &popPrimColorV1,
        &pushGeometryModeV1,
        &popGeometryModeV1,
        &setDitherNoiseStrengthV1,
        &setRDRAMExtendedV1,
    };
}

void GBI_EXTENDED::noOpHook(State *state, DisplayList **dl) {
    const DisplayList *c = *dl;
    // An ordinary no-op lacks the magic number and passes through without effect.
    if (c->p0(0, 24) != Magic) {
        return;
    }
    // The top four bits of w1 select the action and the other 28 are its argument: 0x10000064 is
    // action 1 with argument 0x64.
    const uint32_t sub = c->w1 >> 28;
    const uint32_t arg = c->w1 & 0x0FFFFFFF;
    switch (sub) {
    case 0: {
        // Stores the word 1 at the guest address in the argument, a mark by which the guest can
        // tell that the hook ran.
        const uint32_t one = 1;
        std::memcpy(state->rdram + state->rsp->fromSegmentedMasked(arg), &one, sizeof(one));
        break;
    }
    case 1:
        state->enableExtendedGBI(uint8_t(arg & 0xFF));
        break;
    case 2:
        state->disableExtendedGBI();
        break;
    case 3:
        // The return address is taken from the current cursor, so it must be pushed before the
        // cursor is replaced. Action 4 makes the same jump without a way back.
        state->pushReturnAddress(*dl);
        *dl = state->rsp->branchCursor(arg);
        break;
    case 4:
        *dl = state->rsp->branchCursor(arg);
        break;
    default:
        break;
    }
}

void GBI_EXTENDED::extendedOp(State *state, DisplayList **dl) {
    const uint32_t id = (*dl)->p0(0, 24);
    // Ids outside the table are ignored and the cursor stays where it is.
    if (id < CommandCount) {
        Map[id](state, dl);
    }
}

void GBI_EXTENDED::noOp(State *, DisplayList **) {}

void GBI_EXTENDED::print(State *, DisplayList **) {}

void GBI_EXTENDED::texrectV1(State *state, DisplayList **dl) {
    if (!fits(state, dl, 3)) {
        return;
    }
    // The tile and the origins come from the first part, so w1 is read before the cursor moves.
    // Tile is in bits 0-2, the left origin in 3-14 and the right origin in 15-26.
    const uint32_t w1 = (*dl)->w1;
    ExtendedAlignment align;
    const uint8_t tile = uint8_t(w1 & 7);
    align.leftOrigin = uint16_t((w1 >> 3) & 0xFFF);
    align.rightOrigin = uint16_t((w1 >> 15) & 0xFFF);
    const bool flip = ((w1 >> 7) & 1) != 0;
    *dl += 1;
    const DisplayList *rect = *dl;
    *dl += 1;
    const DisplayList *coords = *dl;
    // Each word packs two signed values, upper half first: a rect w0 of 0xFFF00020 stands for -16
    // and 32. A rectangle can therefore start left of or above zero.
    state->rdp->drawTexRect(signed16(rect->w0 >> 16), signed16(rect->w0), signed16(rect->w1 >> 16), signed16(rect->w1), tile, signed16(coords->w0 >> 16),
                            signed16(coords->w0), signed16(coords->w1 >> 16), signed16(coords->w1), flip, align);
}

void GBI_EXTENDED::fillrectV1(State *state, DisplayList **dl) {
    if (!fits(state, dl, 2)) {
        return;
    }
    ExtendedAlignment align;
    align.leftOrigin = uint16_t((*dl)->p1(0, 12));
    align.rightOrigin = uint16_t((*dl)->p1(12, 12));
    *dl += 1;
    const DisplayList *rect = *dl;
    // The corners are signed as in texrectV1. Only the origins of align are set here, since the
    // command carries no offsets.
    state->rdp->fillRect(signed16(rect->w0 >> 16), signed16(rect->w0), signed16(rect->w1 >> 16), signed16(rect->w1), align);
}

void GBI_EXTENDED::setViewportV1(State *state, DisplayList **dl) {
    if (!fits(state, dl, 2)) {
        return;
    }
    const uint16_t origin = uint16_t((*dl)->p1(0, 12));
    *dl += 1;
    // The second part supplies only its w1, the viewport's address. The offsets are passed as
    // zero; setViewportAlignV1 is the command that carries them.
    state->rsp->setViewport((*dl)->w1, origin, 0, 0);
}

void GBI_EXTENDED::setScissorV1(State *state, DisplayList **dl) {
    if (!fits(state, dl, 2)) {
        return;
    }
    // The mode takes bits 0-1, which puts the origins at 2-13 and 14-25, not at 0 and 12 as in
    // fillrectV1.
    const uint32_t w1 = (*dl)->w1;
    ExtendedAlignment align;
    const uint8_t mode = uint8_t(w1 & 3);
    align.leftOrigin = uint16_t((w1 >> 2) & 0xFFF);
    align.rightOrigin = uint16_t((w1 >> 14) & 0xFFF);
    *dl += 1;
    const DisplayList *rect = *dl;
    // Unlike rectangle corners, scissor edges are unsigned: 0xFFF0 is 65520 here, not -16.
    state->rdp->setScissor(mode, int32_t(rect->w0 >> 16), int32_t(rect->w0 & 0xFFFF), int32_t(rect->w1 >> 16), int32_t(rect->w1 & 0xFFFF), align);
}

void GBI_EXTENDED::setRectAlignV1(State *state, DisplayList **dl) {
    if (!fits(state, dl, 2)) {
        return;
    }
    // Saved first, because after the step the cursor points at the offsets and no longer at the
    // origins.
    const uint32_t origins = (*dl)->w1;
    *dl += 1;
    state->rdp->setRectAlign(alignmentWithOffsets(origins, *dl));
}

void GBI_EXTENDED::setViewportAlignV1(State *state, DisplayList **dl) {
    if (!fits(state, dl, 2)) {
        return;
    }
    const uint16_t origin = uint16_t((*dl)->p1(0, 12));
    *dl += 1;
    state->rsp->setViewportAlign(origin, signed16((*dl)->w0 >> 16), signed16((*dl)->w0));
}

void GBI_EXTENDED::setScissorAlignV1(State *state, DisplayList **dl) {
    if (!fits(state, dl, 3)) {
        return;
    }
    const uint32_t origins = (*dl)->w1;
    *dl += 1;
    ExtendedAlignment align = alignmentWithOffsets(origins, *dl);
    *dl += 1;
    const DisplayList *bounds = *dl;
    // The bounds from the third part are unsigned 16-bit values, while the offsets from the second
    // are signed.
    align.leftBound = int32_t(bounds->w0 >> 16);
    align.topBound = int32_t(bounds->w0 & 0xFFFF);
    align.rightBound = int32_t(bounds->w1 >> 16);
    align.bottomBound = int32_t(bounds->w1 & 0xFFFF);
    state->rdp->setScissorAlign(align);
}

void GBI_EXTENDED::setRefreshRateV1(State *state, DisplayList **dl) { state->setRefreshRate(uint16_t((*dl)->w1)); }

void GBI_EXTENDED::vertexZTestV1(State *state, DisplayList **dl) { state->rsp->vertexTestZ((*dl)->p1(0, 8)); }

void GBI_EXTENDED::endVertexZTestV1(State *state, DisplayList **) { state->rsp->endVertexTestZ(); }

// Shared body of matrixGroupV1 and editGroupByAddressV1. The id is the whole w1 of the first part;
// the second part's w0 holds three flags in bits 0-2, eight two-bit settings from bit 3 to bit 18,
// and a last single bit at 19.
void GBI_EXTENDED::matrixGroupCommand(State *state, DisplayList **dl, bool idIsAddress, bool editGroup) {
    if (!fits(state, dl, 2)) {
        return;
    }
    const uint32_t id = (*dl)->w1;
    *dl += 1;
    const DisplayList *c = *dl;
    auto setting = [c](uint32_t at) { return uint8_t(c->p0(at, 2)); };
    state->rsp->matrixId(id, c->p0(0, 1) != 0, c->p0(1, 1) != 0, c->p0(2, 1) != 0, setting(3), setting(5), setting(7), setting(9), setting(11), setting(13),
                         setting(15), setting(17), uint8_t(c->p0(19, 1)), idIsAddress, editGroup);
}

void GBI_EXTENDED::matrixGroupV1(State *state, DisplayList **dl) { matrixGroupCommand(state, dl, false, false); }

// Here w1 is an address instead of a plain id, and the group is marked as an edit.
void GBI_EXTENDED::editGroupByAddressV1(State *state, DisplayList **dl) { matrixGroupCommand(state, dl, true, true); }

void GBI_EXTENDED::popMatrixGroupV1(State *state, DisplayList **dl) { state->rsp->popMatrixId((*dl)->p1(0, 8), (*dl)->p0(8, 1) != 0); }

void GBI_EXTENDED::forceUpscale2DV1(State *state, DisplayList **dl) { state->rdp->forceUpscale2D((*dl)->p1(0, 1) != 0); }

// Two bits wide, unlike the on/off switches beside it, so values 0 to 3 are passed on.
void GBI_EXTENDED::forceTrueBilerpV1(State *state, DisplayList **dl) { state->rdp->forceTrueBilerp(uint8_t((*dl)->p1(0, 2))); }

void GBI_EXTENDED::forceScaleLODV1(State *state, DisplayList **dl) { state->rdp->forceScaleLOD((*dl)->p1(0, 1) != 0); }

void GBI_EXTENDED::forceBranchV1(State *state, DisplayList **dl) { state->rsp->setForceBranch((*dl)->p1(0, 1) != 0); }

void GBI_EXTENDED::setRenderToRAMV1(State *state, DisplayList **dl) { state->setRenderToRAM(uint8_t((*dl)->p1(0, 1))); }

void GBI_EXTENDED::vertexV1(State *state, DisplayList **dl) {
    if (!fits(state, dl, 2)) {
        return;
    }
    // The second command is a vertex command of the second-generation encoding: count in bits
    // 12-19 of w0, the slot after the last in bits 1-7, the address in w1.
    *dl += 1;
    const uint32_t count = (*dl)->p0(12, 8);
    const uint32_t end = (*dl)->p0(1, 7);
    // The encoding gives the end slot, so the first is found by subtraction: a w0 with 0x4014 in
    // its low bits has count 4 and end 10, hence first slot 6. The mask keeps the result to eight
    // bits when count exceeds end.
    state->rsp->setVertexEXV1((*dl)->w1, uint8_t(count), (end - count) & 0xFF);
}

// The push and pop commands have no operands and leave the cursor alone. Viewport, other mode,
// projection matrix and geometry mode are saved by the rsp; scissor, combine and the colors by the
// rdp.
void GBI_EXTENDED::pushViewportV1(State *state, DisplayList **) { state->rsp->pushViewport(); }
void GBI_EXTENDED::popViewportV1(State *state, DisplayList **) { state->rsp->popViewport(); }
void GBI_EXTENDED::pushScissorV1(State *state, DisplayList **) { state->rdp->pushScissor(); }
void GBI_EXTENDED::popScissorV1(State *state, DisplayList **) { state->rdp->popScissor(); }
void GBI_EXTENDED::pushOtherModeV1(State *state, DisplayList **) { state->rsp->pushOtherMode(); }
void GBI_EXTENDED::popOtherModeV1(State *state, DisplayList **) { state->rsp->popOtherMode(); }
void GBI_EXTENDED::pushCombineV1(State *state, DisplayList **) { state->rdp->pushCombine(); }
void GBI_EXTENDED::popCombineV1(State *state, DisplayList **) { state->rdp->popCombine(); }
void GBI_EXTENDED::pushProjectionMatrixV1(State *state, DisplayList **) { state->rsp->pushProjectionMatrix(); }
void GBI_EXTENDED::popProjectionMatrixV1(State *state, DisplayList **) { state->rsp->popProjectionMatrix(); }
void GBI_EXTENDED::pushEnvColorV1(State *state, DisplayList **) { state->rdp->pushEnvColor(); }
void GBI_EXTENDED::popEnvColorV1(State *state, DisplayList **) { state->rdp->popEnvColor(); }
void GBI_EXTENDED::pushBlendColorV1(State *state, DisplayList **) { state->rdp->pushBlendColor(); }
void GBI_EXTENDED::popBlendColorV1(State *state, DisplayList **) { state->rdp->popBlendColor(); }
void GBI_EXTENDED::pushFogColorV1(State *state, DisplayList **) { state->rdp->pushFogColor(); }
void GBI_EXTENDED::popFogColorV1(State *state, DisplayList **) { state->rdp->popFogColor(); }
void GBI_EXTENDED::pushFillColorV1(State *state, DisplayList **) { state->rdp->pushFillColor(); }
void GBI_EXTENDED::popFillColorV1(State *state, DisplayList **) { state->rdp->popFillColor(); }
void GBI_EXTENDED::pushPrimColorV1(State *state, DisplayList **) { state->rdp->pushPrimColor(); }
void GBI_EXTENDED::popPrimColorV1(State *state, DisplayList **) { state->rdp->popPrimColor(); }
void GBI_EXTENDED::pushGeometryModeV1(State *state, DisplayList **) { state->rsp->pushGeometryMode(); }
void GBI_EXTENDED::popGeometryModeV1(State *state, DisplayList **) { state->rsp->popGeometryMode(); }

// The strength is fixed point with ten fraction bits: 512 is 0.5, 1024 is 1.0, and the largest
// value, 65535, is just under 64.
void GBI_EXTENDED::setDitherNoiseStrengthV1(State *state, DisplayList **dl) { state->setDitherNoiseStrength(float((*dl)->p1(0, 16)) / 1024.0f); }

// Only bit 0 of w1 counts, so 1 switches the mode on while 0 and 2 switch it off.
void GBI_EXTENDED::setRDRAMExtendedV1(State *state, DisplayList **dl) { state->setExtendedRDRAM((*dl)->p1(0, 1) != 0); }

} // namespace Gleam
