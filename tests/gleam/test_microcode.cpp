// Recognising microcodes by the hashes of their segments, with libxxhash's one-shot XXH3-64 as
// the oracle, and the diagnostic for unknown ones.
#include <gtest/gtest.h>

#include <xxhash.h>

#include <map>
#include <random>
#include <string>

#include "gleam_gbi_database.hpp"
#include "recorder_fixture.hpp"

using namespace Gleam;

namespace {

// Checks how the microcode in two RAM segments is recognised and turned into a command table. The
// fixture fills a text and a data area with pseudo-random words, and the tests register entries
// holding hashes of chosen prefixes, then look up address pairs. A record is recognised when a
// matching text entry and a matching data entry both list it, and its kind selects the table. The
// segment lists are static state shared by the tests, so entries have to be added after the
// restore in SetUp. Later tests go through the interpreter, which adds caching and resets, and
// through the diagnostic that reads names from the data segment.
constexpr uint32_t Text = 0x400000;
constexpr uint32_t Data = 0x500000;

class Microcode : public ::testing::Test {
protected:
    void SetUp() override {
        GBIManager::restoreSegmentsForTesting();
        // The fixed seed gives the same bytes on each run, so a failure can be repeated. Random
        // contents also make prefixes of different length or start hash differently.
        std::mt19937 random(1234);
        for (uint32_t a = Text; a < Text + 0x2000; a += 4) {
            r.ram.writeWord(a, uint32_t(random()));
        }
        for (uint32_t a = Data; a < Data + 0x3000; a += 4) {
            r.ram.writeWord(a, uint32_t(random()));
        }
    }
    void TearDown() override { GBIManager::restoreSegmentsForTesting(); }

    // Hashes the bytes as they lie in the host array, the same pointer the look-ups receive, so
    // word order within RAM does not matter here.
    uint64_t hashOf(uint32_t address, uint32_t size) const { return XXH3_64bits(r.ram.data() + address, size); }
    void add(bool text, uint32_t size, uint64_t hash, std::vector<const GBIInfo *> candidates) {
        GBIManager::addSegmentForTesting(text, GBISegment{size, hash, std::move(candidates)});
    }
    // Clearing recognised first means a look-up that finds nothing yields null instead of the
    // record left by an earlier call.
    const GBIInfo *lookUp(uint32_t text = Text, uint32_t data = Data) {
        GBIManager &manager = r.interpreter.gbiManager;
        manager.recognised = nullptr;
        manager.getGBIForUCode(r.ram.data(), text, data);
        return manager.recognised;
    }

    // googletest builds a new fixture object for each test, so interpreter and RAM start fresh,
    // while the static segment lists outlive it and need the explicit restore.
    Recorder r;
};

} // namespace

TEST(MicrocodeDatabase, HoldsEveryRecordOnce) {
    std::map<GBIUCode, int> kinds;
    std::map<std::string, int> names;
    for (const GBIInfo *info : GBIRecords) {
        kinds[info->ucode]++;
        names[info->name]++;
    }
    EXPECT_EQ(std::size(GBIRecords), 110u);
    // The map merges equal keys, so 110 names from 110 records means that no name occurs twice.
    EXPECT_EQ(names.size(), 110u);
    const std::map<GBIUCode, int> expected = {{GBIUCode::None, 17},  {GBIUCode::F3D, 14},    {GBIUCode::F3DBRASSEL, 1}, {GBIUCode::F3DNX, 1},
                                              {GBIUCode::F3DWAVE, 1}, {GBIUCode::F3DEX, 30}, {GBIUCode::F3DEX2, 29},    {GBIUCode::F3DZEX2, 3},
                                              {GBIUCode::S2DEX, 4},   {GBIUCode::S2DEX2, 8}, {GBIUCode::L3DEX2, 2}};
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(F3D_BRASSEL.ucode, GBIUCode::F3DBRASSEL);
    EXPECT_STREQ(F3D_BRASSEL.name, "SW Version: 2.0G, 09-30-96 (SVX)");
}

