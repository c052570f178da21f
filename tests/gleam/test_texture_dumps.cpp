// Texture dumps: the files written once per key, their names and contents.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "gleam_texture_manager.hpp"
#include "recorder_fixture.hpp"

using namespace Gleam;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t TextureAddress = 0x200000;
constexpr uint32_t PaletteAddress = 0x210000;

// Reads in binary mode so that dumped bytes compare exactly. A file that can't be opened gives an
// empty string, so comparing it with non-empty contents fails just as a wrong file would.
std::string readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A recorder whose texture dumps go to a folder of its own. A test first calls loadCI4, which
// fills TMEM and returns a matching tile, then uploads through the state's texture manager with
// that tile, and last looks at what appeared in the folder with files and readFile.
struct DumpRecorder : Recorder {
    fs::path folder;

    DumpRecorder() {
        // The process id keeps test programs that run at the same time apart, and the counter does
        // so for several recorders in one process. Clearing the folder first drops leftovers of an
        // earlier process that had the same id.
        folder = fs::temp_directory_path() / ("gleam_dumps_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        fs::remove_all(folder);
        fs::create_directories(folder);
        state->dumpPath = folder.string();
        // The two patterns differ at each offset: k * 3 and k * 5 + 1 are 2k + 1 apart, an odd
        // number and so never a multiple of 256. A dump taken from the wrong one of the two
        // addresses therefore can't match. 0x400 bytes cover the longest RDRAM dump compared
        // below, 256 bytes.
        for (uint32_t k = 0; k < 0x400; k++) {
            ram.writeByte(TextureAddress + k, uint8_t(k * 3));
            ram.writeByte(PaletteAddress + k, uint8_t(k * 5 + 1));
        }
    }
    ~DumpRecorder() { fs::remove_all(folder); }

    // A 32x16 CI4 texture at TMEM 0 and, with a palette, its 16 RGBA16 entries at word 256.
    LoadTile loadCI4(bool palette, uint16_t paletteULS = 0, uint16_t paletteLRS = 15 << 2) {
        RDP &rdp = *state->rdp;
        // A row of 32 texels at 4 bits is 16 bytes, hence a line of 2 TMEM words of 8 bytes. Tile
        // coordinates are in quarter texels, so 31 << 2 and 15 << 2 name the last column and row.
        rdp.setTextureImage(2, 0, 32, TextureAddress);
        rdp.setTile(7, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0);
        rdp.loadTile(7, 0, 0, 31 << 2, 15 << 2);
        if (palette) {
            rdp.setTextureImage(0, 2, 16, PaletteAddress);
            rdp.setTile(6, 0, 0, 0, 256, 0, 0, 0, 0, 0, 0, 0);
            // The entry range is in quarter units too: 0 to 15 << 2 loads entries 0 to 15, while
            // the start 4 with the end 0 runs from entry 1 back to entry 0 and loads nothing.
            rdp.loadTLUT(6, paletteULS, 0, paletteLRS, 0);
        }
        // The load commands leave their operations in the workload. They are replayed in recorded
        // order here so that TMEM is filled before an upload hashes and dumps it.
        const std::vector<LoadOperation> &loads = state->workload().drawData.loadOperations;
        rdp.replayLoadOperations(loads.data(), uint32_t(loads.size()));
        LoadTile tile;
        tile.fmt = 2;
        tile.line = 2;
        tile.lrs = 31 << 2;
        tile.lrt = 15 << 2;
        return tile;
    }

    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const fs::directory_entry &e : fs::directory_iterator(folder)) {
            names.push_back(e.path().filename().string());
        }
        // Directory iteration has no defined order, so the names are sorted and the tests must
        // list the names they expect in sorted order.
        std::sort(names.begin(), names.end());
        return names;
    }

    static inline int counter = 0;
};

// The key as 16 hexadecimal digits with leading zeros, then the hash version: 0x1f gives
// 000000000000001f.v5. The 19 characters and the terminator fit the buffer.
std::string nameOf(uint64_t key) {
    char name[32];
    std::snprintf(name, sizeof(name), "%016llx.v5", static_cast<unsigned long long>(key));
    return name;
}

} // namespace

