// Code handles: a library built ahead of time bound by symbol name (its arrays checked before
// they are written), and code translated at load time.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "crucible/context.hpp"
#include "kiln/mod_code.hpp"
#include "kiln/mod_dispatch.hpp"
#include "kiln/overlays.hpp"
#include "mips_program.hpp"

namespace mods = kiln::mods;
using namespace translate_test;

namespace {

// Checks two kinds of code handle through one interface: one binds a prebuilt library, the other
// translates MIPS code when it is constructed. For the library, a small game section is registered
// first, a symbol context describes what the library should contain, and the handle is then built
// from both. The library is opened a second time to read back the variables the handle wrote, so
// the tests compare the library's own memory and not just the handle's answers. The two game
// functions return different values and serve as recognisable targets for calls into the game.
void game_func_a(uint8_t*, kiln_context* ctx) {
    ctx->r2 = 1;
}
void game_func_b(uint8_t*, kiln_context* ctx) {
    ctx->r2 = 2;
}

FuncEntry game_funcs[] = {{game_func_a, 0x0, 0x20}, {game_func_b, 0x20, 0x20}};
SectionTableEntry game_sections[] = {{0x1000, 0x80000400, 0x100, game_funcs, 2, nullptr, 0, 0}};

// One game section at ROM 0x1000, address 0x80000400, with functions at offsets 0 and 0x20.
void register_game_sections() {
    kiln::overlays::register_overlays({game_sections, 1, 1}, {nullptr, 0});
    // Capturing and dropping the output keeps what init_overlays prints out of the test log.
    testing::internal::CaptureStdout();
    kiln::overlays::init_overlays();
    testing::internal::GetCapturedStdout();
}

// Builds a relocation that counts as a call into the game: type R_MIPS_26, the final flag true,
// and an ordinary section number. The section and offset name the target; the address is the same
// in each, as the tests look only at targets.
Crucible::Reloc reference_call(uint16_t section, uint32_t offset) {
    return {0x80000000, offset, 0, section, Crucible::RelocType::R_MIPS_26, true};
}

// The symbols offline_mod.c is built for: four functions (only the first named), two imports,
// two calls into the game (with relocations of other kinds between them), two sections.
Crucible::Context offline_context(uint16_t second_call_section = 0, uint32_t second_call_offset = 0x20) {
    Crucible::Context context;
    // The empty names make the handle look up functions by index, so index 3 is expected under the
    // symbol mod_func_3.
    for (const char* name : {"first", "", "", ""}) {
        Crucible::Function& function = context.functions.emplace_back();
        function.name = name;
    }
    context.import_symbols.resize(2);
    context.sections.resize(2);
    // Only the first entry should take a reference slot. The import and event calls have special
    // section numbers, the HI16 entry is not a call, and the last entry has its flag false. Slots
    // run on across sections, so the call in section 1 gets slot 1; if one of the four others were
    // counted, game_func_b would land in a later slot and the binding test would fail.
    context.sections[0].relocs = {
        reference_call(0, 0x0),
        {0x80000004, 0, 0, Crucible::section_import, Crucible::RelocType::R_MIPS_26, true},
        {0x80000008, 0, 0, Crucible::section_event, Crucible::RelocType::R_MIPS_26, true},
        {0x8000000C, 0x10, 0, 0, Crucible::RelocType::R_MIPS_HI16, true},
        {0x80000010, 0x10, 0, 0, Crucible::RelocType::R_MIPS_26, false},
    };
    context.sections[1].relocs = {reference_call(second_call_section, second_call_offset)};
    return context;
}

// The library's own view of what the handle wrote.
struct OfflineState {
    // While a library is loaded, dlopen on the same path returns the same copy with its reference
    // count raised, so this object sees the variables the handle wrote. The destructor gives back
    // only this reference.
    explicit OfflineState(const char* path) : library(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        state = reinterpret_cast<const void* (*)(int)>(dlsym(library, "offline_state"));
    }
    ~OfflineState() { dlclose(library); }
    kiln_func_t imported(size_t i) const { return static_cast<const kiln_func_t*>(state(0))[i]; }
    kiln_func_t reference(size_t i) const { return static_cast<const kiln_func_t*>(state(1))[i]; }
    uint32_t base_event_index() const { return *static_cast<const uint32_t*>(state(2)); }
    const void* trigger_event() const { return state(3); }
    const void* reference_section_addresses() const { return state(4); }
    int32_t section_address(size_t i) const { return static_cast<const int32_t*>(state(5))[i]; }
    void* symbol(const char* name) const { return dlsym(library, name); }

