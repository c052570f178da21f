// make_game_context: writes a symbol context and a ROM image laid out like the game's: its five
// sections at their ROM and guest addresses, the game's libultra routines, patched functions,
// renamed C-library functions and exception-handler labels under their names and addresses,
// and filler functions up to the game's 3,150.
//
//   make_game_context <context.toml> <image.z64> [--rich]
//
// Plain functions return at once; sinf returns its argument. With --rich each filler function is longer and mixes
// arithmetic, memory accesses, calls, a jump table and float operations (for the benchmark).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct Function {
    std::string name;
    uint32_t vram;
    uint32_t size;
};

struct Section {
    const char* name;
    uint32_t rom;
    uint32_t vram;
    uint32_t size;
    size_t function_count;
    std::vector<Function> functions;
};

// Functions whose names and addresses the game's context gives, by section.
const std::vector<Function> start_functions = {{"kiln_entrypoint", 0x80000400, 0x50}};

const std::vector<Function> code_functions = {
    // The first two records of the game's ".code".
    {"__osSiDeviceBusy", 0x8001F520, 8},
    {"viSetColorMode32Bit", 0x80003AC0, 8},
    // Runtime shims.
    {"osPfsChecker", 0x8000B528, 8}, {"osMotorStop", 0x8000C780, 8}, {"osMotorStart", 0x8000C8AC, 8},
    {"osMotorInit", 0x8000CB38, 8}, {"osPiRawStartDma", 0x8000CD90, 8}, {"osPiGetStatus", 0x8000CE70, 8},
    {"osInitialize", 0x8000CE80, 8}, {"osWritebackDCacheAll", 0x8000D120, 8}, {"osInvalICache", 0x8000D150, 8},
    {"__osSetFpcCsr", 0x8000D220, 8}, {"osCreateThread", 0x8000D230, 8}, {"osStartThread", 0x8000D380, 8},
    {"osCreateMesgQueue", 0x8000D4D0, 8}, {"osStopThread", 0x8000D540, 8}, {"osSetThreadPri", 0x8000D600, 8},
    {"osGetCount", 0x8000D6E0, 8}, {"osCreateViManager", 0x8000D6F0, 8}, {"osSetEventMesg", 0x8000DA50, 8},
    {"osViSetEvent", 0x8000DAC0, 8}, {"osSetIntMask", 0x8000DB30, 8}, {"osRecvMesg", 0x8000DBD0, 8},
    {"osSendMesg", 0x8000DD10, 8}, {"osViSetMode", 0x8000DE60, 8}, {"osViSetXScale", 0x8000DED0, 8},
    {"osViSetYScale", 0x8000E000, 8}, {"osViRepeatLine", 0x8000E060, 8}, {"osViBlack", 0x8000E0D0, 8},
    {"osSpTaskYielded", 0x8000E140, 8}, {"osViGetCurrentFramebuffer", 0x8000E210, 8},
    {"osViGetNextFramebuffer", 0x8000E250, 8}, {"osViSwapBuffer", 0x8000E290, 8}, {"osDpSetStatus", 0x8000E2E0, 8},
    {"osSpTaskLoad", 0x8000E40C, 8}, {"osSpTaskStartGo", 0x8000E56C, 8}, {"osDpSetNextBuffer", 0x8000E5B0, 8},
    {"osSpTaskYield", 0x8000E660, 8}, {"osVirtualToPhysical", 0x8000E6B0, 8}, {"osAiSetFrequency", 0x8000E730, 8},
    {"osGetTime", 0x8000E9B0, 8}, {"__ull_rem", 0x8000EA6C, 8}, {"__ull_div", 0x8000EAA8, 8},
    {"__ll_div", 0x8000EB4C, 8}, {"__ll_mul", 0x8000EBA8, 8}, {"osAiSetNextBuffer", 0x8000ED00, 8},
    {"osAiGetLength", 0x8000EDB0, 8}, {"osPiStartDma", 0x8000F4A0, 8}, {"osViSetSpecialFeatures", 0x8000F5B0, 8},
    {"osYieldThread", 0x800108D0, 8}, {"osInvalDCache", 0x80010920, 8}, {"osWritebackDCache", 0x800109D0, 8},
    {"osSetTimer", 0x80010A50, 8}, {"osCreatePiManager", 0x800143B0, 8}, {"osContInit", 0x80014700, 8},
    {"osContStartQuery", 0x80014AC0, 8}, {"osContGetQuery", 0x80014B44, 8}, {"osContStartReadData", 0x80014B70, 8},
    {"osContGetReadData", 0x80014C34, 8}, {"osEepromProbe", 0x80014DD0, 8}, {"osEepromRead", 0x80014E40, 8},
    {"osEepromWrite", 0x80015140, 8}, {"osEepromLongRead", 0x80015620, 8}, {"osEepromLongWrite", 0x80015760, 8},
    {"__ull_to_d", 0x800178B4, 8}, {"__ull_to_f", 0x800178E8, 8}, {"__osDisableInt", 0x800183F0, 8},
    {"__osRestoreInt", 0x80018410, 8}, {"osGetThreadPri", 0x80018830, 8}, {"__osSpSetPc", 0x80018CF0, 8},
    {"osJamMesg", 0x8001B4B0, 8}, {"osDestroyThread", 0x8001B960, 8}, {"__osPiGetAccess", 0x8001D560, 8},
    {"__osPiRelAccess", 0x8001D5A4, 8}, {"osEPiRawStartDma", 0x8001E330, 8},
    // Native helpers, osDpGetCounters and one inert routine at their addresses.
    {"__ll_to_f", 0x8001789C, 8}, {"__ll_to_d", 0x80017884, 8}, {"__f_to_ll", 0x8001772C, 8},
    {"__d_to_ll", 0x80017710, 8}, {"__f_to_ull", 0x800177E8, 8}, {"__d_to_ull", 0x80017748, 8},
    {"__ll_lshift", 0x8000EAE4, 8}, {"__ll_rshift", 0x8000ECD4, 8}, {"__ll_mod", 0x8000EC38, 8},
    {"__ll_rem", 0x8000EB10, 8}, {"osDpGetCounters", 0x8000E1C0, 8}, {"__ull_rshift", 0x8000EA40, 8},
    // Exception-handler labels.
    {"next_interrupt", 0x80010190, 8}, {"IP6_Hdlr", 0x800101C8, 8}, {"IP7_Hdlr", 0x800101D4, 8},
    {"counter", 0x800101E0, 8}, {"cart", 0x80010200, 8}, {"rcp", 0x80010254, 8}, {"prenmi", 0x80010394, 8},
    {"sw2", 0x800103F0, 8}, {"swl", 0x80010410, 8}, {"redispatch", 0x80010448, 8},
    {"enqueueRunning", 0x8001047C, 8}, {"__osDispatchThreadSave", 0x80010724, 8},
    // Stubbed.
    {"tlbRandomGetNext", 0x800019C0, 8}, {"resolve_TLBaddress_for_InvalidHit", 0x80001A10, 8},
    {"initTLBPrepareContext", 0x80001A60, 8},
    // Renamed.
    {"strcpy", 0x8000A570, 8}, {"strncpy", 0x8000A5A0, 8}, {"strcat", 0x8000A5FC, 8}, {"strcmp", 0x8000A64C, 8},
    {"strncmp", 0x8000A698, 8}, {"toupper", 0x8000A6F8, 8}, {"isdigit", 0x8000A730, 8}, {"isalpha", 0x8000A750, 8},
    {"isspace", 0x8000A78C, 8}, {"sprintf", 0x8000AA94, 8}, {"bcopy", 0x8000F770, 8}, {"memcpy", 0x80013650, 8},
    {"strlen", 0x8001367C, 8}, {"strchr", 0x800136A4, 8}, {"bzero", 0x80017A40, 8}, {"__cosf", 0x8001B630, 8},
    {"__sinf", 0x8001B7A0, 8}, {"sqrtf", 0x8001F5E0, 8}, {"lldiv", 0x80020950, 8}, {"ldiv", 0x80020A50, 8},
    // Patched.
    {"init", 0x800004A0, 0x104}, {"rmonCreateThread", 0x80000640, 0x5C}, {"__scMain", 0x80000BB0, 0x1B4},
    {"bossMainloop", 0x80005E60, 0x8D0}, {"musicTrack1Play", 0x80006C7C, 0x154},
    {"musicTrack2Play", 0x80007004, 0x154}, {"musicTrack3Play", 0x8000738C, 0x154}, {"strtol", 0x8000A7E0, 0x284},
    {"joyRumblePakInit", 0x8000B534, 0xDC},
    {"alSeqTicksToSec", 0x8002073C, 8},
};

