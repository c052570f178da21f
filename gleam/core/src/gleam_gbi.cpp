/*
 * Recognises which microcode a game has loaded and hands out the command table for it. The text
 * and data segments in guest memory are hashed against two global lists, and the record named by
 * both matches decides the kind of table. Each kind has one table per manager, filled on first use
 * and then returned as it is, apart from the None kind. The lists must be sorted by size before a
 * lookup, which the first manager built takes care of.
 */
#include "gleam_gbi.hpp"

#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "gleam_common.hpp"
#include "gleam_gbi_database.hpp"
#include "gleam_gbi_extended.hpp"
#include "gleam_gbi_f3d.hpp"
#include "gleam_gbi_f3dbrassel.hpp"
#include "gleam_gbi_f3dnx.hpp"
#include "gleam_gbi_f3dwave.hpp"
#include "gleam_gbi_f3dex.hpp"
#include "gleam_gbi_f3dex2.hpp"
#include "gleam_gbi_f3dzex2.hpp"
#include "gleam_gbi_l3dex2.hpp"
#include "gleam_gbi_s2dex.hpp"
#include "gleam_gbi_rdp.hpp"

namespace Gleam {

namespace {

// The entries whose hashes are known here; the other microcodes' entries are added as their
// images are hashed.
std::vector<GBISegment> shippedTextSegments() {
    // One image may belong to several records, which is why an entry holds a list of candidates;
    // getGBIForUCode needs the data segment to settle on one.
    return {
        {0x1420, 0xeda47a4c2b7e69f8ull, {&F3D_BRASSEL}},
        {0x1400, 0x34eaa6e921bcf1b2ull, {&F3D_SDK_F, &F3D_SDK_UNKNOWN_G, &F3D_SDK_UNKNOWN_H}},
        {0x1430, 0x9a7772037d709388ull, {&F3DEX_1_21, &F3DEX_1_23_A}},
        {0x1430, 0x2bda7a08a7e967d7ull, {&F3DEX_1_21_A}},
    };
}

std::vector<GBISegment> shippedDataSegments() {
    return {
        {0x800, 0x3e7a693ea9a18e45ull, {&F3D_BRASSEL}},
        {0x800, 0x49651e384b48f694ull, {&F3D_SDK_F}},
        {0x800, 0x1a736198f90e81c5ull, {&F3D_SDK_UNKNOWN_G}},
        {0x800, 0x6d784f182608475dull, {&F3D_SDK_UNKNOWN_H}},
        {0x800, 0x4b5fded20c137ec1ull, {&F3DEX_1_21, &F3DEX_1_21_A}},
    };
}

bool sizeLess(const GBISegment &a, const GBISegment &b) { return a.size < b.size; }

// The index of the last entry whose hash matches the segment at address, or -1. The prefix digest
// is extended entry by entry, so every byte is hashed once.
int32_t findSegment(const std::vector<GBISegment> &segments, const uint8_t *rdram, uint32_t address) {
    XXH3_state_t *hashState = XXH3_createState();
    XXH3_64bits_reset(hashState);
    uint32_t hashed = 0;
    uint64_t hash = XXH3_64bits_digest(hashState);
    int32_t found = -1;
    // A segment cut by the end of guest memory matches no longer entry.
    bool truncated = false;
    for (size_t i = 0; i < segments.size(); i++) {
        const GBISegment &entry = segments[i];
        // With the shipped text sizes this hashes 0x1400 bytes, then 0x20 more, then 0x10 more,
        // and the second 0x1430 entry reuses the digest. The entries must ascend in size: a
        // smaller one coming later would be compared with the digest of a longer prefix.
        if (entry.size > hashed) {
            const uint32_t wanted = entry.size - hashed;
            const uint32_t available = rdramBytesFrom(uint64_t(address) + hashed, wanted);
            XXH3_64bits_update(hashState, rdram + address + hashed, available);
            hash = XXH3_64bits_digest(hashState);
            hashed += available;
            truncated = truncated || available < wanted;
        }
        // The search goes on after a match, so a longer matching entry replaces a shorter one.
        if (!truncated && hash == entry.hash) {
            found = int32_t(i);
        }
        // An entry without a known hash prints the digest found in memory, so that it can be
        // entered in the list. The printed size is what was really hashed, which is less than
        // entry.size when memory ends early.
        if (entry.hash == GBISegment::UnknownHash) {
            std::printf("HASH: 0x%016llXULL SIZE: 0x%X\n", static_cast<unsigned long long>(hash), hashed);
        }
    }
    XXH3_freeState(hashState);
    return found;
}

// Guest words and half-words of the data segment copy, which holds guest bytes in order.
uint32_t guestWord(const uint8_t *rdram, uint32_t address) {
    uint32_t v;
    std::memcpy(&v, rdram + address, 4);
    return v;
}

uint16_t guestHalf(const uint8_t *rdram, uint32_t address) {
    uint16_t v;
    // Each 32-bit word is stored in host order, so on a little-endian host its two halves are
    // swapped: the half at guest offset 0 lies at 2 and the one at 2 lies at 0.
    std::memcpy(&v, rdram + (address ^ 2), 2);
    return v;
}

bool sortedOnce = false;

} // namespace

std::vector<GBISegment> textSegments = shippedTextSegments();
std::vector<GBISegment> dataSegments = shippedDataSegments();

GBIManager::GBIManager() {
    GBI_EXTENDED::initialize();
    // The lists are shared by all managers, so the sort is done once and not per instance.
    if (!sortedOnce) {
        std::sort(textSegments.begin(), textSegments.end(), sizeLess);
        std::sort(dataSegments.begin(), dataSegments.end(), sizeLess);
        sortedOnce = true;
    }
}

GBIFunction GBIManager::getExtendedFunction() const { return &GBI_EXTENDED::extendedOp; }

// Returns nullptr when either segment is unknown or the two matches share no record; recognised
// then keeps its former value.
GBI *GBIManager::getGBIForUCode(uint8_t *rdram, uint32_t textAddress, uint32_t dataAddress) {
    const int32_t textIndex = findSegment(textSegments, rdram, textAddress);
    const int32_t dataIndex = findSegment(dataSegments, rdram, dataAddress);
    if (textIndex < 0 || dataIndex < 0) {
        std::fprintf(stderr, "Unable to find a matching GBI in the current database. This game is not supported in HLE.\n");
        deduceGBIInformation(rdram, textAddress, dataAddress);
        return nullptr;
    }
    const std::vector<const GBIInfo *> &textCandidates = textSegments[size_t(textIndex)].candidates;
    const std::vector<const GBIInfo *> &dataCandidates = dataSegments[size_t(dataIndex)].candidates;
    const GBIInfo *info = nullptr;
    // For example, text candidates F3DEX_1_21 and F3DEX_1_23_A with data candidates F3DEX_1_21 and
    // F3DEX_1_21_A leave F3DEX_1_21. If several were shared, the last in text order would win.
    for (const GBIInfo *candidate : textCandidates) {
        if (std::find(dataCandidates.begin(), dataCandidates.end(), candidate) != dataCandidates.end()) {
            info = candidate;
        }
    }
    if (info == nullptr) {
        std::fprintf(stderr, "Unable to find a GBI that is shared between the text and data segment. Is the GBI database configured incorrectly?\n");
        return nullptr;
    }
    recognised = info;
    // Records of one kind share a table; the flags are those of the record recognised last.
    GBI &table = gbis[size_t(info->ucode)];
    table.flags = info->flags;
    table.pointLighting = info->pointLighting;
    return getGBIForKind(info->ucode);
}

GBI *GBIManager::getGBIForRDP() { return getGBIForKind(GBIUCode::RDP); }

GBI *GBIManager::getGBIForKind(GBIUCode kind) {
    void (*setup)(GBI *) = nullptr;
    switch (kind) {
    case GBIUCode::None: {
        // A known microcode whose own commands are not understood: the RDP commands only. The
        // kind stays 0, so the table is filled again on every lookup.
        GBI &gbi = gbis[size_t(GBIUCode::None)];
        GBI_RDP::setup(&gbi, true);
        return &gbi;
    }
    case GBIUCode::RDP: {
        GBI &gbi = gbis[size_t(GBIUCode::RDP)];
        if (gbi.ucode != GBIUCode::RDP) {
            gbi.ucode = GBIUCode::RDP;
            GBI_RDP::setup(&gbi, false);
        }
        return &gbi;
    }
    case GBIUCode::F3D:
        setup = &GBI_F3D::setup;
        break;
    case GBIUCode::F3DBRASSEL:
        setup = &GBI_F3DBRASSEL::setup;
        break;
    case GBIUCode::F3DNX:
        setup = &GBI_F3DNX::setup;
        break;
    case GBIUCode::F3DWAVE:
        setup = &GBI_F3DWAVE::setup;
        break;
    case GBIUCode::F3DEX:
        setup = &GBI_F3DEX::setup;
        break;
    case GBIUCode::F3DEX2:
        setup = &GBI_F3DEX2::setup;
        break;
    case GBIUCode::F3DZEX2:
        setup = &GBI_F3DZEX2::setup;
        break;
    case GBIUCode::S2DEX:
        setup = &GBI_S2DEX::setup;
        break;
    case GBIUCode::S2DEX2:
        setup = &GBI_S2DEX2::setup;
        break;
    case GBIUCode::L3DEX2:
        setup = &GBI_L3DEX2::setup;
        break;
    default:
        return nullptr;
    }
    GBI &gbi = gbis[size_t(kind)];
    // A ucode of None marks a table that is still unfilled. The RDP commands go in first, so that
    // the setup of the kind can put its own over them.
    if (gbi.ucode == GBIUCode::None) {
        gbi.ucode = kind;
        GBI_RDP::setup(&gbi, true);
        setup(&gbi);
    }
    return &gbi;
}

// Only prints hints for adding an unknown microcode to the lists; nothing is returned or stored.
void GBIManager::deduceGBIInformation(const uint8_t *rdram, uint32_t, uint32_t dataAddress) {
    constexpr uint32_t CopySize = 2048;
    char copy[CopySize];
    const uint32_t available = rdramBytesFrom(dataAddress, CopySize);
    // The zeros stand in for bytes past the end of guest memory and also end a name that is cut
    // off there.
    std::memset(copy, 0, sizeof(copy));
    for (uint32_t k = 0; k < available; k++) {
        // Single bytes are reversed within each stored word, so guest offset 0 is read from 3 and
        // offset 1 from 2.
        copy[k] = char(rdram[(dataAddress + k) ^ 3]);
    }
    const std::string_view text(copy, CopySize);
    const size_t start = text.find("RSP");
    if (start == std::string_view::npos) {
        return;
    }
    size_t end = start;
    // The name runs up to a line feed, a zero or another byte below them. The cast keeps bytes
    // from 0x80 up from counting as negative where char is signed, which would end the name early.
    while (end < CopySize && uint8_t(copy[end]) > 0x0A) {
        end++;
    }
    const std::string_view name = text.substr(start, end - start);
    if (name.empty()) {
        return;
    }
    std::fprintf(stderr, "Detected name in data: %.*s\n", int(name.size()), name.data());
    const bool version2 = name.find("2.") != std::string_view::npos;
    // The bound covers the furthest read: the half-word at 0x414 is fetched from 0x416 and 0x417
    // because of the swap, so 0x418 bytes are needed. The S2DEX branch needs 0x324 for the same
    // reason.
    if (name.find("F3DEX") != std::string_view::npos && version2 && rdramBytesFrom(dataAddress, 0x418) == 0x418) {
        std::fprintf(stderr, "Detected text size is 0x%X\n", guestWord(rdram, dataAddress + 0x410) + guestHalf(rdram, dataAddress + 0x414) + 1);
        std::fprintf(stderr, "Estimated data size is 0x%X\n", guestHalf(rdram, dataAddress + 0x380));
    }
    if (name.find("S2DEX") != std::string_view::npos && version2 && rdramBytesFrom(dataAddress, 0x324) == 0x324) {
        std::fprintf(stderr, "Detected text size is 0x%X\n", guestWord(rdram, dataAddress + 0x31C) + guestHalf(rdram, dataAddress + 0x320) + 1);
    }
}

void GBIManager::addSegmentForTesting(bool text, const GBISegment &segment) {
    std::vector<GBISegment> &segments = text ? textSegments : dataSegments;
    // The list must already be sorted for upper_bound to work. The new entry goes after those of
    // equal size, so it wins in findSegment over one with the same size and hash.
    segments.insert(std::upper_bound(segments.begin(), segments.end(), segment, sizeLess), segment);
}

void GBIManager::restoreSegmentsForTesting() {
    textSegments = shippedTextSegments();
    dataSegments = shippedDataSegments();
    // Sorted here because the shipped lists aren't in size order and sortedOnce keeps later
    // constructors from doing it.
    std::sort(textSegments.begin(), textSegments.end(), sizeLess);
    std::sort(dataSegments.begin(), dataSegments.end(), sizeLess);
}

} // namespace Gleam
