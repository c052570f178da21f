/*
 * Tests the bookkeeping of Context when symbols are added to it directly, without any file. The
 * add methods append to a list and also record the position in a lookup by name, and the tests fix
 * what happens when a name comes twice: a reference symbol keeps the first entry, an import moves
 * to the newest, a dependency event reuses the existing one, and an event takes a reference
 * symbol's name over. Copying a base context's sections and functions into a mod and moving a
 * context are covered as well.
 */
#include "crucible/context.hpp"

#include <gtest/gtest.h>

using namespace Crucible;

namespace {

// Section i starts at vram 0x80000000 + 0x10000 * i, so a symbol's expected offset can be read
// from the low digits of its address.
Context context_with_reference_sections(size_t count) {
    Context ctx;
    for (uint32_t i = 0; i < count; i++) {
        ctx.reference_sections.push_back(ReferenceSection{0x1000 * i, 0x80000000 + 0x10000 * i, 0x1000, true});
    }
    return ctx;
}

Function make_function(const std::string& name, uint32_t vram, uint16_t section_index) {
    Function func;
    func.name = name;
    func.vram = vram;
    func.section_index = section_index;
    return func;
}

Section make_section(uint32_t rom, uint32_t vram, uint32_t size, bool relocatable) {
    Section section;
    section.rom = rom;
    section.vram = vram;
    section.size = size;
    section.relocatable = relocatable;
    return section;
}

void add_dependency(Context& ctx, const std::string& id) {
    // The new index is the map's size before insertion, so ids are numbered 0, 1, 2 in order of
    // adding. The two per-dependency tables must grow with the map, because they are indexed by
    // that number.
    ctx.dependencies_by_name.emplace(id, ctx.dependencies_by_name.size());
    ctx.dependency_event_indices.resize(ctx.dependencies_by_name.size());
    ctx.import_symbol_indices.resize(ctx.dependencies_by_name.size());
}

} // namespace

TEST(Context, DefaultFlags) {
    Context ctx;
    EXPECT_TRUE(ctx.skip_reference_addend_check);
    EXPECT_FALSE(ctx.reference_sections_relocatable);
    EXPECT_FALSE(ctx.lookup_all_calls);
    EXPECT_FALSE(ctx.trace_mode);
}

TEST(Context, ReferenceSymbolsKeepTheFirstNameAndCheckTheSection) {
    Context ctx = context_with_reference_sections(5);
    ASSERT_TRUE(ctx.add_reference_symbol("f", 1, 0x80010020, true));
    ASSERT_TRUE(ctx.add_reference_symbol("f", 2, 0x80020040, true));
    ASSERT_EQ(ctx.reference_symbols.size(), 2u);
    EXPECT_EQ(ctx.reference_symbols[0].section_offset, 0x20u);
    EXPECT_EQ(ctx.reference_symbols[1].section_offset, 0x40u);
    EXPECT_EQ(ctx.reference_symbols_by_name.at("f").symbol_index, 0u);

    // Five sections have indices 0 to 4, so 5 is refused, and the refusal must leave both the list
    // and the name lookup untouched.
    EXPECT_FALSE(ctx.add_reference_symbol("g", 5, 0x80000000, false));
    EXPECT_EQ(ctx.reference_symbols.size(), 2u);
    EXPECT_FALSE(ctx.reference_symbols_by_name.contains("g"));

    // section_absolute is exempt from the range check, and with no section start to subtract, the
    // whole address is kept as the offset.
    ASSERT_TRUE(ctx.add_reference_symbol("abs", section_absolute, 0x80123456, false));
    EXPECT_EQ(ctx.reference_symbols.back().section_offset, 0x80123456u);
    EXPECT_EQ(ctx.reference_symbols.back().section_index, section_absolute);
}

