// The microcode database: one record per known graphics microcode, and the index of text and data
// segment hashes that recognises them (XXH3-64, seed 0, of the first bytes of each segment as
// guest memory holds them, every 32-bit word in host byte order).
#pragma once

#include <cstdint>
#include <vector>

#include "gleam_gbi.hpp"

namespace Gleam {

// One known microcode.
struct GBIInfo {
    // Points at a string literal, which has static storage, so a record owns nothing and can be
    // constexpr. Text and kind are entered separately for each record: changing the text does not
    // change which table is used.
    const char *name;
    // Its numeric value is the index into GBIManager::gbis, so all records of one kind share one
    // command table. F3DEX, for example, is 6 and selects gbis[6].
    GBIUCode ucode;
    // Filled by position in the records below, in the order LX, NoN, Rej, H: {1, 0, 1, 0} sets LX
    // and Rej. Reordering the members of GBIFlags would still compile but change the meaning of
    // the records. The flags vary within a kind, so they cannot be worked out from ucode.
    GBIFlags flags;
    // The microcode lights with point lights.
    uint8_t pointLighting;
};

// One index entry: the hash of a segment's first size bytes and the records whose segment has it.
// An entry being prepared stores the all-ones hash, and every lookup prints the value to enter.
struct GBISegment {
    // A marker rather than a property of the hash: XXH3-64 could in principle yield all ones too,
    // but with odds of one in 2^64.
    static constexpr uint64_t UnknownHash = 0xFFFFFFFFFFFFFFFFull;