TEST(TextureDumps, TheSixFilesOncePerKey) {
    DumpRecorder r;
    const LoadTile tile = r.loadCI4(true);
    TextureManager &manager = r.state->textureManager;
    // The last argument is the palette mode: 0x8000 appears as RGBA16 in the tile description,
    // 0xC000 as IA16 and 0 as None. The 1 before the size is the frame.
    const uint64_t key = manager.uploadTexture(r.state.get(), tile, r.state->textureQueue, 1, 32, 16, 0x8000);
    const std::string name = nameOf(key);
    EXPECT_EQ(r.files(), (std::vector<std::string>{name + ".rice.json", name + ".rice.palette.json", name + ".rice.palette.rdram", name + ".rice.rdram",
                                                   name + ".tile.json", name + ".tmem"}));
    // The whole 4096 bytes of TMEM are dumped, not just the 256 the texture covers.
    EXPECT_EQ(readFile(r.folder / (name + ".tmem")), std::string(reinterpret_cast<const char *>(r.state->rdp->tmem.data()), 4096));
    // 16 rows of 16 bytes as guest memory stores them; the palette's 16 entries at 8 bytes each.
    EXPECT_EQ(readFile(r.folder / (name + ".rice.rdram")), std::string(reinterpret_cast<const char *>(r.ram.data() + TextureAddress), 256));
    EXPECT_EQ(readFile(r.folder / (name + ".rice.palette.rdram")), std::string(reinterpret_cast<const char *>(r.ram.data() + PaletteAddress), 128));
    // The layout of a JSON writer with sorted keys and an indent of four.
    EXPECT_EQ(readFile(r.folder / (name + ".tile.json")), R"({
    "height": 16,
    "tile": {
        "cms": 0,
        "cmt": 0,
        "fmt": 2,
        "line": 2,
        "lrs": 124,
        "lrt": 60,
        "masks": 0,
        "maskt": 0,
        "palette": 0,
        "shifts": 0,
        "shiftt": 0,
        "siz": 0,
        "tmem": 0,
        "uls": 0,
        "ult": 0
    },
    "tlut": "RGBA16",
    "width": 32
}
)");
    // Parsing throws on an empty or malformed file, which fails the test, so a missing description
    // can't pass unnoticed.
    const nlohmann::json load = nlohmann::json::parse(readFile(r.folder / (name + ".rice.json")));
    EXPECT_EQ(load["type"], "Tile");
    EXPECT_EQ(load["texture"]["address"], TextureAddress);
    EXPECT_EQ(load["tile"]["lrt"], 60);
    const nlohmann::json palette = nlohmann::json::parse(readFile(r.folder / (name + ".rice.palette.json")));
    EXPECT_EQ(palette["type"], "TLUT");
    EXPECT_EQ(palette["tile"]["tmem"], 256);

    // Once per key, also when the upload is asked for again.
    fs::remove(r.folder / (name + ".tmem"));
    // TMEM and tile are unchanged, so the key is the same and only the frame differs. As the file
    // was deleted just before, a second write would bring it back.
    manager.uploadTexture(r.state.get(), tile, r.state->textureQueue, 2, 32, 16, 0x8000);
    EXPECT_FALSE(fs::exists(r.folder / (name + ".tmem")));
}

