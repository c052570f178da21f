// Fuzz entry: any bytes as a preset library file, loaded into a library of each preset type that
// already holds a preset. A file that is turned down leaves the library as it was; one that is read
// saves, reloads and saves again to the same bytes. No input may crash or reach undefined
// behaviour (float-to-integer conversions out of range included).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "fuzz_check.hpp"
#include "gleam_preset.hpp"
#include "gleam_presets.hpp"

namespace fs = std::filesystem;
using namespace Gleam;

namespace {

const fs::path &scratchFolder() {
    static const fs::path folder = [] {
        char pattern[] = "/tmp/sv_fuzz_presets_XXXXXX";
        SV_FUZZ_CHECK(mkdtemp(pattern) != nullptr);
        static char removedAtExit[sizeof(pattern)];
        std::memcpy(removedAtExit, pattern, sizeof(pattern));
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(removedAtExit, ec);
        });
        return fs::path(pattern);
    }();
    return folder;
}

std::string readText(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

template <typename T> std::string document(const PresetLibrary<T> &library) {
    nlohmann::json j;
    library.writeJson(j);
    return j.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

// load, with the line that says why a file is turned down kept out of the log.
template <typename T> bool quietLoad(PresetLibrary<T> &library, const std::string &path) {
    std::fflush(stderr);
    const int saved = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(null);
    const bool loaded = library.load(path);
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    return loaded;
}

template <typename T> void check(const std::string &input) {
    PresetLibrary<T> library;
    library.presetMap["held before"] = T();
    const std::string before = document(library);
    if (!quietLoad(library, input)) {
        SV_FUZZ_CHECK(document(library) == before);
        return;
    }
    const std::string first = (scratchFolder() / "first.json").string();
    const std::string second = (scratchFolder() / "second.json").string();
    SV_FUZZ_CHECK(library.save(first));
    PresetLibrary<T> again;
    SV_FUZZ_CHECK(again.load(first));
    SV_FUZZ_CHECK(again.save(second));
    SV_FUZZ_CHECK(readText(first) == readText(second));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input = (scratchFolder() / "input.json").string();
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
    }
    try {
        check<PresetScene>(input);
        check<PresetMaterial>(input);
        check<PresetLights>(input);
        check<PresetDrawCall>(input);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "escaped: %s\n", e.what());
        std::abort();
    }
    return 0;
}