// The other libultra routines without a runtime shim (two more are placed above).
const char* const inert_names[] = {
    "_MakeMotorData", "__osAiDeviceBusy", "__osCheckId", "__osCheckPackId", "__osCleanupThread",
    "__osContAddressCrc", "__osContDataCrc", "__osContGetInitData", "__osContRamRead", "__osContRamWrite",
    "__osDequeueThread", "__osDevMgrMain", "__osDispatchThread", "__osDpDeviceBusy", "__osEepStatus",
    "__osEnqueueAndYield", "__osEnqueueThread", "__osException", "__osExceptionPreamble", "__osGetId",
    "__osGetSR", "__osGetTLBHi", "__osInsertTimer", "__osLeoInterrupt", "__osPackEepReadData",
    "__osPackRequestData", "__osPfsGetInitData", "__osPfsGetStatus", "__osPfsRWInode", "__osPfsRequestData",
    "__osPfsSelectBank", "__osPiCreateAccessQueue", "__osPopThread", "__osProbeTLB", "__osRepairPackId",
    "__osResetGlobalIntMask", "__osSetCompare", "__osSetSR", "__osSetTimerIntr", "__osSiCreateAccessQueue",
    "__osSiGetAccess", "__osSiRawReadIo", "__osSiRawStartDma", "__osSiRawWriteIo", "__osSiRelAccess",
    "__osSpDeviceBusy", "__osSpGetStatus", "__osSpRawStartDma", "__osSpSetStatus", "__osTimerInterrupt",
    "__osTimerServicesInit", "__osViGetCurrentContext", "__osViInit", "__osViSwapContext", "__ull_divremi",
    "handle_CpU", "osEPiRawWriteIo", "osLeoDiskInit", "osMapTLBRdb", "osPfsInit", "osPfsIsPlug",
    "osPiGetCmdQueue", "osPiRawReadIo", "osPiReadIo", "osUnmapTLB", "rmonMain", "rmonPrintf", "send_mesg",
};