TEST(TextureDumps, PalettesAndLoadKinds) {
    {
        // No palette, no palette files.
        DumpRecorder r;
        const LoadTile tile = r.loadCI4(false);
        // The palette mode 0 goes with the missing palette load: both the palette's description
        // and its RDRAM file stay away.
        const std::string name = nameOf(r.state->textureManager.uploadTexture(r.state.get(), tile, r.state->textureQueue, 1, 32, 16, 0));
        EXPECT_EQ(r.files(), (std::vector<std::string>{name + ".rice.json", name + ".rice.rdram", name + ".tile.json", name + ".tmem"}));
        EXPECT_EQ(nlohmann::json::parse(readFile(r.folder / (name + ".tile.json")))["tlut"], "None");
    }
    {
        // A palette load that covered no bytes still describes itself.
        DumpRecorder r;
        const LoadTile tile = r.loadCI4(true, 4, 0);
        const std::string name = nameOf(r.state->textureManager.uploadTexture(r.state.get(), tile, r.state->textureQueue, 1, 32, 16, 0xC000));
        // Compared with the full list of six, only the palette's RDRAM file is absent, since there
        // are no bytes to put in it.
        EXPECT_EQ(r.files(), (std::vector<std::string>{name + ".rice.json", name + ".rice.palette.json", name + ".rice.rdram", name + ".tile.json",
                                                       name + ".tmem"}));
        EXPECT_EQ(nlohmann::json::parse(readFile(r.folder / (name + ".tile.json")))["tlut"], "IA16");
    }
    {
        // A TMEM area last filled by a palette load: its RDRAM from the load's address, sized by the
        // rows of the texture or the load's stride, whichever is larger.
        DumpRecorder r;
        // The returned tile is dropped on purpose. The tile built below starts at word 256, where
        // the palette load wrote, instead of at the CI4 texels.
        r.loadCI4(true);
        LoadTile tile;
        tile.fmt = 2;
        tile.siz = 1;
        tile.line = 1;
        tile.tmem = 256;
        // The texture is 8 by 4, so its own rows would come to only 4 x 8 = 32 bytes. Comparing
        // the full file contents shows that the larger stride was taken.
        const std::string name = nameOf(r.state->textureManager.uploadTexture(r.state.get(), tile, r.state->textureQueue, 1, 8, 4, 0));
        // 8-bit rows of 8 bytes against the load's 32-byte stride: 4 x 32.
        EXPECT_EQ(readFile(r.folder / (name + ".rice.rdram")), std::string(reinterpret_cast<const char *>(r.ram.data() + PaletteAddress), 128));
        EXPECT_EQ(nlohmann::json::parse(readFile(r.folder / (name + ".rice.json")))["type"], "TLUT");
    }
}

TEST(TextureDumps, RawTMEMDumpsOnlyWithASize) {
    DumpRecorder r;
    const LoadTile tile = r.loadCI4(false);
    TextureManager &manager = r.state->textureManager;
    // The arguments after the frame are offset, byte count, width, height and palette mode. These
    // three calls have a width of 0, a width of 4097 and a height of 4097, and none may leave a
    // file. The byte count is part of the key and differs in each call, so no dump is skipped
    // merely because its key was seen before.
    manager.uploadTMEM(r.state.get(), tile, r.state->textureQueue, 1, 0, 4096, 0, 16, 0);
    manager.uploadTMEM(r.state.get(), tile, r.state->textureQueue, 1, 0, 2048, 4097, 16, 0);
    manager.uploadTMEM(r.state.get(), tile, r.state->textureQueue, 1, 0, 1024, 16, 4097, 0);
    EXPECT_TRUE(r.files().empty());
    // 4096 is the largest size still dumped and 1 the smallest, so this call sits on both limits.
    const std::string name = nameOf(manager.uploadTMEM(r.state.get(), tile, r.state->textureQueue, 1, 0, 512, 4096, 1, 0));
    EXPECT_TRUE(fs::exists(r.folder / (name + ".tmem")));
}

TEST(TextureDumps, AFolderThatCannotBeWrittenPrintsOneLinePerFile) {
    DumpRecorder r;
    const LoadTile tile = r.loadCI4(true);
    // A regular file stands where a parent folder is needed, so creating anything below it fails
    // even for a user whom permission bits wouldn't stop. The temporary stream closes at the end
    // of the statement, so the file exists before the upload.
    std::ofstream(r.folder / "plain") << "x";
    r.state->dumpPath = (r.folder / "plain" / "dumps").string();
    testing::internal::CaptureStderr();
    const uint64_t key = r.state->textureManager.uploadTexture(r.state.get(), tile, r.state->textureQueue, 1, 32, 16, 0x8000);
    const std::string printed = testing::internal::GetCapturedStderr();
    std::vector<std::string> lines;
    std::istringstream in(printed);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    // One line for each of the six files that the same load and upload write in a good folder.
    ASSERT_EQ(lines.size(), 6u) << printed;
    for (const std::string &line : lines) {
        EXPECT_NE(line.find(nameOf(key)), std::string::npos) << line;
    }
    // The key counts as dumped: nothing is tried again.
    testing::internal::CaptureStderr();
    // Reading the captured text ended the first capture, so a second one surrounds this upload. A
    // retry would print its lines again.
    r.state->textureManager.uploadTexture(r.state.get(), tile, r.state->textureQueue, 2, 32, 16, 0x8000);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
