/*
 * Computes 64-bit content keys for textures held in TMEM and queues a texture's bytes for the GPU
 * when its key is new. TMEMHasher runs the texels, the palette and the tile's layout through a
 * KeyStream, and TextureManager looks the result up in its hashes set to decide on the upload.
 * Evicted keys have to come back through removeHashes, or the same content is not queued again.
 * With a dump path set, dumpTexture also writes the TMEM, the guest memory behind it and JSON
 * descriptions, once per key.
 */
#include "gleam_texture_manager.hpp"

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <filesystem>

#include "gleam_common.hpp"
#include "gleam_state.hpp"
#include "hostos/output_file.hpp"

namespace Gleam {

namespace {

// One XXH3-64 stream (seed 0, default secret) that can also note the palette entries the bytes
// it is fed would use.
class KeyStream {
public:
    // ci4: each byte names two entries (its nibbles), else one (its value).
    KeyStream(bool collect, bool ci4) : collect(collect), ci4(ci4) { XXH3_64bits_reset(&state); }

    // The digest depends on the joined bytes, not on how they are split into calls, so callers may
    // feed a row in pieces as long as the order holds.
    void feed(const uint8_t *bytes, size_t size) {
        if (size == 0) {
            return;
        }
        XXH3_64bits_update(&state, bytes, size);
        if (collect) {
            for (size_t i = 0; i < size; i++) {
                if (ci4) {
                    // A CI4 byte of 0x3A marks entries 10 and 3; for wider texels the same byte
                    // marks entry 58.
                    used.set(bytes[i] & 0xF);
                    used.set(bytes[i] >> 4);
                } else {
                    used.set(bytes[i]);
                }
            }
        }
    }

    // Bytes are taken lowest first by shifting, so the digest is the same on hosts of either byte
    // order. They pass through feed, so collecting has to be off by then or they would mark
    // palette entries.
    template <typename T> void feedLittleEndian(T value) {
        uint8_t bytes[sizeof(T)];
        for (size_t i = 0; i < sizeof(T); i++) {
            bytes[i] = uint8_t(uint64_t(value) >> (8 * i));
        }
        feed(bytes, sizeof(T));
    }

