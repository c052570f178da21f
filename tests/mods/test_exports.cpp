/*
 * Calls the functions that mods import from the host the way guest code would: arguments go into
 * r4 to r6 of a context, results come back in r2 or f0, and strings and words pass through guest
 * memory. The fixture scans one mod from a temporary folder and registers the exports. Each test
 * then sets up option values or memory and calls an export by name through one helper, which
 * starts from a cleared context. The save file test runs its calls in a child process and hands
 * its outcome back as an exit status.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "child_process.hpp"
#include "hostos/game_status.hpp"
#include "kiln/heap.hpp"
#include "kiln/memory.hpp"
#include "kiln/mods.hpp"
#include "kiln/overlays.hpp"
#include "kiln/registers.hpp"
#include "kiln/saves.hpp"
#include "kiln/start.hpp"
#include "mod_test_support.hpp"

namespace mods = kiln::mods;
namespace fs = std::filesystem;
using mod_test::json;
using mod_test::manifest;

namespace {

// Lies above text_address and the words at 0x80200000, so what the tests write by hand does not
// land in heap blocks.
constexpr uint32_t heap_start = 0x80400000;
constexpr uint32_t text_address = 0x80100000;

// The exports over a context installed for the runtime, with one mod "my_mod" whose options are
// set by each test, and guest memory with a heap.
class ModExports : public testing::Test {
protected:
    void SetUp() override {
        kiln::register_config_path(folder.path());
        auto owned = std::make_unique<mods::ModContext>(std::chrono::milliseconds(10));
        // Must come before the move below, which leaves owned null. The registry then owns the
        // context, and this plain pointer is for use until TearDown.
        context = owned.get();
        mods::set_mod_registry(std::move(owned));
        context->register_game("game1");
        // These keys are added to the manifest. The version is the one that kiln_get_mod_version
        // later has to split into 1, 4 and 2.
        json options = {
            {"config_schema",
             {{"options",
               {
                   {{"id", "number"}, {"name", "N"}, {"type", "Number"}},
                   {{"id", "choice"}, {"name", "C"}, {"type", "Enum"}, {"options", {"a", "b"}}, {"default", "b"}},
                   {{"id", "text"}, {"name", "T"}, {"type", "String"}},
               }}}},
            {"version", "1.4.2-beta"}};
        mods::initialize_mods();
        mod_test::write_folder_mod(mods::get_mods_directory() / "my_mod",
                                   {{"mod.json", manifest("my_mod", "game1", options)}});
        testing::internal::CaptureStdout();
        mods::scan_mods();
        kiln::init_heap(rdram(), heap_start);
        testing::internal::GetCapturedStdout();
        mods::register_config_exports();
    }
    // Runs before the members are destroyed, so the folder and the guest memory still exist while
    // the registry lets go of the context.
    void TearDown() override { mods::set_mod_registry(nullptr); }

    uint8_t* rdram() { return memory.rdram(); }

    // Clearing the context first means that r2 and f0 hold nothing from an earlier call. Extended
    // exports are looked up first and take a third argument, passed as 0, the index the tests also
    // give to set_mod_config_value. The other exports get only the memory and the context.
    void call(const char* name, uint64_t a0 = 0, uint64_t a1 = 0, uint64_t a2 = 0) {
        ctx = kiln_context{};
        ctx.r4 = a0;
        ctx.r5 = a1;
        ctx.r6 = a2;
        if (auto ext = kiln::overlays::get_ext_base_export(name)) {
            ext(rdram(), &ctx, 0);
        } else {
            kiln::overlays::get_base_export(name)(rdram(), &ctx);
        }
    }

    // Writes a guest string (with its terminator) and returns its address, sign-extended.
    uint64_t guest_string(const std::string& text, uint32_t address = text_address) {
        // Runs one step past the last character to write the terminator. Strings share
        // text_address unless told otherwise, so each new one overwrites the one before.
        for (size_t i = 0; i <= text.size(); i++) {
            kiln::guest_u8(rdram(), address + static_cast<uint32_t>(i)) = i < text.size() ? text[i] : 0;
        }
        return kiln::sign_extend(address);
    }

    // Keeps the low 32 bits of a register value as the address and reads up to the zero byte, with
    // no limit on the length.
    std::string read_guest_string(uint64_t address) {
        std::string text;
        for (uint32_t a = static_cast<uint32_t>(address); kiln::guest_u8(rdram(), a) != 0; a++) {
            text.push_back(static_cast<char>(kiln::guest_u8(rdram(), a)));
        }
        return text;
    }

    // The allocator keeps its instance at the start of the heap, so this works only for a heap set
    // up at heap_start.
    O1HeapDiagnostics heap_diagnostics() {
        return o1heapGetDiagnostics(reinterpret_cast<O1HeapInstance*>(rdram() + kiln::guest_offset(heap_start)));
    }

    runtime_test::TempFolder folder;
    runtime_test::GuestMemory memory;
    mods::ModContext* context = nullptr;
    kiln_context ctx{};
};

} // namespace

// One stored double is read through two registers. For r2 it is cut toward zero, held to the
// signed 32-bit range and sign-extended: -2.75 gives -2, which is 0xFFFFFFFFFFFFFFFE, 1e12 stops
// at 0x7FFFFFFF, and NaN gives 0. In f0 it arrives unchanged.
TEST_F(ModExports, NumbersAreConvertedForEachRegister) {
    struct Case {
        mods::ConfigValueVariant value;
        uint64_t v0;
        double f0;
    };
    const Case cases[] = {
        {2.75, 2, 2.75},
        {-2.75, 0xFFFFFFFFFFFFFFFEull, -2.75},
        {1e12, 0x7FFFFFFF, 1e12},
        {-1e12, 0xFFFFFFFF80000000ull, -1e12},
        {std::nan(""), 0, std::nan("")},
    };
    for (const Case& c : cases) {
        context->set_mod_config_value(0, "number", c.value);
        call("kiln_get_config_u32", guest_string("number"));
        EXPECT_EQ(ctx.r2, c.v0) << std::get<double>(c.value);
        call("kiln_get_config_double", guest_string("number"));
        // NaN is not equal to itself, so EXPECT_EQ would fail even on the right result.
        if (std::isnan(c.f0)) {
            EXPECT_TRUE(std::isnan(ctx.f0.d));
        } else {
            EXPECT_EQ(ctx.f0.d, c.f0);
        }
    }
    // An Enum value is stored as its index, here 1 for "b". Both number exports return that index,
    // while the string export returns 0 because the option is not a String.
    context->set_mod_config_value(0, "choice", uint32_t{1});
    call("kiln_get_config_u32", guest_string("choice"));
    EXPECT_EQ(ctx.r2, 1u);
    call("kiln_get_config_double", guest_string("choice"));
    EXPECT_EQ(ctx.f0.d, 1.0);
    call("kiln_get_config_string", guest_string("choice"));
    EXPECT_EQ(ctx.r2, 0u);
    call("kiln_get_config_u32", guest_string("undeclared"));
    EXPECT_EQ(ctx.r2, 0u);
}

// The block holds the text and its terminator, rounded up to a multiple of 16: 15 characters fit
// in 16 bytes, 16 characters need 17 and get 32, and the empty string still gets 16 for its
// terminator.
TEST_F(ModExports, StringsAreReturnedInSixteenByteBlocks) {
    struct Case {
        std::string text;
        uint32_t block;
    };
    const Case cases[] = {{std::string(15, 'x'), 16}, {"sixteen bytes!!!", 32}, {"", 16}, {"Hello, mod", 16}};
    for (const Case& c : cases) {
        // The peak request is a maximum over the heap's life. Without a new heap, the 32 of the
        // second case would still be there in the third, which expects 16.
        kiln::init_heap(rdram(), heap_start);
        context->set_mod_config_value(0, "text", c.text);
        testing::internal::CaptureStdout();
        call("kiln_get_config_string", guest_string("text"));
        testing::internal::GetCapturedStdout();
        ASSERT_NE(ctx.r2, 0u);
        EXPECT_EQ(ctx.r2 >> 32, 0xFFFFFFFFu) << "sign-extended";
        EXPECT_EQ(read_guest_string(ctx.r2), c.text);
        EXPECT_EQ(heap_diagnostics().peak_request_size, c.block) << c.text;
        uint64_t block = ctx.r2;
        call("kiln_free_config_string", block);
        EXPECT_EQ(heap_diagnostics().allocated, 0u);
    }
    // The bytes lie in guest byte order.
    context->set_mod_config_value(0, "text", std::string("abcd"));
    call("kiln_get_config_string", guest_string("text"));
    // 'a' to 'd' are 0x61 to 0x64, so the first character is the highest byte of the word.
    uint32_t word = kiln::guest_u32(rdram(), ctx.r2);
    EXPECT_EQ(word, 0x61626364u);
    call("kiln_free_config_string", 0);
}

TEST_F(ModExports, AnExhaustedHeapGivesNoString) {
    context->set_mod_config_value(0, "text", std::string("hello"));
    // Starting 0x400 (1,024) bytes before the end of usable guest memory leaves a heap so small
    // that a few 16-byte blocks use it up.
    kiln::init_heap(rdram(), 0x80000000u + kiln::rdram_usable_size - 0x400);
    testing::internal::CaptureStdout();
    while (kiln::alloc(rdram(), 16) != nullptr) {
    }
    testing::internal::GetCapturedStdout();
    call("kiln_get_config_string", guest_string("text"));
    EXPECT_EQ(ctx.r2, 0u);
}

TEST_F(ModExports, TheVersionIsWrittenToValidWordsOnly) {
    constexpr uint32_t words = 0x80200000;
    // The marker differs from each part of the version. The fourth word gets no part and must keep
    // it to the end.
    for (uint32_t i = 0; i < 4; i++) {
        kiln::guest_u32(rdram(), words + 4 * i) = 0xEEEEEEEE;
    }
    call("kiln_get_mod_version", kiln::sign_extend(words), kiln::sign_extend(words + 4), kiln::sign_extend(words + 8));
    EXPECT_EQ(kiln::guest_u32(rdram(), words), 1u);
    EXPECT_EQ(kiln::guest_u32(rdram(), words + 4), 4u);
    EXPECT_EQ(kiln::guest_u32(rdram(), words + 8), 2u);

    // Outside usable guest memory, below it, or not a word address: nothing is written.
    call("kiln_get_mod_version", 0x7FFFFFF0, 0xFFFFFFFFA0000000ull, kiln::sign_extend(words + 13));
    call("kiln_get_mod_version", 0x12345678ABCDEF00ull, 0, kiln::sign_extend(0x9FFFFFFE));
    // Rounding words + 13 down to a word would give words + 12, so a change here would mean that a
    // misaligned address was rounded instead of refused.
    EXPECT_EQ(kiln::guest_u32(rdram(), words + 12), 0xEEEEEEEEu);
}

TEST_F(ModExports, GuestStringsAreBounded) {
    // Invalid addresses read as "", which names no option.
    context->set_mod_config_value(0, "number", 7.0);
    for (uint64_t address : {0ull, 0x7FFFFFFFull, 0xFFFFFFFFA0000000ull, 0xFFFFFFFFFFFFFFFFull}) {
        call("kiln_get_config_u32", address);
        EXPECT_EQ(ctx.r2, 0u);
    }
    // A string running to the end of usable guest memory ends there.
    constexpr uint32_t last = 0x80000000u + kiln::rdram_usable_size - 6;
    // The six letters fill the last six bytes and no terminator follows. Getting 7 shows that the
    // whole name was read and that the read stopped at the boundary.
    for (uint32_t i = 0; i < 6; i++) {
        kiln::guest_u8(rdram(), last + i) = static_cast<uint8_t>("number"[i]);
    }
    call("kiln_get_config_u32", kiln::sign_extend(last));
    EXPECT_EQ(ctx.r2, 7u);
}

TEST_F(ModExports, PathsAreAbsolute) {
    call("kiln_get_mod_folder_path");
    EXPECT_EQ(read_guest_string(ctx.r2), fs::absolute(folder.path() / "mods").string());
}

TEST_F(ModExports, AModMovesTheSaveToItsOwnFolderUnderAPlainName) {
    ChildResult result = run_in_child([&] {
        kiln::start_game(u8"svsave.test");
        kiln::set_save_type(kiln::SaveType::Eep4k);
        hostos::init_saving(rdram());
        fs::path original = hostos::get_save_file_path();
        // Parent steps, both kinds of separator, an empty name and one of 300 characters must each
        // leave the path as it was.
        for (const std::string& name : std::vector<std::string>{"../escape", "a/b", "", "..", std::string(300, 'n'), "a\\b"}) {
            call("kiln_change_save_file", guest_string(name));
            EXPECT_EQ(hostos::get_save_file_path(), original) << name;
        }
        call("kiln_change_save_file", guest_string("extra"));
        EXPECT_EQ(hostos::get_save_file_path(), folder.path() / "saves" / "my_mod" / "extra.bin");
        call("kiln_get_save_file_path");
        EXPECT_EQ(read_guest_string(ctx.r2), (folder.path() / "saves" / "my_mod" / "extra.bin").string());
        hostos::quit();
        hostos::join_saving_thread();
        // The context's writer thread was not forked along: leave without destroying it.
        std::fflush(nullptr);
        // std::_Exit flushes no streams, hence the call before it. Failed expectations in the
        // child do not reach the parent's results, so they travel as exit status 1.
        std::_Exit(testing::Test::HasFailure() ? 1 : 0);
    });
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
    // These are the places "../escape" would lead to: up from the saves folder, and up from the
    // mod's own folder inside it.
    EXPECT_FALSE(fs::exists(folder.path() / "escape.bin"));
    EXPECT_FALSE(fs::exists(folder.path() / "saves" / "escape.bin"));
}