const std::vector<Function> inflate_functions = {
    {"huft_build", 0x80200000, 8}, {"inflate_codes", 0x80200654, 8}, {"inflate_stored", 0x80200A48, 8},
    {"inflate_fixed", 0x80200B9C, 8}, {"inflate_dynamic", 0x80200D04, 8}, {"inflate_block", 0x80201228, 8},
    {"inflate", 0x80201348, 8},
};

const std::vector<Function> game_functions = {
    {"initGameData", 0x80400000, 8}, {"heroviewSetCameraMode", 0x8047A9B8, 8}, {"sub_GAME_7F0304AC", 0x804304AC, 8},
    {"cosf", 0x80457EA0, 0xC}, {"sinf", 0x80457EAC, 8}, {"atan2f", 0x8045AA30, 8}, {"acos", 0x8045ABF0, 8},
    {"asin", 0x8045AC44, 8}, {"acosf", 0x8045ACB0, 8}, {"asinf", 0x8045AD5C, 8},
    {"renderGunbarrelEyeIntroSequence", 0x80409254, 0x4F0}, {"interface_menu00_legalscreen", 0x8040A6DC, 0x108},
    {"titleRenderFolderMenuBackgroundLines", 0x8041B240, 0x4A0}, {"modelSetDistanceDisabled", 0x8046C400, 0xC},
    {"getinstsize", 0x8046D00C, 0x70}, {"getPlayer_c_lodscalez", 0x80478484, 0x10},
    {"currentPlayerDrawFade", 0x804804E0, 0x2D0}, {"skyRenderTri", 0x80497818, 0x1214},
    {"skyRenderFull", 0x80498A2C, 0x18B4}, {"bgScissorCurrentPlayerView", 0x804B5058, 0x110},
    {"bgUpdateCurrentPlayerScreenMinMax", 0x804B908C, 0x228}, {"select_ramrom_to_play", 0x804C0970, 0xB0},
    {"zbufClearCurrentPlayer", 0x804D2518, 0x204},
};

constexpr uint32_t plain_size = 8;
constexpr uint32_t rich_code_size = 0x100; // 64 instructions: what ".code" has room for
constexpr uint32_t rich_game_size = 0x170; // 92 instructions