TEST_F(Microcode, AnEntryMatchesExactlyTheOneShotHashOfItsPrefix) {
    const GBIInfo *a = &F3D_SDK_E, *b = &F3D_SDK_F, *c = &F3D_FIFO_SDK_E;
    struct Entry {
        // The length the entry claims. Where it differs from hashedSize, the stored hash belongs
        // to another prefix and the entry must not match.
        uint32_t size;
        // The prefix whose hash the entry stores.
        uint32_t hashedSize;
        const GBIInfo *record;
    };
    struct Case {
        const char *name;
        std::vector<Entry> text;
        const GBIInfo *expected;
    };
    // In the fourth case, c claims 0x800 bytes but stores the hash of 0x1000, so it fails; a
    // matches at 0x80 and b at 0x1000, and b wins as the later entry.
    const std::vector<Case> cases = {
        {"one entry", {{0x100, 0x100, a}}, a},
        {"the last match wins, equal sizes told apart", {{0x200, 0x100, c}, {0x100, 0x100, a}, {0x200, 0x200, b}}, b},
        {"a shorter prefix's hash at a longer size", {{0x300, 0x200, a}}, nullptr},
        {"a longer prefix's hash at a shorter size", {{0x800, 0x1000, c}, {0x80, 0x80, a}, {0x1000, 0x1000, b}}, b},
        {"one byte short", {{0x1421, 0x1420, a}}, nullptr},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // The cases all hash the same text area, so entries left from one case would match in the
        // next.
        GBIManager::restoreSegmentsForTesting();
        for (const Entry &e : k.text) {
            add(true, e.size, hashOf(Text, e.hashedSize), {e.record});
        }
        // The data entry lists all three records, which leaves the choice to the text entries
        // alone.
        add(false, 0x800, hashOf(Data, 0x800), {a, b, c});
        // Cases without a match print a diagnostic. It is captured and dropped to keep the test
        // output readable.
        testing::internal::CaptureStderr();
        EXPECT_EQ(lookUp(), k.expected);
        testing::internal::GetCapturedStderr();
    }
}

TEST_F(Microcode, SharedImagesAreToldApartByTheOtherSegment) {
    // One text image of three revisions, three data images.
    add(true, 0x1400, hashOf(Text, 0x1400), {&F3D_SDK_F, &F3D_SDK_UNKNOWN_G, &F3D_SDK_UNKNOWN_H});
    const std::vector<std::pair<uint32_t, const GBIInfo *>> data = {{Data, &F3D_SDK_F}, {Data + 0x800, &F3D_SDK_UNKNOWN_G}, {Data + 0x1000, &F3D_SDK_UNKNOWN_H}};
    for (const auto &[address, record] : data) {
        add(false, 0x800, hashOf(address, 0x800), {record});
    }
    for (const auto &[address, record] : data) {
        EXPECT_EQ(lookUp(Text, address), record) << record->name;
    }
    // The returned pointer is the manager's own table for the kind, not one made for the record.
    EXPECT_EQ(r.interpreter.gbiManager.getGBIForUCode(r.ram.data(), Text, Data), &r.interpreter.gbiManager.gbis[size_t(GBIUCode::F3D)]);

    // One data image of two variants, two text images.
    add(false, 0x800, hashOf(Data + 0x1800, 0x800), {&F3DEX_1_21, &F3DEX_1_21_A});
    // The first text image shares only F3DEX_1_21 with the data entry, the second only
    // F3DEX_1_21_A. Their ranges overlap, but they start 0x100 bytes apart and so hash
    // differently.
    add(true, 0x1430, hashOf(Text + 0x100, 0x1430), {&F3DEX_1_21, &F3DEX_1_23_A});
    add(true, 0x1430, hashOf(Text + 0x200, 0x1430), {&F3DEX_1_21_A});
    EXPECT_EQ(lookUp(Text + 0x100, Data + 0x1800), &F3DEX_1_21);
    EXPECT_EQ(lookUp(Text + 0x200, Data + 0x1800), &F3DEX_1_21_A);
}