TEST(Context, EventSymbolTakesOverAReferenceName) {
    Context ctx = context_with_reference_sections(1);
    ASSERT_TRUE(ctx.add_reference_symbol("on_frame", 0, 0x80000010, true));
    ctx.add_event_symbol("on_frame");
    const SymbolReference& ref = ctx.reference_symbols_by_name.at("on_frame");
    EXPECT_EQ(ref.section_index, section_event);
    // The index now counts within event_symbols, no longer within reference_symbols.
    EXPECT_EQ(ref.symbol_index, 0u);
    ASSERT_EQ(ctx.event_symbols.size(), 1u);
    EXPECT_EQ(ctx.event_symbols[0].base.section_index, section_event);
    EXPECT_TRUE(ctx.event_symbols[0].base.is_function);
}

TEST(Context, DependencyEventsAreSharedPerDependency) {
    Context ctx;
    // 99 is a marker: the refused call, made while there are no dependencies, must not write to
    // the output argument.
    size_t index = 99;
    EXPECT_FALSE(ctx.add_dependency_event("tick", 0, index));
    EXPECT_EQ(index, 99u);

    add_dependency(ctx, "mod_a");
    add_dependency(ctx, "mod_b");
    ASSERT_TRUE(ctx.add_dependency_event("tick", 0, index));
    EXPECT_EQ(index, 0u);
    ASSERT_TRUE(ctx.add_dependency_event("tick", 0, index));
    EXPECT_EQ(index, 0u);
    ASSERT_TRUE(ctx.add_dependency_event("tick", 1, index));
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(ctx.dependency_events.size(), 2u);
}

TEST(Context, ImportSymbolsOverwriteByName) {
    Context ctx;
    add_dependency(ctx, "mod_a");
    ctx.add_import_symbol("f", 0);
    // The second import is stored as a new entry and the name then leads to it, at index 1; the
    // first entry stays in the list.
    ctx.add_import_symbol("f", 0);
    ASSERT_EQ(ctx.import_symbols.size(), 2u);
    EXPECT_EQ(ctx.import_symbol_indices[0].at("f"), 1u);
    EXPECT_EQ(ctx.import_symbols[1].base.section_index, section_import);
    EXPECT_EQ(ctx.import_symbols[1].dependency_index, 0u);
}

TEST(Context, ImportReferenceContextCopiesSectionsAndFunctions) {
    Context base;
    base.sections.push_back(make_section(0x1000, 0x80000400, 0x100, false));
    base.sections.push_back(make_section(0x2000, 0x80100000, 0x200, true));
    base.functions.push_back(make_function("a", 0x80000410, 0));
    base.functions.push_back(make_function("b", 0x80100020, 1));

    Context mod;
    ASSERT_TRUE(mod.import_reference_context(base));
    ASSERT_EQ(mod.reference_sections.size(), 2u);
    EXPECT_EQ(mod.reference_sections[1].rom, 0x2000u);
    EXPECT_TRUE(mod.reference_sections[1].relocatable);
    ASSERT_EQ(mod.reference_symbols.size(), 2u);
    EXPECT_EQ(mod.reference_symbols[0].section_offset, 0x10u);
    EXPECT_EQ(mod.reference_symbols[1].section_offset, 0x20u);
    EXPECT_TRUE(mod.reference_symbols[1].is_function);

    // Section index 7 does not exist among the two sections, so the import fails. It is not rolled
    // back: the two functions before the bad one have already become reference symbols.
    base.functions.push_back(make_function("bad", 0x80000000, 7));
    Context mod2;
    EXPECT_FALSE(mod2.import_reference_context(base));
    EXPECT_EQ(mod2.reference_symbols.size(), 2u);
}

TEST(Context, MoveAssignmentTransfersEverything) {
    Context a;
    a.functions.push_back(make_function("f", 0x80000000, 0));
    a.rom = {1, 2, 3};
    a.lookup_all_calls = true;
    Context b;
    b = std::move(a);
    EXPECT_EQ(b.functions.size(), 1u);
    EXPECT_EQ(b.rom.size(), 3u);
    EXPECT_TRUE(b.lookup_all_calls);
}
