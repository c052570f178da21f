// Doubles of the native patch functions that the game-shaped context's patched names stand for.
// Each records its call in v1 (the guest address it replaces) and leaves everything else alone.
#include <cstdint>

#include <kiln/context.hpp>

#define PATCH_DOUBLE(name, vram)                                  \
    extern "C" void name(uint8_t*, kiln_context* ctx) {           \
        ctx->r3 = vram;                                           \
    }

PATCH_DOUBLE(init, 0x800004A0)
PATCH_DOUBLE(rmonCreateThread, 0x80000640)
PATCH_DOUBLE(__scMain, 0x80000BB0)
PATCH_DOUBLE(bossMainloop, 0x80005E60)
PATCH_DOUBLE(musicTrack1Play, 0x80006C7C)
PATCH_DOUBLE(musicTrack2Play, 0x80007004)
PATCH_DOUBLE(musicTrack3Play, 0x8000738C)
PATCH_DOUBLE(strtol_kiln, 0x8000A7E0)
PATCH_DOUBLE(joyRumblePakInit, 0x8000B534)
PATCH_DOUBLE(renderGunbarrelEyeIntroSequence, 0x80409254)
PATCH_DOUBLE(interface_menu00_legalscreen, 0x8040A6DC)
PATCH_DOUBLE(titleRenderFolderMenuBackgroundLines, 0x8041B240)
PATCH_DOUBLE(modelSetDistanceDisabled, 0x8046C400)
PATCH_DOUBLE(getinstsize, 0x8046D00C)
PATCH_DOUBLE(getPlayer_c_lodscalez, 0x80478484)
PATCH_DOUBLE(currentPlayerDrawFade, 0x804804E0)
PATCH_DOUBLE(skyRenderTri, 0x80497818)
PATCH_DOUBLE(skyRenderFull, 0x80498A2C)
PATCH_DOUBLE(bgScissorCurrentPlayerView, 0x804B5058)
PATCH_DOUBLE(bgUpdateCurrentPlayerScreenMinMax, 0x804B908C)
PATCH_DOUBLE(select_ramrom_to_play, 0x804C0970)
PATCH_DOUBLE(zbufClearCurrentPlayer, 0x804D2518)
