/*
 * Stands in for the functions that native patches call, so a test can see each call and choose its
 * result. Every double, whether a game function or a runtime one, does nothing but pass its own
 * name to one shared recorder, which logs the registers and then looks up a behaviour under that
 * name. Two macro lists generate the doubles and the lookups by name or address, so these stay in
 * step. The log, behaviours, printed text and fake count are process-wide, so a test calls reset
 * before it sets behaviours or runs a patch.
 */
#include "game_doubles.hpp"

#include <kiln/memory.hpp>

#include "support.hpp"

namespace doubles {

namespace {

std::map<std::string, Behaviour>& behaviours() {
    static std::map<std::string, Behaviour> map;
    return map;
}

} // namespace

// The registers are saved before the behaviour runs, so the log keeps the arguments as passed even
// if the behaviour overwrites them. The behaviour runs in place from the map and must not replace
// its own entry.
void record(const char* name, uint8_t* rdram, kiln_context* ctx) {
    calls().push_back({name,
                       {static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5), static_cast<uint32_t>(ctx->r6),
                        static_cast<uint32_t>(ctx->r7)},
                       static_cast<uint32_t>(ctx->r29),
                       ctx->f12.fl,
                       ctx->f14.fl});
    auto found = behaviours().find(name);
    if (found != behaviours().end()) {
        found->second(rdram, ctx);
    } else {
        ctx->r2 = 0;
    }
}

namespace {

// Each entry pairs a name with its guest address. Address 0 marks a double that can be found by
// name only.
#define SV_RUNTIME_DOUBLES(X)                                                                      \
    X(kiln_puts, 0x8F000000) X(osRecvMesg_kiln, 0x8F000010) X(osViGetCurrentFramebuffer_kiln, 0x8F000058) \
    X(kiln_load_overlays, 0x8F000090) X(osStartThread_kiln, 0x8F0000E0) X(yield_self_1ms, 0x8F0000F8) \
    X(osCreateThread_kiln, 0x8F0000FC) X(boot_osPiRawStartDma, 0x8F000100) X(osGetCount_kiln, 0x8F000104) \
    X(osInitialize, 0)

#define SV_DEFINE_RUNTIME_DOUBLE(name, address)                                                    \
    void double_##name(uint8_t* rdram, kiln_context* ctx) { record(#name, rdram, ctx); }
SV_RUNTIME_DOUBLES(SV_DEFINE_RUNTIME_DOUBLE)

} // namespace

uint32_t count = 0;
uint32_t count_step = 0;

std::vector<Call>& calls() {
    static std::vector<Call> list;
    return list;
}

std::vector<Call> calls_of(const std::string& name) {
    std::vector<Call> result;
    for (const Call& call : calls()) {
        if (call.name == name) {
            result.push_back(call);
        }
    }
    return result;
}

std::vector<std::string> call_names() {
    std::vector<std::string> names;
    for (const Call& call : calls()) {
        names.push_back(call.name);
    }
    return names;
}

void on(const std::string& name, Behaviour behaviour) {
    behaviours()[name] = std::move(behaviour);
}

void returns(const std::string& name, uint32_t value) {
    // Sign extension gives the register the form a 32-bit MIPS result has: 0x80300000 becomes
    // 0xFFFFFFFF80300000.
    on(name, [value](uint8_t*, kiln_context* ctx) { ctx->r2 = kiln::sign_extend(value); });
}

void returns_a0(const std::string& name) {
    on(name, [](uint8_t*, kiln_context* ctx) { ctx->r2 = ctx->r4; });
}

std::string& printed() {
    static std::string text;
    return text;
}

// Clearing comes first, since the default behaviours set below live in the same map. A test that
// later sets its own behaviour for kiln_puts replaces the collector, and printed() then stays
// empty.
void reset() {
    calls().clear();
    behaviours().clear();
    printed().clear();
    count = 0;
    count_step = 0;
    // The length comes from a1, so the text needs no terminator.
    on("kiln_puts", [](uint8_t* rdram, kiln_context* ctx) {
        for (uint32_t i = 0; i < static_cast<uint32_t>(ctx->r5); i++) {
            printed() += static_cast<char>(kiln::guest_u8(rdram, static_cast<uint32_t>(ctx->r4) + i));
        }
    });
    // Returns the count from before the step: with count 100 and step 5, reads give 100, then 105.
    on("osGetCount_kiln", [](uint8_t*, kiln_context* ctx) {
        ctx->r2 = count;
        count += count_step;
    });
    auto& runtime = gamecode::patches::runtime_calls();
    runtime.puts = double_kiln_puts;
    runtime.recv_mesg = double_osRecvMesg_kiln;
    runtime.current_framebuffer = double_osViGetCurrentFramebuffer_kiln;
    runtime.load_overlays = double_kiln_load_overlays;
    runtime.start_thread = double_osStartThread_kiln;
    runtime.yield_1ms = double_yield_self_1ms;
    runtime.create_thread = double_osCreateThread_kiln;
    runtime.pi_raw_dma = double_boot_osPiRawStartDma;
    runtime.get_count = double_osGetCount_kiln;
    runtime.initialize = double_osInitialize;
}

kiln_func_t runtime_double(uint32_t address) {
// The zero test keeps address 0 from matching osInitialize.
#define SV_RUNTIME_DOUBLE_AT(name, at)                                                             \
    if (at != 0 && address == at) {                                                                \
        return double_##name;                                                                      \
    }
    SV_RUNTIME_DOUBLES(SV_RUNTIME_DOUBLE_AT)
    return nullptr;
}

kiln_func_t function(const std::string& name) {
#define SV_GAME_DOUBLE_BY_NAME(n)                                                                  \
    if (name == #n) {                                                                              \
        return n;                                                                                  \
    }
    SV_PATCH_GAME_FUNCTIONS(SV_GAME_DOUBLE_BY_NAME)
#define SV_RUNTIME_DOUBLE_BY_NAME(n, at)                                                           \
    if (name == #n) {                                                                              \
        return double_##n;                                                                         \
    }
    SV_RUNTIME_DOUBLES(SV_RUNTIME_DOUBLE_BY_NAME)
    return nullptr;
}

} // namespace doubles

// Defined outside the namespace with C linkage, so patches link to them by their plain names.
#define SV_DEFINE_GAME_DOUBLE(name)                                                                \
    extern "C" void name(uint8_t* rdram, kiln_context* ctx) { doubles::record(#name, rdram, ctx); }
SV_PATCH_GAME_FUNCTIONS(SV_DEFINE_GAME_DOUBLE)