    // Counted in bytes from the start of the segment. The hash belongs to exactly this length, so
    // changing one means computing the other again. It is also the sort key of the index, so an
    // entry inserted later has to go to its place by size.
    uint32_t size = 0;
    // Depends on how the words lie in host memory: on a little-endian host the word 0x11223344 is
    // hashed as the bytes 44 33 22 11, so hashing a big-endian dump gives another value. The
    // default 0 is not the marker for an entry being prepared; UnknownHash has to be set
    // explicitly.
    uint64_t hash = 0;
    // Does not own the records; the ones below have static storage, so their pointers stay valid
    // for the whole run. More than one entry means that this segment alone does not settle which
    // microcode it is.
    std::vector<const GBIInfo *> candidates;
};

// The index, sorted by size (ascending) at the first manager's construction.
extern std::vector<GBISegment> textSegments;
// Kept apart from the text entries, so each kind of segment has its own list and its own size
// order. Both lists are mutable globals rather than members of a manager, so an entry added for a
// test is seen by all managers until restoreSegmentsForTesting.
extern std::vector<GBISegment> dataSegments;

// Being inline, each record is one object with one address in the whole program, so pointers to it
// from different translation units compare equal. The records down to L3DEX2_FIFO_2_05_TITLE_A
// have kind None: they can be named, but their table handles only the RDP commands.
inline constexpr GBIInfo F3D_NON_SDK_UNKNOWN_D = {"2.0D, 04-01-96 (F3D.NoN SDK Unknown)", GBIUCode::None, {0, 1, 0, 0}, 0};
inline constexpr GBIInfo F3DTEXA_1_23 = {"F3DTEX/A 1.23", GBIUCode::None, {0, 0, 0, 0}, 0};
// Flags are stored even for kind None, here LX and Rej.
inline constexpr GBIInfo F3DFLX2_FIFO_2_03F_REJ = {"F3DFLX2.fifo 2.03F.ReJ", GBIUCode::None, {1, 0, 1, 0}, 0};
inline constexpr GBIInfo F3DAM2_FIFO_2_05 = {"F3DAM2.fifo 2.05", GBIUCode::None, {0, 0, 0, 0}, 0};
// The four S2D records are not given the S2DEX kind. Their version text, 2.0H, also opens the name
// of F3D_SDK_UNKNOWN_H, which is of kind F3D, so that text alone does not tell the kind.
inline constexpr GBIInfo S2D = {"2.0H, 02-12-97 (S2D)", GBIUCode::None, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo S2D_A = {"2.0H, 02-12-97 (S2D Variant)", GBIUCode::None, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo S2D_FIFO = {"2.0H, 02-12-97 (S2D.fifo)", GBIUCode::None, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo S2D_FIFO_A = {"2.0H, 02-12-97 (S2D.fifo Variant)", GBIUCode::None, {0, 0, 0, 0}, 0};
// The L3DEX 1.x records stay at None; the line microcode's table belongs to the separate kind
// L3DEX2.
inline constexpr GBIInfo L3DEX_1_00 = {"L3DEX 1.00", GBIUCode::None, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo L3DEX_1_21 = {"L3DEX 1.21", GBIUCode::None, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo L3DEX_1_23_A = {"L3DEX 1.23 (Variant)", GBIUCode::None, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo L3DEX_1_23 = {"L3DEX 1.23", GBIUCode::None, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo ZSORTP_0_33 = {"ZSortp 0.33", GBIUCode::None, {0, 0, 0, 0}, 0};
// Kind None although F3DEX2_FIFO_2_08 and its relatives use the F3DEX2 table. The kind has to be
// read from the record, not from the start of its name.
inline constexpr GBIInfo F3DEX2_2_08_TITLE_A = {"F3DEX2 2.08 (Title Variant A)", GBIUCode::None, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo F3DEX2_NON_FIFO_2_05_TITLE_A = {"F3DEX2.NoN.fifo 2.05 (Title Variant A)", GBIUCode::None, {0, 1, 0, 0}, 0};
inline constexpr GBIInfo L3D_TITLE_A = {"L3D (Title Variant A)", GBIUCode::None, {0, 0, 0, 0}, 0};
// Differs from L3DEX2_FIFO_2_05 in kind as well as name: that one gets the L3DEX2 table, this one
// None.
inline constexpr GBIInfo L3DEX2_FIFO_2_05_TITLE_A = {"L3DEX2.fifo 2.05 (Title Variant A)", GBIUCode::None, {0, 0, 0, 0}, 0};
// From here to the end of the records the kind is never None. The F3D records share the table at
// index 2, and NoN is the only flag that varies among them.
inline constexpr GBIInfo F3D_SDK_E = {"2.0D, 04-01-96 (F3D SDK 2.0E)", GBIUCode::F3D, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo F3D_SDK_F = {"2.0D, 04-01-96 (F3D SDK 2.0F)", GBIUCode::F3D, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo F3D_SDK_UNKNOWN_G = {"2.0G, 09-30-96 (F3D SDK Unknown)", GBIUCode::F3D, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo F3D_SDK_UNKNOWN_H = {"2.0H, 02-12-97 (F3D SDK Unknown)", GBIUCode::F3D, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo F3D_FIFO_SDK_E = {"2.0D, 04-01-96 (F3D.fifo SDK 2.0E)", GBIUCode::F3D, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo F3D_NON_SDK_E = {"2.0D, 04-01-96 (F3D.NoN SDK 2.0E)", GBIUCode::F3D, {0, 1, 0, 0}, 0};
inline constexpr GBIInfo F3D_NON_SDK_UNKNOWN_G = {"2.0G, 09-30-96 (F3D.NoN SDK Unknown)", GBIUCode::F3D, {0, 1, 0, 0}, 0};
inline constexpr GBIInfo F3D_NON_FIFO_SDK_E = {"2.0D, 04-01-96 (F3D.NoN.fifo SDK 2.0E)", GBIUCode::F3D, {0, 1, 0, 0}, 0};
inline constexpr GBIInfo F3D_FIFO_SDK_F = {"2.0D, 04-01-96 (F3D.fifo SDK 2.0F)", GBIUCode::F3D, {0, 0, 0, 0}, 0};
// The five variants A to E are equal in kind and flags and differ only in name, so they behave as
// one microcode once the table is chosen.
inline constexpr GBIInfo F3D_TITLE_A = {"F3D (Title Variant A)", GBIUCode::F3D, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo F3D_TITLE_B = {"F3D (Title Variant B)", GBIUCode::F3D, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo F3D_TITLE_C = {"F3D (Title Variant C)", GBIUCode::F3D, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo F3D_TITLE_D = {"F3D (Title Variant D)", GBIUCode::F3D, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo F3D_TITLE_E = {"F3D (Title Variant E)", GBIUCode::F3D, {0, 0, 0, 0}, 0};
// Has its own kind because its table replaces the matrix pop with a second move-word and adds the
// command for up to four triangles.
inline constexpr GBIInfo F3D_BRASSEL = {"SW Version: 2.0G, 09-30-96 (SVX)", GBIUCode::F3DBRASSEL, {0, 0, 0, 0}, 0};
// Needs its own kind because its vertices are 12 bytes long and take their colours from a table,
// so another vertex handler would step through them wrongly.
inline constexpr GBIInfo F3D_NX = {"SW Version: Unknown (NX)", GBIUCode::F3DNX, {0, 0, 0, 0}, 0};
// Named like the F3D title variants but of another kind, because the encoding of vertex indices
// differs: vertex 3 is stored as 15 here (times 5), but as 6 in F3DEX (times 2).
inline constexpr GBIInfo F3D_WAVE = {"F3D (Title Variant W)", GBIUCode::F3DWAVE, {0, 0, 0, 0}, 0};
// Start of the F3DEX kind, index 6. LX, NoN and Rej vary within it, while H stays 0.
inline constexpr GBIInfo F3DEX_0_95 = {"F3DEX 0.95", GBIUCode::F3DEX, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo F3DLX_0_95 = {"F3DLX 0.95", GBIUCode::F3DEX, {1, 0, 0, 0}, 0};
inline constexpr GBIInfo F3DEX_0_96 = {"F3DEX 0.96", GBIUCode::F3DEX, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo F3DEX_1_00 = {"F3DEX 1.00", GBIUCode::F3DEX, {0, 0, 0, 0}, 0};
// LX is set for the F3DLP names as well as the F3DLX ones, here together with Rej.
inline constexpr GBIInfo F3DLP_0_96_REJ = {"F3DLP 0.96.Rej", GBIUCode::F3DEX, {1, 0, 1, 0}, 0};
inline constexpr GBIInfo F3DEX_1_21 = {"F3DEX 1.21", GBIUCode::F3DEX, {0, 0, 0, 0}, 0};
// Equal to F3DEX_1_23 in everything but the name, yet a separate object, so the two are told apart
// by address or name and not by their settings.
inline constexpr GBIInfo F3DEX_1_23_A = {"F3DEX 1.23 (Variant)", GBIUCode::F3DEX, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo F3DEX_1_21_A = {"F3DEX 1.21 (Variant)", GBIUCode::F3DEX, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo F3DLX_1_21 = {"F3DLX 1.21", GBIUCode::F3DEX, {1, 0, 0, 0}, 0};
inline constexpr GBIInfo F3DLX_1_23_A = {"F3DLX 1.23 (Variant)", GBIUCode::F3DEX, {1, 0, 0, 0}, 0};
inline constexpr GBIInfo F3DLX_1_21_REJ = {"F3DLX 1.21.Rej", GBIUCode::F3DEX, {1, 0, 1, 0}, 0};
inline constexpr GBIInfo F3DLP_1_21_REJ = {"F3DLP 1.21.Rej", GBIUCode::F3DEX, {1, 0, 1, 0}, 0};
inline constexpr GBIInfo F3DLX_1_22 = {"F3DLX 1.22", GBIUCode::F3DEX, {1, 0, 0, 0}, 0};
inline constexpr GBIInfo F3DEX_1_23 = {"F3DEX 1.23", GBIUCode::F3DEX, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo F3DLX_1_23 = {"F3DLX 1.23", GBIUCode::F3DEX, {1, 0, 0, 0}, 0};
inline constexpr GBIInfo F3DLX_1_23_REJ = {"F3DLX 1.23.Rej", GBIUCode::F3DEX, {1, 0, 1, 0}, 0};
inline constexpr GBIInfo F3DLX_1_23_REJ_A = {"F3DLX 1.23.Rej (Variant)", GBIUCode::F3DEX, {1, 0, 1, 0}, 0};
inline constexpr GBIInfo F3DLP_1_23_REJ = {"F3DLP 1.23.Rej", GBIUCode::F3DEX, {1, 0, 1, 0}, 0};
inline constexpr GBIInfo F3DEX_NON_0_96 = {"F3DEX.NoN 0.96", GBIUCode::F3DEX, {0, 1, 0, 0}, 0};
inline constexpr GBIInfo F3DEX_NON_1_00 = {"F3DEX.NoN 1.00", GBIUCode::F3DEX, {0, 1, 0, 0}, 0};
// LX and NoN are independent and may both be set. NoN and Rej do not occur together in any of
// these records.
inline constexpr GBIInfo F3DLX_NON_1_00 = {"F3DLX.NoN 1.00", GBIUCode::F3DEX, {1, 1, 0, 0}, 0};
inline constexpr GBIInfo F3DEX_NON_1_21 = {"F3DEX.NoN 1.21", GBIUCode::F3DEX, {0, 1, 0, 0}, 0};
inline constexpr GBIInfo F3DEX_NON_1_22 = {"F3DEX.NoN 1.22", GBIUCode::F3DEX, {0, 1, 0, 0}, 0};
inline constexpr GBIInfo F3DEX_NON_1_23_A = {"F3DEX.NoN 1.23 (Variant)", GBIUCode::F3DEX, {0, 1, 0, 0}, 0};
inline constexpr GBIInfo F3DEX_NON_1_21_A = {"F3DEX.NoN 1.21 (Variant)", GBIUCode::F3DEX, {0, 1, 0, 0}, 0};
inline constexpr GBIInfo F3DLX_NON_1_21 = {"F3DLX.NoN 1.21", GBIUCode::F3DEX, {1, 1, 0, 0}, 0};
inline constexpr GBIInfo F3DLX_NON_1_23_A = {"F3DLX.NoN 1.23 (Variant)", GBIUCode::F3DEX, {1, 1, 0, 0}, 0};
inline constexpr GBIInfo F3DEX_NON_1_22_A = {"F3DEX.NoN 1.22 (Variant)", GBIUCode::F3DEX, {0, 1, 0, 0}, 0};
inline constexpr GBIInfo F3DEX_NON_1_23 = {"F3DEX.NoN 1.23", GBIUCode::F3DEX, {0, 1, 0, 0}, 0};
inline constexpr GBIInfo F3DLX_NON_1_23 = {"F3DLX.NoN 1.23", GBIUCode::F3DEX, {1, 1, 0, 0}, 0};
// Start of the F3DEX2 kind, index 7. Its opcodes are laid out anew and its matrix push flag is
// inverted, so a record entered here with kind F3DEX would have its commands sent to the wrong
// handlers.
inline constexpr GBIInfo F3DEX2_FIFO_2_03 = {"F3DEX2.fifo 2.03", GBIUCode::F3DEX2, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo F3DLX2_FIFO_2_03_REJ = {"F3DLX2.fifo 2.03.Rej", GBIUCode::F3DEX2, {1, 0, 1, 0}, 0};
inline constexpr GBIInfo F3DEX2_FIFO_2_04 = {"F3DEX2.fifo 2.04", GBIUCode::F3DEX2, {0, 0, 0, 0}, 0};
// One of two records with H set; the other is F3DEX2_NON_FIFO_2_08H.
inline constexpr GBIInfo F3DEX2_FIFO_2_04H = {"F3DEX2.fifo 2.04H", GBIUCode::F3DEX2, {0, 0, 0, 1}, 0};
inline constexpr GBIInfo F3DEX2_FIFO_2_05 = {"F3DEX2.fifo 2.05", GBIUCode::F3DEX2, {0, 0, 0, 0}, 0};
// Rej without LX, unlike the F3DLX2 Rej records, which set both.
inline constexpr GBIInfo F3DEX2_FIFO_2_05_REJ = {"F3DEX2.fifo 2.05.Rej", GBIUCode::F3DEX2, {0, 0, 1, 0}, 0};
inline constexpr GBIInfo F3DEX2_FIFO_2_06_REJ = {"F3DEX2.fifo 2.06.Rej", GBIUCode::F3DEX2, {0, 0, 1, 0}, 0};
inline constexpr GBIInfo F3DLX2_FIFO_2_05_REJ = {"F3DLX2.fifo 2.05.Rej", GBIUCode::F3DEX2, {1, 0, 1, 0}, 0};
inline constexpr GBIInfo F3DLX2_FIFO_2_06_REJ = {"F3DLX2.fifo 2.06.Rej", GBIUCode::F3DEX2, {1, 0, 1, 0}, 0};
inline constexpr GBIInfo F3DEX2_FIFO_2_06 = {"F3DEX2.fifo 2.06", GBIUCode::F3DEX2, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo F3DEX2_FIFO_2_07 = {"F3DEX2.fifo 2.07", GBIUCode::F3DEX2, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo F3DEX2_FIFO_2_08 = {"F3DEX2.fifo 2.08", GBIUCode::F3DEX2, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo F3DEX2_FIFO_2_08_REJ = {"F3DEX2.fifo 2.08.Rej", GBIUCode::F3DEX2, {0, 0, 1, 0}, 0};
inline constexpr GBIInfo F3DLX2_FIFO_2_08_REJ = {"F3DLX2.fifo 2.08.Rej", GBIUCode::F3DEX2, {1, 0, 1, 0}, 0};
// Same kind and flags as F3DEX2_FIFO_2_08; only pointLighting differs. As both share one table,
// the kind alone cannot tell whether point lights are used.
inline constexpr GBIInfo F3DEX2_FIFO_2_08_PL = {"F3DEX2.fifo 2.08 (POSLIGHT)", GBIUCode::F3DEX2, {0, 0, 0, 0}, 1};
// The xbus records carry the same settings as their fifo namesakes: 2.05, for instance, differs
// from F3DEX2_FIFO_2_05 only in name.
inline constexpr GBIInfo F3DEX2_XBUS_2_05 = {"F3DEX2.xbus 2.05", GBIUCode::F3DEX2, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo F3DEX2_XBUS_2_07 = {"F3DEX2.xbus 2.07", GBIUCode::F3DEX2, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo F3DLX2_XBUS_2_07_REJ = {"F3DLX2.xbus 2.07.Rej", GBIUCode::F3DEX2, {1, 0, 1, 0}, 0};
inline constexpr GBIInfo F3DEX2_XBUS_2_08 = {"F3DEX2.xbus 2.08", GBIUCode::F3DEX2, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo F3DLX2_XBUS_2_08_REJ = {"F3DLX2.xbus 2.08.Rej", GBIUCode::F3DEX2, {1, 0, 1, 0}, 0};
inline constexpr GBIInfo F3DEX2_NON_FIFO_2_03 = {"F3DEX2.NoN.fifo 2.03", GBIUCode::F3DEX2, {0, 1, 0, 0}, 0};
inline constexpr GBIInfo F3DEX2_NON_FIFO_2_04 = {"F3DEX2.NoN.fifo 2.04", GBIUCode::F3DEX2, {0, 1, 0, 0}, 0};
inline constexpr GBIInfo F3DEX2_NON_FIFO_2_05 = {"F3DEX2.NoN.fifo 2.05", GBIUCode::F3DEX2, {0, 1, 0, 0}, 0};
inline constexpr GBIInfo F3DEX2_NON_FIFO_2_06 = {"F3DEX2.NoN.fifo 2.06", GBIUCode::F3DEX2, {0, 1, 0, 0}, 0};
inline constexpr GBIInfo F3DEX2_NON_FIFO_2_07 = {"F3DEX2.NoN.fifo 2.07", GBIUCode::F3DEX2, {0, 1, 0, 0}, 0};
inline constexpr GBIInfo F3DEX2_NON_FIFO_2_08 = {"F3DEX2.NoN.fifo 2.08", GBIUCode::F3DEX2, {0, 1, 0, 0}, 0};
// Combines NoN with H, written {0, 1, 0, 1}.
inline constexpr GBIInfo F3DEX2_NON_FIFO_2_08H = {"F3DEX2.NoN.fifo 2.08H", GBIUCode::F3DEX2, {0, 1, 0, 1}, 0};
inline constexpr GBIInfo F3DEX2_NON_XBUS_2_06 = {"F3DEX2.NoN.xbus 2.06", GBIUCode::F3DEX2, {0, 1, 0, 0}, 0};
inline constexpr GBIInfo F3DEX2_NON_XBUS_2_08 = {"F3DEX2.NoN.xbus 2.08", GBIUCode::F3DEX2, {0, 1, 0, 0}, 0};
// Start of the F3DZEX2 kind, index 8, which is separate because it branches on a vertex's W
// instead of its depth. The H flag is 0 here despite the last letter of the name, and
// pointLighting is 0, unlike in the two records that follow.
inline constexpr GBIInfo F3DZEX2_NON_FIFO_2_06H = {"F3DZEX2.NoN.fifo 2.06H", GBIUCode::F3DZEX2, {0, 1, 0, 0}, 0};
inline constexpr GBIInfo F3DZEX2_NON_FIFO_2_08I = {"F3DZEX2.NoN.fifo 2.08I", GBIUCode::F3DZEX2, {0, 1, 0, 0}, 1};
inline constexpr GBIInfo F3DZEX2_NON_FIFO_2_08J = {"F3DZEX2.NoN.fifo 2.08J", GBIUCode::F3DZEX2, {0, 1, 0, 0}, 1};
// Start of the sprite kinds. The S2DEX and S2DEX2 records set no flags and no point lighting, so
// only the kind matters for them.
inline constexpr GBIInfo S2DEX_1_03 = {"S2DEX 1.03", GBIUCode::S2DEX, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo S2DEX_1_05 = {"S2DEX 1.05", GBIUCode::S2DEX, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo S2DEX_1_06 = {"S2DEX 1.06", GBIUCode::S2DEX, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo S2DEX_1_07 = {"S2DEX 1.07", GBIUCode::S2DEX, {0, 0, 0, 0}, 0};
// A kind apart from S2DEX, with its own move-word and first half-word handlers and its own resets.
inline constexpr GBIInfo S2DEX2_FIFO_2_04 = {"S2DEX2.fifo 2.04", GBIUCode::S2DEX2, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo S2DEX2_FIFO_2_05 = {"S2DEX2.fifo 2.05", GBIUCode::S2DEX2, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo S2DEX2_FIFO_2_06 = {"S2DEX2.fifo 2.06", GBIUCode::S2DEX2, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo S2DEX2_FIFO_2_07 = {"S2DEX2.fifo 2.07", GBIUCode::S2DEX2, {0, 0, 0, 0}, 0};
// Equal to S2DEX2_FIFO_2_05 except for the name, and placed after 2.07, so the records are not
// strictly in version order.
inline constexpr GBIInfo S2DEX2_FIFO_2_05_SAFE = {"S2DEX2.fifo 2.05 [Safe]", GBIUCode::S2DEX2, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo S2DEX2_FIFO_2_08 = {"S2DEX2.fifo 2.08", GBIUCode::S2DEX2, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo S2DEX2_XBUS_2_06 = {"S2DEX2.xbus 2.06", GBIUCode::S2DEX2, {0, 0, 0, 0}, 0};
inline constexpr GBIInfo S2DEX2_XBUS_2_08 = {"S2DEX2.xbus 2.08", GBIUCode::S2DEX2, {0, 0, 0, 0}, 0};
// Start of the L3DEX2 kind, index 11, whose line command draws nothing.
inline constexpr GBIInfo L3DEX2_FIFO_2_05 = {"L3DEX2.fifo 2.05", GBIUCode::L3DEX2, {0, 0, 0, 0}, 0};
// A record added here also has to be entered in GBIRecords at the matching place; that list is
// written by hand, and the compiler does not notice a missing entry.
inline constexpr GBIInfo L3DEX2_FIFO_2_08 = {"L3DEX2.fifo 2.08", GBIUCode::L3DEX2, {0, 0, 0, 0}, 0};

// Every record, in the order above.
inline constexpr const GBIInfo *GBIRecords[] = {
    &F3D_NON_SDK_UNKNOWN_D, &F3DTEXA_1_23, &F3DFLX2_FIFO_2_03F_REJ, &F3DAM2_FIFO_2_05, &S2D, &S2D_A, &S2D_FIFO, &S2D_FIFO_A, &L3DEX_1_00, &L3DEX_1_21,
    &L3DEX_1_23_A, &L3DEX_1_23, &ZSORTP_0_33, &F3DEX2_2_08_TITLE_A, &F3DEX2_NON_FIFO_2_05_TITLE_A, &L3D_TITLE_A, &L3DEX2_FIFO_2_05_TITLE_A,
    &F3D_SDK_E, &F3D_SDK_F, &F3D_SDK_UNKNOWN_G, &F3D_SDK_UNKNOWN_H, &F3D_FIFO_SDK_E, &F3D_NON_SDK_E, &F3D_NON_SDK_UNKNOWN_G, &F3D_NON_FIFO_SDK_E,
    &F3D_FIFO_SDK_F, &F3D_TITLE_A, &F3D_TITLE_B, &F3D_TITLE_C, &F3D_TITLE_D, &F3D_TITLE_E, &F3D_BRASSEL, &F3D_NX, &F3D_WAVE, &F3DEX_0_95, &F3DLX_0_95,
    &F3DEX_0_96, &F3DEX_1_00, &F3DLP_0_96_REJ, &F3DEX_1_21, &F3DEX_1_23_A, &F3DEX_1_21_A, &F3DLX_1_21, &F3DLX_1_23_A, &F3DLX_1_21_REJ,
    &F3DLP_1_21_REJ, &F3DLX_1_22, &F3DEX_1_23, &F3DLX_1_23, &F3DLX_1_23_REJ, &F3DLX_1_23_REJ_A, &F3DLP_1_23_REJ, &F3DEX_NON_0_96, &F3DEX_NON_1_00,
    &F3DLX_NON_1_00, &F3DEX_NON_1_21, &F3DEX_NON_1_22, &F3DEX_NON_1_23_A, &F3DEX_NON_1_21_A, &F3DLX_NON_1_21, &F3DLX_NON_1_23_A, &F3DEX_NON_1_22_A,
    &F3DEX_NON_1_23, &F3DLX_NON_1_23, &F3DEX2_FIFO_2_03, &F3DLX2_FIFO_2_03_REJ, &F3DEX2_FIFO_2_04, &F3DEX2_FIFO_2_04H, &F3DEX2_FIFO_2_05,
    &F3DEX2_FIFO_2_05_REJ, &F3DEX2_FIFO_2_06_REJ, &F3DLX2_FIFO_2_05_REJ, &F3DLX2_FIFO_2_06_REJ, &F3DEX2_FIFO_2_06, &F3DEX2_FIFO_2_07,
    &F3DEX2_FIFO_2_08, &F3DEX2_FIFO_2_08_REJ, &F3DLX2_FIFO_2_08_REJ, &F3DEX2_FIFO_2_08_PL, &F3DEX2_XBUS_2_05, &F3DEX2_XBUS_2_07,
    &F3DLX2_XBUS_2_07_REJ, &F3DEX2_XBUS_2_08, &F3DLX2_XBUS_2_08_REJ, &F3DEX2_NON_FIFO_2_03, &F3DEX2_NON_FIFO_2_04, &F3DEX2_NON_FIFO_2_05,
    &F3DEX2_NON_FIFO_2_06, &F3DEX2_NON_FIFO_2_07, &F3DEX2_NON_FIFO_2_08, &F3DEX2_NON_FIFO_2_08H, &F3DEX2_NON_XBUS_2_06, &F3DEX2_NON_XBUS_2_08,
    &F3DZEX2_NON_FIFO_2_06H, &F3DZEX2_NON_FIFO_2_08I, &F3DZEX2_NON_FIFO_2_08J, &S2DEX_1_03, &S2DEX_1_05, &S2DEX_1_06, &S2DEX_1_07, &S2DEX2_FIFO_2_04,
    &S2DEX2_FIFO_2_05, &S2DEX2_FIFO_2_06, &S2DEX2_FIFO_2_07, &S2DEX2_FIFO_2_05_SAFE, &S2DEX2_FIFO_2_08, &S2DEX2_XBUS_2_06, &S2DEX2_XBUS_2_08,
    &L3DEX2_FIFO_2_05, &L3DEX2_FIFO_2_08,
};

} // namespace Gleam