TEST_F(Microcode, FailuresPrintTheirMessageOnceAndGiveNoTable) {
    add(true, 0x1000, hashOf(Text, 0x1000), {&F3D_SDK_E});
    // Both segments match an entry here, but the candidate lists have no record in common, which
    // is a different failure from an unknown segment.
    add(false, 0x800, hashOf(Data, 0x800), {&F3D_SDK_F});
    struct Case {
        const char *name;
        uint32_t data;
        const char *message;
    };
    const std::vector<Case> cases = {
        {"no shared record", Data, "Unable to find a GBI that is shared between the text and data segment. Is the GBI database configured incorrectly?\n"},
        {"unknown data", Data + 8, "Unable to find a matching GBI in the current database. This game is not supported in HLE.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the last address pair, so that the first task of each case does a look-up of its
        // own.
        r.interpreter.lastTextAddress = r.interpreter.lastDataAddress = 0;
        testing::internal::CaptureStderr();
        // Three tasks use the same pair, and the exact comparison below fails if the message is
        // printed more than once.
        for (int task = 0; task < 3; task++) {
            r.state->rsp->reset();
            r.interpreter.loadUCodeGBI(Text, c.data, true);
        }
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed, c.message);
        EXPECT_EQ(r.interpreter.currentGBI, nullptr);
    }
}

TEST_F(Microcode, OneLookUpPerAddressPairAndOneResetPerTask) {
    add(true, 0x1000, hashOf(Text, 0x1000), {&F3D_SDK_E});
    add(true, 0x1200, GBISegment::UnknownHash, {&F3D_SDK_F});
    add(false, 0x800, hashOf(Data, 0x800), {&F3D_SDK_E});
    testing::internal::CaptureStdout();
    r.interpreter.loadUCodeGBI(Text, Data, true);
    EXPECT_FLOAT_EQ(r.state->rsp->fogMul, 256.0f);
    // Moves fogMul away from its reset value, so the check after the second load can tell that a
    // reset took place.
    r.state->rsp->setFog(7, 7);
    // The top address bit and the two low bits must not make this a new pair: the hash line is
    // printed once, yet the RSP is still reset.
    r.interpreter.loadUCodeGBI(Text | 0x80000000u, Data | 3, true);
    const std::string printed = testing::internal::GetCapturedStdout();
    // The entry being prepared prints the one-shot value of its prefix, once.
    char expected[64];
    std::snprintf(expected, sizeof(expected), "HASH: 0x%016llXULL SIZE: 0x1200\n", static_cast<unsigned long long>(hashOf(Text, 0x1200)));
    EXPECT_EQ(printed, expected);
    EXPECT_FLOAT_EQ(r.state->rsp->fogMul, 256.0f);
    ASSERT_NE(r.interpreter.currentGBI, nullptr);
    EXPECT_EQ(r.interpreter.currentGBI->ucode, GBIUCode::F3D);
    EXPECT_EQ(r.state->rsp->cullBothMask, 0x3000u);
}