// Places filler functions of `size` bytes in the free space of a section, lowest first.
void fill(Section& section, uint32_t size, const std::string& prefix) {
    std::map<uint32_t, uint32_t> used; // start -> end
    for (const Function& f : section.functions) {
        used[f.vram] = f.vram + f.size;
    }
    uint32_t at = section.vram;
    size_t n = 0;
    while (section.functions.size() < section.function_count) {
        auto next = used.lower_bound(at);
        // Step over a function that covers `at`.
        if (next != used.begin()) {
            auto previous = std::prev(next);
            if (previous->second > at) {
                at = previous->second;
                continue;
            }
        }
        uint32_t limit = next == used.end() ? section.vram + section.size : next->first;
        uint32_t this_size = size;
        if (limit - at < this_size) {
            this_size = limit - at >= plain_size ? plain_size : 0;
        }
        if (this_size == 0) {
            if (next == used.end()) {
                std::fprintf(stderr, "make_game_context: %s is full\n", section.name);
                std::exit(1);
            }
            at = next->second;
            continue;
        }
        char name[64];
        std::snprintf(name, sizeof name, "%s_%04zu", prefix.c_str(), n++);
        section.functions.push_back({name, at, this_size});
        used[at] = at + this_size;
        at += this_size;
    }
}

void put_word(std::vector<uint8_t>& rom, uint32_t offset, uint32_t word) {
    rom[offset] = static_cast<uint8_t>(word >> 24);
    rom[offset + 1] = static_cast<uint8_t>(word >> 16);
    rom[offset + 2] = static_cast<uint8_t>(word >> 8);
    rom[offset + 3] = static_cast<uint8_t>(word);
}

constexpr uint32_t jr_ra = 0x03E00008;

