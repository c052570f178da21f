// Function patches over native code: a function of this program, one whose first 16 bytes cross
// a page boundary, and code made by the live generator; each restored byte for byte.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include <array>
#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

#include "crucible/live_generator.hpp"
#include "kiln/mod_code.hpp"
#include "mips_program.hpp"

namespace mods = kiln::mods;
using namespace translate_test;

extern "C" {
// Sets three registers; long enough for a patch (stores with 32-bit immediates).
__attribute__((noinline, aligned(64))) void patch_native_target(uint8_t*, kiln_context* ctx) {
    ctx->r2 = 0x11111111;
    ctx->r3 = 0x22222222;
    ctx->r4 = 0x33333333;
    asm volatile("" ::: "memory");
}
}

#if defined(__x86_64__)
// A function that starts 8 bytes before the end of a 4 KiB page: its first 16 bytes lie on two
// pages. It sets v0 to 7.
asm(R"(
    .pushsection .text.patch_straddle, "ax", @progbits
    .p2align 12
    .skip 4088, 0xCC
    .globl patch_straddle_target
    .type patch_straddle_target, @function
patch_straddle_target:
    movq $7, 16(%rsi)
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    ret
    .size patch_straddle_target, . - patch_straddle_target
    .popsection
)");
extern "C" void patch_straddle_target(uint8_t*, kiln_context*);
#endif

namespace {

void replacement(uint8_t*, kiln_context* ctx) {
    ctx->r2 = 42;
}

std::array<uint8_t, 16> first_bytes(const void* function) {
    std::array<uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), function, bytes.size());
    return bytes;
}

// Patches `target` to the replacement, checks it runs the replacement, restores it and checks
// the bytes and the original behaviour.
void patch_and_restore(kiln_func_t target, uint64_t original_v0) {
    mods::PatchData saved;
    saved.replaced_bytes = first_bytes(reinterpret_cast<const void*>(target));
    kiln_context ctx{};
    ASSERT_TRUE(mods::patch_func(target, mods::FunctionValue{replacement}));
    EXPECT_EQ(first_bytes(reinterpret_cast<const void*>(target)),
              mods::function_patch_bytes(reinterpret_cast<const void*>(&replacement)));
    target(nullptr, &ctx);
    EXPECT_EQ(ctx.r2, 42u);

    ASSERT_TRUE(mods::unpatch_func(reinterpret_cast<void*>(target), saved));
    EXPECT_EQ(first_bytes(reinterpret_cast<const void*>(target)), saved.replaced_bytes);
    ctx = {};
    target(nullptr, &ctx);
    EXPECT_EQ(ctx.r2, original_v0);
}

// Every function of `context` in one live build.
Crucible::LiveGeneratorOutput build_every_function(const Crucible::Context& context) {
    Crucible::LiveGenerator generator(context.functions.size(), {});
    for (size_t i = 0; i < context.functions.size(); i++) {
        std::ostringstream text;
        EXPECT_TRUE(Crucible::recompile_function_live(generator, context, i, text, {}, false)) << i;
    }
    return generator.finish();
}

} // namespace

TEST(FunctionPatch, Encodings) {
    const void* target = reinterpret_cast<const void*>(uintptr_t{0x0123456789ABCDEF});
    std::array<uint8_t, 16> arm = mods::function_patch_bytes_aarch64(target);
    uint64_t instructions = 0;
    std::memcpy(&instructions, arm.data(), 8);
    EXPECT_EQ(instructions, 0xD61F004058000042u);
    uint64_t address = 0;
    std::memcpy(&address, arm.data() + 8, 8);
    EXPECT_EQ(address, 0x0123456789ABCDEFu);
#if defined(__x86_64__)
    const std::array<uint8_t, 16> x86 = {0xFF, 0x25, 0, 0, 0, 0, 0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01,
                                         0xCC, 0xCC};
    EXPECT_EQ(mods::function_patch_bytes(target), x86);
#endif
}

TEST(FunctionPatch, NativeFunctionPatchedAndRestored) {
    patch_and_restore(patch_native_target, 0x11111111);
}

#if defined(__x86_64__)
TEST(FunctionPatch, PatchAcrossAPageBoundary) {
    auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    auto start = reinterpret_cast<uintptr_t>(&patch_straddle_target);
    if (start / page == (start + 15) / page) {
        GTEST_SKIP() << "pages larger than the fixture's";
    }
    patch_and_restore(patch_straddle_target, 7);
}
#endif

TEST(FunctionPatch, WriteToUnmappedMemoryFails) {
    // No page there: the protection change fails and nothing is written.
    auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* unmapped = nullptr;
    {
        void* mapping = mmap(nullptr, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mapping, MAP_FAILED);
        unmapped = mapping;
        munmap(mapping, page);
    }
    std::array<uint8_t, 16> bytes{};
    EXPECT_FALSE(mods::write_code_bytes(unmapped, bytes.data(), bytes.size()));
}