    void* library;
    // The number passed selects a variable: 0, 1 and 5 give the start of an array, 2 gives the
    // address of the event index, and 3 and 4 give the stored pointer itself, which is why those
    // two are returned without being dereferenced.
    const void* (*state)(int) = nullptr;
};

const int32_t reference_addresses[] = {static_cast<int32_t>(0x80000400)};

mods::ModCodeHandleInputs test_inputs() {
    mods::ModCodeHandleInputs inputs;
    // A nonzero index lets a written value be told apart from the 0 that the library must still
    // hold when a handle is refused.
    inputs.base_event_index = 7;
    inputs.trigger_event = kiln_trigger_event;
    inputs.reference_section_addresses = reference_addresses;
    return inputs;
}

} // namespace

TEST(DynamicLibraryCodeHandle, BindsFunctionsVariablesAndCalls) {
    register_game_sections();
    Crucible::Context context = offline_context();
    mods::DynamicLibraryCodeHandle handle(MOD_TEST_OFFLINE, context, test_inputs());
    ASSERT_TRUE(handle.good());
    OfflineState library(MOD_TEST_OFFLINE);
    ASSERT_NE(library.state, nullptr);
    EXPECT_EQ(handle.get_api_version(), 1u);
    EXPECT_EQ(handle.get_base_event_index(), 7u);
    EXPECT_EQ(library.trigger_event(), reinterpret_cast<const void*>(&kiln_trigger_event));
    EXPECT_EQ(library.reference_section_addresses(), reference_addresses);
    // A named function by its name, an unnamed one by its index.
    EXPECT_EQ(reinterpret_cast<void*>(std::get<kiln_func_t>(handle.get_function_handle(0))), library.symbol("first"));
    EXPECT_EQ(reinterpret_cast<void*>(std::get<kiln_func_t>(handle.get_function_handle(3))),
              library.symbol("mod_func_3"));

    std::string error_param;
    EXPECT_EQ(handle.populate_reference_symbols(context, error_param), mods::CodeModLoadError::Good);
    EXPECT_EQ(library.reference(0), game_func_a);
    EXPECT_EQ(library.reference(1), game_func_b);

    // Slot 1 is the last of the two imports, and section 1 below is the last of the two sections,
    // so both writes reach the end of their arrays.
    handle.set_imported_function(1, game_func_b);
    EXPECT_EQ(library.imported(1), game_func_b);
    handle.set_local_section_address(1, static_cast<int32_t>(0x81000520));
    EXPECT_EQ(static_cast<uint32_t>(library.section_address(1)), 0x81000520u);
}

TEST(DynamicLibraryCodeHandle, MissingGameFunctionNamesSectionAndOffset) {
    register_game_sections();
    struct Case {
        uint16_t section;
        uint32_t offset;
        const char* text;
    };
    // Only the second call varies; the first still resolves. Sections 2 and 16 are not registered,
    // and 16 printed as 10 shows that the section is written in hexadecimal. Offset 0x24 lies
    // inside game_func_b, which covers 0x20 to 0x3f, so a call must hit the exact start of a
    // function to resolve.
    for (const Case& c : {Case{2, 0x1a0, "section: 2 func offset: 0x1a0"},
                          Case{16, 0x1a0, "section: 10 func offset: 0x1a0"},
                          Case{0, 0x24, "section: 0 func offset: 0x24"}}) {
        Crucible::Context context = offline_context(c.section, c.offset);
        mods::DynamicLibraryCodeHandle handle(MOD_TEST_OFFLINE, context, test_inputs());
        ASSERT_TRUE(handle.good());
        std::string error_param;
        EXPECT_EQ(handle.populate_reference_symbols(context, error_param),
                  mods::CodeModLoadError::InvalidReferenceSymbol);
        EXPECT_EQ(error_param, c.text);
    }
}

