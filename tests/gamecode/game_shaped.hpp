// Shared by the bridge's tests: the game-shaped context and ROM, the patch doubles bound at the
// override addresses, guest memory, and a build through the process's once-flag.
#pragma once

#include <sys/mman.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "gamecode/live_build.hpp"

extern "C" {
void init(uint8_t*, kiln_context*);
void rmonCreateThread(uint8_t*, kiln_context*);
void __scMain(uint8_t*, kiln_context*);
void bossMainloop(uint8_t*, kiln_context*);
void musicTrack1Play(uint8_t*, kiln_context*);
void musicTrack2Play(uint8_t*, kiln_context*);
void musicTrack3Play(uint8_t*, kiln_context*);
void joyRumblePakInit(uint8_t*, kiln_context*);
void renderGunbarrelEyeIntroSequence(uint8_t*, kiln_context*);
void interface_menu00_legalscreen(uint8_t*, kiln_context*);
void titleRenderFolderMenuBackgroundLines(uint8_t*, kiln_context*);
void modelSetDistanceDisabled(uint8_t*, kiln_context*);
void getinstsize(uint8_t*, kiln_context*);
void getPlayer_c_lodscalez(uint8_t*, kiln_context*);
void currentPlayerDrawFade(uint8_t*, kiln_context*);
void skyRenderTri(uint8_t*, kiln_context*);
void skyRenderFull(uint8_t*, kiln_context*);
void bgScissorCurrentPlayerView(uint8_t*, kiln_context*);
void bgUpdateCurrentPlayerScreenMinMax(uint8_t*, kiln_context*);
void select_ramrom_to_play(uint8_t*, kiln_context*);
void zbufClearCurrentPlayer(uint8_t*, kiln_context*);
void strtol_kiln(uint8_t*, kiln_context*);
}

namespace game_shaped {

// The doubles at the game's override addresses; each writes the address it stands for into v1.
inline const gamecode::AddressBinding overrides[] = {
    {0x800004A0, init}, {0x80000640, rmonCreateThread}, {0x80000BB0, __scMain}, {0x80005E60, bossMainloop},
    {0x80006C7C, musicTrack1Play}, {0x80007004, musicTrack2Play}, {0x8000738C, musicTrack3Play},
    {0x8000B534, joyRumblePakInit}, {0x80409254, renderGunbarrelEyeIntroSequence},
    {0x8040A6DC, interface_menu00_legalscreen}, {0x8041B240, titleRenderFolderMenuBackgroundLines},
    {0x8046C400, modelSetDistanceDisabled}, {0x8046D00C, getinstsize}, {0x80478484, getPlayer_c_lodscalez},
    {0x804804E0, currentPlayerDrawFade}, {0x80497818, skyRenderTri}, {0x80498A2C, skyRenderFull},
    {0x804B5058, bgScissorCurrentPlayerView}, {0x804B908C, bgUpdateCurrentPlayerScreenMinMax},
    {0x804C0970, select_ramrom_to_play}, {0x804D2518, zbufClearCurrentPlayer},
};

inline std::vector<uint8_t> rom() {
    std::ifstream in(GAME_SHAPED_ROM, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string_view context_text() {
    return {reinterpret_cast<const char*>(sv_dump_toml), sv_dump_toml_size};
}

// Builds the game-shaped context through the once-flag, as the first call into game code would.
inline bool build(bool with_overrides = true) {
    return gamecode::run_live_build_once([&] {
        gamecode::LiveBuildInput input{context_text(), rom(), {}};
        if (with_overrides) {
            input.overrides = overrides;
        }
        return gamecode::build_live_gamecode(std::move(input));
    });
}

// Guest memory: 512 MiB, pages committed only when touched. Lives until the process ends.
inline uint8_t* guest_memory() {
    static uint8_t* rdram = static_cast<uint8_t*>(
        mmap(nullptr, 0x20000000, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
    return rdram;
}

} // namespace game_shaped