TEST(FunctionPatch, GeneratedFunctionPatchedThroughItsWritableView) {
    ProgramBuilder builder;
    builder.add_function("five", {mips::jr(ra), mips::addiu(v0, zero, 5)});
    Crucible::Context context = builder.build();
    Crucible::LiveGenerator generator(1, {});
    std::ostringstream text;
    ASSERT_TRUE(Crucible::recompile_function_live(generator, context, 0, text, {}, false));
    Crucible::LiveGeneratorOutput output = generator.finish();
    ASSERT_TRUE(output.good);
    std::vector<uint8_t> memory(16);
    kiln_func_t five = output.functions[0];
    // Guest memory is never touched; any base works.
    mods::PatchData saved;
    saved.replaced_bytes = first_bytes(reinterpret_cast<const void*>(five));
    ASSERT_TRUE(mods::patch_func(five, mods::FunctionValue{replacement}));
    kiln_context ctx{};
    five(memory.data(), &ctx);
    EXPECT_EQ(ctx.r2, 42u);
    ASSERT_TRUE(mods::unpatch_func(reinterpret_cast<void*>(five), saved));
    EXPECT_EQ(first_bytes(reinterpret_cast<const void*>(five)), saved.replaced_bytes);
    ctx = {};
    five(memory.data(), &ctx);
    EXPECT_EQ(ctx.r2, 5u);
}

TEST(FunctionPatch, EveryGeneratedFunctionHasRoomForAPatch) {
    // The shortest functions there are, one after the other in one block.
    ProgramBuilder builder;
    for (int i = 0; i < 6; i++) {
        builder.add_function("f" + std::to_string(i), {mips::jr(ra), mips::nop});
    }
    Crucible::Context context = builder.build();
    Crucible::LiveGeneratorOutput output = build_every_function(context);
    ASSERT_TRUE(output.good);
    std::vector<uintptr_t> starts;
    for (kiln_func_t func : output.functions) {
        starts.push_back(reinterpret_cast<uintptr_t>(func));
    }
    std::sort(starts.begin(), starts.end());
    starts.push_back(reinterpret_cast<uintptr_t>(output.code) + output.code_size);
    for (size_t i = 0; i + 1 < starts.size(); i++) {
        EXPECT_GE(starts[i + 1] - starts[i], mods::function_patch_size) << "function " << i;
        EXPECT_NE(Crucible::live_code_writable_address(reinterpret_cast<void*>(starts[i]), mods::function_patch_size),
                  nullptr);
    }
    // Outside generated code there is no writable view.
    EXPECT_EQ(Crucible::live_code_writable_address(reinterpret_cast<const void*>(&replacement), 16), nullptr);
}

namespace {
// Sees the caller's s0 and changes it.
void replacement_reading_s0(uint8_t*, kiln_context* ctx) {
    ctx->r3 = ctx->r16;
    ctx->r16 += 1000;
}
} // namespace

TEST(FunctionPatch, CallersOfAPatchedFunctionPassEveryRegister) {
    // The caller keeps s0 in a host register across its call to "middle", which calls "leaf";
    // neither names s0. Once either is replaced, the replacement must see s0 and its change must
    // reach the caller.
    constexpr uint32_t s0 = 16;
    ProgramBuilder builder;
    builder.add_function("leaf", {mips::addiu(v0, v0, 1), mips::jr(ra), mips::addiu(v0, v0, 1)});
    builder.add_data({0});
    builder.add_function("middle", {mips::jal(0x80000000), mips::nop, mips::jr(ra), mips::nop});
    builder.add_function("caller", {mips::addiu(s0, s0, 1), mips::addiu(s0, s0, 1), mips::jal(0x80000010), mips::nop,
                                    mips::addu(t0, s0, s0), mips::jr(ra), mips::nop});
    Crucible::Context context = builder.build();
    ASSERT_EQ(context.functions[1].vram, 0x80000010u);
    Crucible::LiveGeneratorOutput output = build_every_function(context);
    ASSERT_TRUE(output.good);
    std::vector<uint8_t> memory(16);
    auto run = [&] {
        kiln_context ctx{};
        ctx.r16 = 5;
        output.functions[2](memory.data(), &ctx);
        return ctx;
    };
    for (size_t replaced : {0, 1}) {
        SCOPED_TRACE(context.functions[replaced].name);
        kiln_context before = run();
        EXPECT_EQ(before.r2, 2u);
        EXPECT_EQ(before.r8, 14u);

        kiln_func_t target = output.functions[replaced];
        mods::PatchData saved;
        saved.replaced_bytes = first_bytes(reinterpret_cast<const void*>(target));
        ASSERT_TRUE(mods::patch_func(target, mods::FunctionValue{replacement_reading_s0}));
        kiln_context patched = run();
        EXPECT_EQ(patched.r2, 0u);
        EXPECT_EQ(patched.r3, 7u);
        EXPECT_EQ(patched.r16, 1007u);
        EXPECT_EQ(patched.r8, 2014u);

        ASSERT_TRUE(mods::unpatch_func(reinterpret_cast<void*>(target), saved));
        kiln_context restored = run();
        EXPECT_EQ(restored.r2, 2u);
        EXPECT_EQ(restored.r8, 14u);
    }
}
