// Texture keys and uploads: the 64-bit key of the TMEM bytes a tile samples (which names the
// texture in the texture cache, the debugger, dumps and texture packs), the queueing of each key's
// upload once, and texture dumps.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gleam_load_records.hpp"
#include "gleam_rdp_tmem.hpp"

namespace Gleam {

struct State;

// The palette mode of a tile as texture dumps name it.
enum class LoadTLUT : uint32_t {
    None,
    RGBA16,
    IA16,
};

// From the other mode's TLUT field (other-mode H AND 0xC000).
LoadTLUT loadTLUTFromOtherMode(uint32_t tlut);

void to_json(nlohmann::json &j, const LoadTLUT &tlut);
void to_json(nlohmann::json &j, const LoadOperation::Type &type);

struct TMEMHasher {
    static constexpr uint32_t CurrentHashVersion = 5;

    // The key of the texture a tile samples from the 4,096-byte TMEM image: width and height are
    // the sampled size in texels, tlut the other mode's TLUT field. Versions 0 to 5 reproduce the
    // keys of older texture packs.
    static uint64_t hash(const uint8_t *tmem, const LoadTile &tile, uint16_t width, uint16_t height, uint32_t tlut, uint32_t version);
};

// Where uploads go: the texture cache, or a stand-in that records them.
struct TextureUploadQueue {
    virtual ~TextureUploadQueue() = default;
    // Copies byteCount bytes (none when bytes is null); the caller's bytes may change afterwards.
    virtual void queueGPUUploadTMEM(uint64_t hash, uint64_t creationFrame, const uint8_t *bytes, int32_t byteCount, int32_t width, int32_t height,
                                    uint32_t tlut, const LoadTile &tile, bool decodeTMEM) = 0;
    virtual bool hasReplacement(uint64_t hash) = 0;
};

// Keeps the queued uploads and answers replacements from a set, until the texture cache exists.
struct TextureUploadRecorder : TextureUploadQueue {
    struct Upload {
        uint64_t hash = 0;
        uint64_t creationFrame = 0;
        std::vector<uint8_t> bytes;
        int32_t width = 0;
        int32_t height = 0;
        uint32_t tlut = 0;
        LoadTile tile;
        bool decodeTMEM = false;
    };

    std::vector<Upload> uploads;
    std::set<uint64_t> replacements;

    void queueGPUUploadTMEM(uint64_t hash, uint64_t creationFrame, const uint8_t *bytes, int32_t byteCount, int32_t width, int32_t height, uint32_t tlut,
                            const LoadTile &tile, bool decodeTMEM) override;
    bool hasReplacement(uint64_t hash) override { return replacements.count(hash) != 0; }
};

struct TextureManager {
    // Keys already queued; a key leaves when the texture cache evicts its texture.
    std::set<uint64_t> hashes;
    // Keys already dumped; emptied when dumping starts again.
    std::set<uint64_t> dumpedHashes;

    // Keys the TMEM bytes the tile samples and queues them once per key; dumps while the State
    // has a dump path.
    uint64_t uploadTexture(State *state, const LoadTile &tile, TextureUploadQueue *cache, uint64_t creationFrame, uint16_t width, uint16_t height,
                           uint32_t tlut);
    // The raw TMEM bytes [offset, offset + size) (clipped to TMEM) for the GPU to decode itself.
    uint64_t uploadTMEM(State *state, const LoadTile &tile, TextureUploadQueue *cache, uint64_t creationFrame, uint16_t offset, uint16_t size,
                        uint16_t width, uint16_t height, uint32_t tlut);
    // A texture slot without contents, for a replacement chosen by key.
    void uploadEmpty(State *state, TextureUploadQueue *cache, uint64_t creationFrame, uint16_t width, uint16_t height, uint64_t hash);
    void removeHashes(const std::vector<uint64_t> &evicted);
    // Writes the key's dump files once into the State's dump path.
    void dumpTexture(uint64_t key, State *state, const LoadTile &tile, uint16_t width, uint16_t height, uint32_t tlut);
};

} // namespace Gleam