TEST_F(Microcode, KindsAndFlags) {
    GBIManager &manager = r.interpreter.gbiManager;
    // A record of kind None: the RDP commands only.
    add(true, 0x100, hashOf(Text, 0x100), {&ZSORTP_0_33});
    add(false, 0x100, hashOf(Data, 0x100), {&ZSORTP_0_33});
    GBI *none = manager.getGBIForUCode(r.ram.data(), Text, Data);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->ucode, GBIUCode::None);
    EXPECT_EQ(none->functions[0xB8], nullptr);
    EXPECT_NE(none->functions[0xE9], nullptr);

    // The flags of a kind's table are those of the record recognised last.
    add(true, 0x200, hashOf(Text + 0x400, 0x200), {&F3DEX2_FIFO_2_04H});
    add(true, 0x200, hashOf(Text + 0x800, 0x200), {&F3DEX2_FIFO_2_05});
    add(false, 0x200, hashOf(Data + 0x400, 0x200), {&F3DEX2_FIFO_2_04H, &F3DEX2_FIFO_2_05});
    manager.getGBIForUCode(r.ram.data(), Text + 0x400, Data + 0x400);
    EXPECT_EQ(manager.gbis[size_t(GBIUCode::F3DEX2)].flags.H, 1);
    // Both records use the one F3DEX2 table, so this look-up changes flags.H from 1 to 0 in place,
    // also for anyone holding a pointer from the earlier look-up.
    manager.getGBIForUCode(r.ram.data(), Text + 0x800, Data + 0x400);
    EXPECT_EQ(manager.gbis[size_t(GBIUCode::F3DEX2)].flags.H, 0);
    EXPECT_EQ(manager.recognised, &F3DEX2_FIFO_2_05);

    // The game's table: slots 0xB1 and 0xBD replaced, the rest as the first-generation table.
    GBI *game = manager.getGBIForKind(GBIUCode::F3DBRASSEL);
    GBI *f3d = manager.getGBIForKind(GBIUCode::F3D);
    for (uint32_t op = 0; op < 256; op++) {
        if (op != 0xB1 && op != 0xBD) {
            EXPECT_EQ(game->functions[op], f3d->functions[op]) << op;
        }
    }
    EXPECT_NE(game->functions[0xB1], nullptr);
    // Slot 0xBD takes the function that the first-generation table holds at 0xBC.
    EXPECT_EQ(game->functions[0xBD], f3d->functions[0xBC]);
}

TEST_F(Microcode, TheDiagnosticReadsTheDataSegment) {
    auto writeText = [&](uint32_t address, const std::string &text) {
        for (size_t k = 0; k < text.size(); k++) {
            r.ram.writeByte(address + uint32_t(k), uint8_t(text[k]));
        }
    };
    struct Case {
        const char *name;
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a second-generation name", "RSP Gfx ucode F3DEX.fifo 2.08\n",
         "Detected name in data: RSP Gfx ucode F3DEX.fifo 2.08\nDetected text size is 0x1190\nEstimated data size is 0x420\n"},
        {"a second-generation 2D name", "RSP Gfx ucode S2DEX  fifo 2.05\0", "Detected name in data: RSP Gfx ucode S2DEX  fifo 2.05\nDetected text size is 0x1790\n"},
        {"an older name", "RSP SW Version: 2.0D, 04-01-96\n", "Detected name in data: RSP SW Version: 2.0D, 04-01-96\n"},
        {"no name", "rsp nothing here\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Zeroing removes the previous case's name and supplies the terminator: building a
        // std::string from a literal stops at its first NUL, so the written "\0" is not in the
        // text.
        for (uint32_t a = Data; a < Data + 0x800; a += 4) {
            r.ram.writeWord(a, 0);
        }
        writeText(Data + 0x200, std::string(c.text.c_str(), c.text.size()));
        // Sizes are planted for every case, and the name decides which are read. Here 0x1000 and
        // 0x18F give 0x1190, one more than their sum; for the 2D name, 0x1700 and 0x8F give
        // 0x1790.
        r.ram.writeWord(Data + 0x410, 0x1000);
        r.ram.writeHalf(Data + 0x414, 0x18F);
        r.ram.writeHalf(Data + 0x380, 0x420);
        r.ram.writeWord(Data + 0x31C, 0x1700);
        r.ram.writeHalf(Data + 0x320, 0x8F);
        testing::internal::CaptureStderr();
        GBIManager::deduceGBIInformation(r.ram.data(), Text, Data);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
    }

    // A name that runs to the end of the 2,048 bytes is cut there.
    for (uint32_t a = Data; a < Data + 0x1000; a += 4) {
        r.ram.writeWord(a, 0x41414141);
    }
    writeText(Data + 0x7F0, "RSP");
    testing::internal::CaptureStderr();
    GBIManager::deduceGBIInformation(r.ram.data(), Text, Data);
    // The name starts 16 bytes before the limit: three letters of RSP and 13 of the filler.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Detected name in data: RSP" + std::string(0x800 - 0x7F0 - 3, 'A') + "\n");
}
