#include "gamecode/dispatch.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_set>

#include <kiln/functions.hpp>
#include <kiln/memory.hpp>

#include "live_state.hpp"

namespace gamecode::detail {

kiln_func_t find_generated(uint32_t vram) {
    if ((vram & 3) != 0) {
        // No instruction starts there: the console stops at such a jump.
        return nullptr;
    }
    for (const SectionTable& table : live_state().section_tables) {
        uint32_t offset = vram - table.vram;
        if (vram >= table.vram && offset < table.size) {
            kiln_func_t func = table.functions[offset / 4];
            if (func != nullptr) {
                return func;
            }
        }
    }
    return nullptr;
}

} // namespace gamecode::detail

namespace {

using gamecode::detail::find_generated;
using gamecode::detail::live_state;

constexpr uint32_t half_pi_bits = 0x3FC90FDB; // 1.5707964f

// Reports an inert stub once per address. The Game Start Thread may run game code while the
// first guest thread does, so the set is locked. Both are never destroyed: guest threads are not
// joined when the program ends and may still call through registers while the process exits.
void report_inert_stub(uint32_t vram) {
    static std::mutex& mutex = *new std::mutex();
    static std::unordered_set<uint32_t>& warned = *[] {
        auto* set = new std::unordered_set<uint32_t>();
        set->max_load_factor(1.0f);
        return set;
    }();
    std::lock_guard lock(mutex);
    if (!warned.insert(vram).second) {
        return;
    }
    auto name = live_state().libultra_names.find(vram);
    std::fprintf(stderr, "[stub] game called unimplemented libultra routine: %s (0x%08X)\n",
                 name == live_state().libultra_names.end() ? "?" : name->second.c_str(), vram);
    std::fflush(stderr);
}

} // namespace

extern "C" void live_call(uint32_t vram, uint8_t* rdram, kiln_context* ctx) {
    if (!gamecode::run_live_build_once([] { return gamecode::build_live_gamecode(); })) {
        std::fprintf(stderr, "live_gamecode: game code unavailable (vram 0x%08X)\n", vram);
        std::abort();
    }
    const auto& map = live_state().lookup_map;
    if (auto found = map.find(vram); found != map.end()) {
        found->second(rdram, ctx);
        return;
    }
    if (kiln_func_t func = find_generated(vram)) {
        func(rdram, ctx);
        return;
    }
    std::fprintf(stderr, "live_gamecode: no generated code for vram 0x%08X\n", vram);
    std::abort();
}

kiln_func_t live_resolver(int32_t vram) {
    const uint32_t address = static_cast<uint32_t>(vram);
    const auto& map = live_state().lookup_map;
    if (auto found = map.find(address); found != map.end()) {
        if (found->second == unimplemented_libultra_stub) {
            report_inert_stub(address);
        }
        return found->second;
    }
    if (kiln_func_t func = find_generated(address)) {
        return func;
    }
    return get_function(vram);
}

extern "C" void osDpGetCounters_stub(uint8_t* rdram, kiln_context* ctx) {
    for (uint32_t i = 0; i < 4; i++) {
        kiln::guest_u32(rdram, ctx->r4 + 4 * i) = 0;
    }
}

extern "C" void unimplemented_libultra_stub(uint8_t*, kiln_context* ctx) {
    ctx->r2 = 0;
}

extern "C" void cosf_fallthrough_shim(uint8_t* rdram, kiln_context* ctx) {
    float half_pi;
    static_assert(sizeof half_pi == sizeof half_pi_bits);
    __builtin_memcpy(&half_pi, &half_pi_bits, sizeof half_pi);
    ctx->f12.fl = ctx->f12.fl + half_pi;
    if (kiln_func_t sinf = find_generated(gamecode::detail::sinf_vram)) {
        sinf(rdram, ctx);
    }
}