// A filler body of `size` bytes: arithmetic and memory accesses on the stack, a call through
// the lookup, a four-way jump table, float arithmetic, and the return.
std::vector<uint32_t> rich_body(uint32_t vram, uint32_t size, uint32_t callee, uint32_t table) {
    std::vector<uint32_t> w;
    auto emit = [&](uint32_t word) { w.push_back(word); };
    emit(0x27BDFFE0);                             // addiu sp, sp, -0x20
    emit(0xAFBF0014);                             // sw ra, 0x14(sp)
    emit(0xAFA40018);                             // sw a0, 0x18(sp)
    emit(0x0C000000 | ((callee >> 2) & 0x03FFFFFF)); // jal callee
    emit(0x24840001);                             // addiu a0, a0, 1 (delay slot)
    emit(0x8FA40018);                             // lw a0, 0x18(sp)
    emit(0x30820003);                             // andi v0, a0, 3
    emit(0x3C010000 | ((table + 0x8000) >> 16));  // lui at, %hi(table)
    emit(0x00021080);                             // sll v0, v0, 2
    emit(0x00220821);                             // addu at, at, v0
    emit(0x8C210000 | (table & 0xFFFF));          // lw at, %lo(table)(at)
    emit(0x00200008);                             // jr at
    emit(0x00000000);                             // nop
    // Four cases, each a few operations and a branch to the join point.
    const size_t cases_at = w.size();
    for (int c = 0; c < 4; c++) {
        emit(0x24830000 | static_cast<uint32_t>(c * 7)); // addiu v1, a0, c*7
        emit(0x00641821);                                // addu v1, v1, a0
        emit(0x10000000);                                // b join (patched)
        emit(0x00031840);                                // sll v1, v1, 1 (delay slot)
    }
    const size_t join = w.size();
    for (int c = 0; c < 4; c++) {
        size_t branch = cases_at + 4 * c + 2;
        w[branch] |= static_cast<uint32_t>(join - branch - 1) & 0xFFFF;
    }
    emit(0x44846000); // mtc1 a0, f12
    emit(0x46806320); // cvt.s.w f12, f12
    emit(0x460C6002); // mul.s f0, f12, f12
    emit(0x46006000); // add.s f0, f12, f0
    while (w.size() * 4 + 16 < size) {
        emit(0x00851021); // addu v0, a0, a1
        emit(0x00431824); // and v1, v0, v1
        emit(0x8FA60018); // lw a2, 0x18(sp)
        emit(0xAFA3001C); // sw v1, 0x1C(sp)
    }
    while (w.size() * 4 + 12 < size) {
        emit(0x00000000);
    }
    emit(0x8FBF0014); // lw ra, 0x14(sp)
    emit(jr_ra);
    emit(0x27BD0020); // addiu sp, sp, 0x20 (delay slot)
    (void)vram;
    return w;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <context.toml> <image.z64> [--rich]\n", argv[0]);
        return 2;
    }
    const bool rich = argc > 3 && std::string(argv[3]) == "--rich";

    std::vector<Section> sections = {
        {".start", 0x1000, 0x80000400, 0x50, 1, start_functions},
        {".code", 0x1050, 0x80000450, 0x20740, 654, code_functions},
        {".csegment", 0x21790, 0x80020B90, 0x3C550, 0, {}},
        {".inflate", 0x5DCE0, 0x80200000, 0x15A0, 8, inflate_functions},
        {".game", 0x5F280, 0x80400000, 0xE2D50, 2487, game_functions},
    };
    // The inert routines go into the free space of ".code" before the fillers.
    {
        Section& code = sections[1];
        code.function_count = code.functions.size() + std::size(inert_names);
        fill(code, plain_size, "libultra_internal");
        size_t n = 0;
        for (Function& f : code.functions) {
            if (f.name.rfind("libultra_internal_", 0) == 0) {
                f.name = inert_names[n++];
            }
        }
        code.function_count = 654;
    }
    fill(sections[1], rich ? rich_code_size : plain_size, "codeFiller");
    fill(sections[3], plain_size, "gzip_window");
    fill(sections[4], rich ? rich_game_size : plain_size, "gameFiller");
    // The game's last record is a static function; give that role to the last filler.
    {
        Function& last = sections[4].functions.back();
        char name[64];
        std::snprintf(name, sizeof name, "static_4_%08X", last.vram);
        last.name = name;
    }

    // The image: a header, then every section's bytes at its ROM address.
    const Section& final_section = sections.back();
    std::vector<uint8_t> rom(final_section.rom + final_section.size, 0);
    put_word(rom, 0, 0x80371240);
    const char internal_name[] = "GAME SHAPED";
    std::copy(internal_name, internal_name + sizeof internal_name - 1, rom.begin() + 0x20);
    // Each rich function has its own jump table in ".csegment".
    uint32_t next_table = sections[2].vram;
    const Function* callee = &sections[4].functions.front();
    for (const Section& section : sections) {
        for (const Function& f : section.functions) {
            const uint32_t offset = section.rom + (f.vram - section.vram);
            const bool is_filler = f.name.rfind("codeFiller_", 0) == 0 || f.name.rfind("gameFiller_", 0) == 0;
            if (rich && is_filler && f.size >= rich_code_size && next_table + 16 <= sections[2].vram + sections[2].size) {
                std::vector<uint32_t> body = rich_body(f.vram, f.size, callee->vram, next_table);
                for (size_t i = 0; i < body.size(); i++) {
                    put_word(rom, offset + static_cast<uint32_t>(4 * i), body[i]);
                }
                // Case c starts at instruction 13 + 4c.
                const uint32_t table_rom = sections[2].rom + (next_table - sections[2].vram);
                for (uint32_t c = 0; c < 4; c++) {
                    put_word(rom, table_rom + 4 * c, f.vram + 4 * (13 + 4 * c));
                }
                next_table += 16;
                callee = &f;
            } else if (f.name == "sinf") {
                put_word(rom, offset, jr_ra);
                put_word(rom, offset + 4, 0x46006006); // mov.s f0, f12 (delay slot)
            } else {
                put_word(rom, offset, jr_ra);
            }
        }
    }

    std::ofstream toml(argv[1], std::ios::binary);
    toml << "# Autogenerated from an ELF via Crucible\n";
    for (const Section& section : sections) {
        char line[160];
        toml << "[[section]]\n";
        toml << "name = \"" << section.name << "\"\n";
        std::snprintf(line, sizeof line, "rom = 0x%08X\nvram = 0x%08X\nsize = 0x%X\n\n", section.rom, section.vram,
                      section.size);
        toml << line << "functions = [\n";
        for (const Function& f : section.functions) {
            std::snprintf(line, sizeof line, "    { name = \"%s\", vram = 0x%08X, size = 0x%X },\n", f.name.c_str(),
                          f.vram, f.size);
            toml << line;
        }
        toml << "]\n\n";
    }
    std::ofstream image(argv[2], std::ios::binary);
    image.write(reinterpret_cast<const char*>(rom.data()), static_cast<std::streamsize>(rom.size()));
    if (!toml || !image) {
        std::fprintf(stderr, "make_game_context: cannot write the output\n");
        return 1;
    }
    return 0;
}