TEST(DynamicLibraryCodeHandle, NotGoodWithoutWritingAnything) {
    struct Case {
        const char* what;
        const char* path;
        size_t num_functions;
    };
    const Case cases[] = {
        {"no section_addresses", MOD_TEST_OFFLINE_NO_SECTIONS, 4},
        {"arrays one element short", MOD_TEST_OFFLINE_SHORT, 4},
        {"a function the library lacks", MOD_TEST_OFFLINE, 5},
    };
    for (const Case& c : cases) {
        Crucible::Context context = offline_context();
        // Growing to 5 adds an unnamed function at index 4, for which the library has no symbol;
        // with 4 the context is unchanged.
        context.functions.resize(c.num_functions);
        mods::DynamicLibraryCodeHandle handle(c.path, context, test_inputs());
        EXPECT_FALSE(handle.good()) << c.what;
        OfflineState library(c.path);
        EXPECT_EQ(library.base_event_index(), 0u) << c.what;
        EXPECT_EQ(library.trigger_event(), nullptr) << c.what;
        EXPECT_EQ(library.reference_section_addresses(), nullptr) << c.what;
    }
    // A path that cannot be opened must also end in a handle that is not good, not in an
    // exception.
    mods::DynamicLibraryCodeHandle missing("/nonexistent/library.so", offline_context(), test_inputs());
    EXPECT_FALSE(missing.good());
}

TEST(LiveRecompilerCodeHandle, TranslatesEveryFunction) {
    ProgramBuilder builder;
    builder.add_function("one", {mips::jr(ra), mips::addiu(v0, zero, 1)});
    builder.add_function("two", {mips::jr(ra), mips::addiu(v0, zero, 2)});
    Crucible::Context context = builder.build();
    mods::LiveRecompilerCodeHandle handle(context, test_inputs(), {}, {}, {}, false);
    ASSERT_TRUE(handle.good());
    EXPECT_EQ(handle.get_api_version(), 1u);
    EXPECT_EQ(handle.get_base_event_index(), 7u);
    kiln_context ctx{};
    // Index 1 is the second function added. Its addiu sits in the delay slot of jr, so v0 becomes
    // 2 before the return. The code touches no guest memory, which is why a null rdram will do.
    std::get<kiln_func_t>(handle.get_function_handle(1))(nullptr, &ctx);
    EXPECT_EQ(ctx.r2, 2u);
    std::string error_param;
    EXPECT_EQ(handle.populate_reference_symbols(context, error_param), mods::CodeModLoadError::Good);
}

TEST(LiveRecompilerCodeHandle, OneFunctionThatFailsMakesTheHandleNotGood) {
    ProgramBuilder builder;
    for (int i = 0; i < 5; i++) {
        if (i == 1) {
            // The teq is what makes this function fail to translate. It stands at index 1 of 5, so
            // good functions come both before and after it, and a later success must not hide the
            // failure.
            builder.add_function("bad", {mips::addiu(v0, zero, 1), mips::teq(a0, a1), mips::jr(ra), mips::nop});
        } else {
            builder.add_function("f" + std::to_string(i), {mips::jr(ra), mips::nop});
        }
    }
    Crucible::Context context = builder.build();
    testing::internal::CaptureStderr();
    mods::LiveRecompilerCodeHandle handle(context, test_inputs(), {}, {}, {}, false);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(handle.good());
}