    bool isUsed(uint32_t entry) const { return used.test(entry); }
    void stopCollecting() { collect = false; }
    uint64_t digest() { return XXH3_64bits_digest(&state); }

private:
    XXH3_state_t state;
    // One bit for each value a byte can take; CI4 reaches the first 16 only.
    std::bitset<256> used;
    bool collect;
    bool ci4;
};

// Writes the bytes through a temporary file and a rename; one line on failure.
void writeDumpFile(const std::filesystem::path &path, const void *bytes, size_t size) {
    const std::string error = hostos::write_whole_file(path, bytes, size);
    if (!error.empty()) {
        std::fprintf(stderr, "Unable to write the texture dump file %s: %s.\n", path.string().c_str(), error.c_str());
    }
}

void writeDumpJSON(const std::filesystem::path &path, const nlohmann::json &j) {
    const std::string text = j.dump(4) + "\n";
    writeDumpFile(path, text.data(), text.size());
}

// Guest bytes as stored in host memory, cut at the end of guest memory.
void writeDumpRDRAM(const std::filesystem::path &path, const uint8_t *rdram, uint32_t address, uint64_t size) {
    // The clamp keeps the start pointer within the buffer, or at its end, when a guest address
    // lies beyond RDRAMSize.
    writeDumpFile(path, rdram + std::min(address, RDRAMSize), rdramBytesFrom(address, size));
}

nlohmann::json loadJSON(const LoadOperation &op) { return nlohmann::json{{"tile", op.tile}, {"type", op.type}, {"texture", op.texture}}; }

} // namespace

// Compares the whole value, so the caller must pass the TLUT bits alone, in place; another bit set
// beside them yields None.
LoadTLUT loadTLUTFromOtherMode(uint32_t tlut) {
    switch (tlut) {
    case 0xC000:
        return LoadTLUT::IA16;
    case 0x8000:
        return LoadTLUT::RGBA16;
    default:
        return LoadTLUT::None;
    }
}

void to_json(nlohmann::json &j, const LoadTLUT &tlut) {
    switch (tlut) {
    case LoadTLUT::RGBA16:
        j = "RGBA16";
        break;
    case LoadTLUT::IA16:
        j = "IA16";
        break;
    default:
        j = "None";
        break;
    }
}

void to_json(nlohmann::json &j, const LoadOperation::Type &type) {
    switch (type) {
    case LoadOperation::Type::Block:
        j = "Block";
        break;
    case LoadOperation::Type::TLUT:
        j = "TLUT";
        break;
    default:
        j = "Tile";
        break;
    }
}

// Each version adds a rule: 2 leaves out the padding between rows, 3 keeps the texels of palette
// textures in the lower half, 4 follows the odd-row swap in partial words, 5 feeds only the
// palette entries in use. Changing what a version feeds changes its keys. The tile's address and
// palette number are not fed, so equal content loaded elsewhere can share a key.
uint64_t TMEMHasher::hash(const uint8_t *tmem, const LoadTile &tile, uint16_t width, uint16_t height, uint32_t tlut, uint32_t version) {
    const bool split = tile.fmt == 0 && tile.siz == 3;
    const bool usesTLUT = tlut != 0;
    const bool ci4 = tile.siz == 0;
    // 32-bit RGBA texels are spread over both 2048-byte halves, and a palette takes the upper
    // half, so in these cases texel addresses wrap at 2048 instead of 4096.
    const uint32_t area = (split || (usesTLUT && version >= 3)) ? 2048 : 4096;
    const uint32_t areaMask = area - 1;
    // Bytes per row within one half: 32 texels of size 0 give 32 >> 1 = 16, and 32 split texels
    // give 128 >> 1 = 64. The floor of 2 makes a row at least one byte.
    const uint32_t rowBytes = std::max<uint32_t>(uint32_t(width) << (split ? 2 : (tile.siz & 3)), 2) >> 1;
    const uint32_t stride = uint32_t(tile.line) * 8;
    const uint32_t start = (uint32_t(tile.tmem) * 8) & areaMask;
    KeyStream stream(usesTLUT && version >= 5, ci4);

    // One range of the area, wrapping once to its start, never past its end.
    auto range = [&](uint32_t from, uint32_t base, uint64_t size, bool oddRow) {
        if (from + size > area) {
            stream.feed(tmem + base + from, area - from);
            // With an area of 4096, 200 bytes from 4000 are fed as 96 up to the end and 104 from
            // the start. Capping the rest at from stops the second piece before the bytes already
            // fed.
            size = std::min<uint64_t>(size - (area - from), from);
            from = 0;
        }
        if (oddRow && version >= 4) {
            // The odd-line swap put the bytes of a partial last word in its other half.
            const uint32_t whole = uint32_t(size) & ~7u;
            stream.feed(tmem + base + from, whole);
            const uint32_t t = uint32_t(size) & 7;
            const uint8_t *p = tmem + base + from + whole;
            // Row starts are multiples of 8, so p begins a word that lies wholly inside the area.
            // For a tail of 6 bytes, bytes 0 and 1 are fed, then 4 to 7; for a tail of 3, bytes 4
            // to 6.
            if (t >= 1 && t <= 4) {
                stream.feed(p + 4, t);
            } else if (t >= 5) {
                stream.feed(p, t - 4);
                stream.feed(p + 4, 4);
            }
        } else {
            stream.feed(tmem + base + from, size_t(size));
        }
    };

    const uint32_t halves = split ? 2 : 1;
    // Rows that touch or overlap are fed as one run, the last one without its padding. A tile line
    // of 0 also lands here, since rowBytes is at least 1, and feeds a single row.
    if (version < 2 || rowBytes >= stride) {
        const uint64_t size = height == 0 ? 0 : uint64_t(rowBytes) + uint64_t(stride) * (height - 1u);
        for (uint32_t half = 0; half < halves; half++) {
            range(start, half * 2048, size, false);
        }
    } else {
        for (uint32_t half = 0; half < halves; half++) {
            for (uint32_t i = 0; i < height; i++) {
                // Each row start is masked separately, so a tall texture goes round the area
                // again. With 24-byte rows and a stride of 32, the 8 bytes between rows stay out
                // of the key.
                range((start + i * stride) & areaMask, half * 2048, rowBytes, (i & 1) != 0);
            }
        }
    }

    if (usesTLUT) {
        // Texel bytes have marked their entries by now; palette bytes and the closing fields are
        // not indices and must not mark more.
        stream.stopCollecting();
        // Palette bytes past the end of TMEM (palette numbers above 15) are not part of the key.
        const uint32_t palette = ci4 ? 2048 + uint32_t(tile.palette) * 128 : 2048;
        if (version < 5) {
            const uint32_t size = ci4 ? 128 : 2048;
            if (palette < 4096) {
                stream.feed(tmem + palette, std::min<uint32_t>(size, 4096 - palette));
            }
        } else {
            const uint32_t entries = ci4 ? 16 : 256;
            for (uint32_t e = 0; e < entries; e++) {
                // An entry takes 8 bytes in TMEM, so entry 5 of CI4 palette 3 is read at 2048 +
                // 384 + 40 = 2472. Skipping unmarked entries lets textures share a key when their
                // palettes differ only in colours they don't use.
                if (stream.isUsed(e) && palette + 8 * e + 8 <= 4096) {
                    stream.feed(tmem + palette + 8 * e, 8);
                }
            }
        }
    }

    // The same bytes can be read as different images, so the size, TLUT mode, line and format
    // close the stream. Field order and widths are part of the key.
    stream.feedLittleEndian<uint16_t>(width);
    stream.feedLittleEndian<uint16_t>(height);
    stream.feedLittleEndian<uint32_t>(tlut);
    stream.feedLittleEndian<uint16_t>(tile.line);
    stream.feedLittleEndian<uint8_t>(tile.siz);
    stream.feedLittleEndian<uint8_t>(tile.fmt);
    return stream.digest();
}

// Copies the bytes into the record, so TMEM may be overwritten afterwards. A null pointer or a
// count of zero or less leaves the record's bytes empty.
void TextureUploadRecorder::queueGPUUploadTMEM(uint64_t hash, uint64_t creationFrame, const uint8_t *bytes, int32_t byteCount, int32_t width,
                                               int32_t height, uint32_t tlut, const LoadTile &tile, bool decodeTMEM) {
    Upload upload;
    upload.hash = hash;
    upload.creationFrame = creationFrame;
    if (bytes != nullptr && byteCount > 0) {
        upload.bytes.assign(bytes, bytes + byteCount);
    }
    upload.width = width;
    upload.height = height;
    upload.tlut = tlut;
    upload.tile = tile;
    upload.decodeTMEM = decodeTMEM;
    uploads.push_back(std::move(upload));
}

// Hands over the whole of TMEM with decodeTMEM set, since the tile is needed to find the texels.
// The key is recorded even when cache is null, so a later call with a cache queues nothing for it.
uint64_t TextureManager::uploadTexture(State *state, const LoadTile &tile, TextureUploadQueue *cache, uint64_t creationFrame, uint16_t width,
                                       uint16_t height, uint32_t tlut) {
    const uint8_t *tmem = state->rdp->tmem.data();
    const uint64_t key = TMEMHasher::hash(tmem, tile, width, height, tlut, TMEMHasher::CurrentHashVersion);
    if (hashes.insert(key).second && cache != nullptr) {
        cache->queueGPUUploadTMEM(key, creationFrame, tmem, int32_t(state->rdp->tmem.size()), width, height, tlut, tile, true);
    }
    if (!state->dumpPath.empty()) {
        dumpTexture(key, state, tile, width, height, tlut);
    }
    return key;
}

uint64_t TextureManager::uploadTMEM(State *state, const LoadTile &tile, TextureUploadQueue *cache, uint64_t creationFrame, uint16_t offset, uint16_t size,
                                    uint16_t width, uint16_t height, uint32_t tlut) {
    const uint8_t *tmem = state->rdp->tmem.data();
    // The key covers the TMEM bytes of the range only: a range running past the end is clipped.
    const uint32_t first = std::min<uint32_t>(offset, 4096);
    // An offset of 4000 with a size of 200 gives 96 bytes; an offset of 5000 gives none.
    const uint32_t count = std::min<uint32_t>(size, 4096 - first);
    KeyStream stream(false, false);
    stream.feed(tmem + first, count);
    // The requested offset and size are fed unclipped, so equal bytes from different ranges get
    // different keys. Width, height and tlut are left out: the first caller's dimensions are the
    // ones queued.
    stream.feedLittleEndian<uint16_t>(offset);
    stream.feedLittleEndian<uint16_t>(size);
    const uint64_t key = stream.digest();
    // The texture holds the bytes the key covers, so that a palette's starts at its first entry,
    // where the framebuffer reinterpretation reads it (the key names no palette number).
    if (hashes.insert(key).second && cache != nullptr) {
        cache->queueGPUUploadTMEM(key, creationFrame, tmem + first, int32_t(count), width, height, 0, LoadTile{}, false);
    }
    if (!state->dumpPath.empty() && width >= 1 && width <= 4096 && height >= 1 && height <= 4096) {
        dumpTexture(key, state, tile, width, height, tlut);
    }
    return key;
}

// The caller supplies the key, as there are no bytes to hash; it shares the hashes set with the
// content keys.
void TextureManager::uploadEmpty(State *, TextureUploadQueue *cache, uint64_t creationFrame, uint16_t width, uint16_t height, uint64_t hash) {
    if (hashes.insert(hash).second && cache != nullptr) {
        cache->queueGPUUploadTMEM(hash, creationFrame, nullptr, 0, width, height, 0, LoadTile{}, false);
    }
}

// Lets the next upload of the same content be queued again. dumpedHashes is left alone, so its
// dump is not repeated.
void TextureManager::removeHashes(const std::vector<uint64_t> &evicted) {
    for (uint64_t hash : evicted) {
        hashes.erase(hash);
    }
}

void TextureManager::dumpTexture(uint64_t key, State *state, const LoadTile &tile, uint16_t width, uint16_t height, uint32_t tlut) {
    if (!dumpedHashes.insert(key).second) {
        return;
    }
    char name[32];
    std::snprintf(name, sizeof(name), "%016llx.v%u", static_cast<unsigned long long>(key), TMEMHasher::CurrentHashVersion);
    const std::filesystem::path base = std::filesystem::path(state->dumpPath) / name;
    auto file = [&](const char *suffix) {
        std::filesystem::path path = base;
        // Appends to the name as it is; replace_extension would cut off the version part.
        path += suffix;
        return path;
    };
    const RDP &rdp = *state->rdp;
    writeDumpFile(file(".tmem"), rdp.tmem.data(), rdp.tmem.size());

    // The load that filled the tile's TMEM.
    const LoadOperation &op = rdp.tmemLoads[tile.tmem & 511];
    const uint32_t siz = op.texture.siz & 3;
    // Size codes 0 to 3 stand for half, 1, 2 and 4 bytes per texel, so a width of 320 at size 2
    // gives 640 bytes.
    const int64_t stride = (int64_t(op.texture.width) << siz) >> 1;
    const uint32_t loadBase = op.texture.address + (((uint32_t(op.tile.uls) >> 2) << siz) >> 1);
    uint32_t position = op.texture.address;
    int64_t loadBytes = 0;
    int64_t rowBytes = stride;
    switch (op.type) {
    case LoadOperation::Type::Tile:
        position = loadBase + uint32_t(stride * (op.tile.ult >> 2));
        // Tile coordinates carry two fraction bits and lrt is inclusive: ult 0 and lrt 124 make 32
        // rows, 20480 bytes at a stride of 640.
        loadBytes = stride * (int64_t(op.tile.lrt >> 2) - int64_t(op.tile.ult >> 2) + 1);
        break;
    case LoadOperation::Type::Block:
        position = loadBase + uint32_t(stride * op.tile.ult);
        // Counts whole 8-byte words: at size 2 a word holds 4 texels, so 0 to 1023 gives 255 * 8 +
        // 8 = 2048 bytes.
        loadBytes = ((int64_t(op.tile.lrs) - int64_t(op.tile.uls)) >> (4 - (op.tile.siz & 3))) * 8 + 8;
        rowBytes = std::max<int64_t>(stride, int64_t(tile.line) * 8);
        break;
    default:
        break;
    }
    const int64_t textureRow = (int64_t(width) << (tile.siz & 3)) >> 1;
    // A load whose rows run upwards covers no bytes.
    const int64_t size = std::max<int64_t>({loadBytes, int64_t(height) * std::max(textureRow, rowBytes), 0});
    if (size != 0) {
        writeDumpRDRAM(file(".rice.rdram"), state->rdram, position, uint64_t(size));
        writeDumpJSON(file(".rice.json"), loadJSON(op));
    }

    if (tlut != 0) {
        // Palettes start at word 256, and a CI4 palette fills 16 words, so palette 3 is looked up
        // at 304.
        const LoadOperation &palOp = rdp.tmemLoads[tile.siz == 0 ? (256 + uint32_t(tile.palette) * 16) & 511 : 256];
        const uint32_t palSiz = palOp.texture.siz & 3;
        const int64_t palStride = (int64_t(palOp.texture.width) << palSiz) >> 1;
        const int64_t palBytes = palStride * (int64_t(palOp.tile.lrt >> 2) - int64_t(palOp.tile.ult >> 2)) +
                                 (int64_t(palOp.tile.lrs >> 2) - int64_t(palOp.tile.uls >> 2)) * 8 + 8;
        // A range that comes out empty or negative skips the memory dump, while the load is still
        // described in JSON.
        if (palBytes > 0) {
            const uint32_t palAddress =
                palOp.texture.address + (((uint32_t(palOp.tile.uls) >> 2) << palSiz) >> 1) + uint32_t((palOp.tile.ult >> 2) * palStride);
            writeDumpRDRAM(file(".rice.palette.rdram"), state->rdram, palAddress, uint64_t(palBytes));
        }
        writeDumpJSON(file(".rice.palette.json"), loadJSON(palOp));
    }

    writeDumpJSON(file(".tile.json"), nlohmann::json{{"tile", tile}, {"width", width}, {"height", height}, {"tlut", loadTLUTFromOtherMode(tlut)}});
}

} // namespace Gleam
