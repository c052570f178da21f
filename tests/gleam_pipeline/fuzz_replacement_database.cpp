// "gleam.json": any text either fails to read with the JSON library's error, or reads into a
// database that writes back to JSON reading as the same database and resolves against a tree.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "gleam_file_system.hpp"
#include "gleam_replacement_database.hpp"
#include "gleam_replacement_map.hpp"

namespace {

// A fixed tree of files in memory.
class ListFileSystem : public Gleam::FileSystem {
public:
    ListFileSystem()
        : paths{"tex/A.dds", "tex/A.png", "auto/0123456789abcdef.png", "auto/FEDCBA9876543210.x.DDS", "rice/N#1a2b3c4d#0#1_all.png",
                "ui/x.dds", "a.png", "noext", "readme.txt"} {}

    // Iterators carry only an index into paths: begin() starts at 0 and end() holds paths.size(),
    // so a walk stops when the two indexes match.
    Iterator begin() const override { return Iterator(std::make_shared<ListIterator>(paths, 0)); }
    Iterator end() const override { return Iterator(std::make_shared<ListIterator>(paths, paths.size())); }
    // No file has contents: load fails for every path, so resolving has only names and a size of 1
    // to work with.
    bool load(const std::string &, uint8_t *, size_t) const override { return false; }
    size_t getSize(const std::string &path) const override { return exists(path) ? 1 : 0; }
    bool exists(const std::string &path) const override { return std::find(paths.begin(), paths.end(), path) != paths.end(); }
    std::string makeCanonical(const std::string &path) const override { return exists(path) ? path : std::string(); }

private:
    class ListIterator : public Gleam::FileSystemIteratorImplementation {
    public:
        ListIterator(const std::vector<std::string> &paths, size_t index) : paths(paths), index(index) {}
        const std::string &value() override { return paths[index]; }
        void increment() override { index++; }
        // Compares positions alone, and the cast is unchecked, so both sides must be ListIterators
        // over the same list.
        bool compare(const Gleam::FileSystemIteratorImplementation *other) const override {
            return static_cast<const ListIterator *>(other)->index == index;
        }

    private:
        // Refers to the file system's own vector, so an iterator must not outlive the
        // ListFileSystem that made it.
        const std::vector<std::string> &paths;
        size_t index;
    };

    std::vector<std::string> paths;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // With exceptions off, malformed text comes back as a discarded value instead of throwing.
    const nlohmann::json json = nlohmann::json::parse(data, data + size, nullptr, false);
    if (json.is_discarded()) return 0;
    Gleam::ReplacementMap map;
    try {
        map.db = json.get<Gleam::ReplacementDatabase>();
    } catch (const nlohmann::json::exception &) {
        return 0;
    }

    std::ostringstream written;
    if (map.saveDatabase(written)) {
        // Outside the try block on purpose: written text that fails to parse or convert throws out
        // of the entry point and counts as a finding.
        const Gleam::ReplacementDatabase reread = nlohmann::json::parse(written.str()).get<Gleam::ReplacementDatabase>();
        SV_FUZZ_CHECK(nlohmann::json(reread) == nlohmann::json(map.db));
        SV_FUZZ_CHECK(reread.textures.size() == map.db.textures.size());
    }

    static const ListFileSystem fileSystem;
    std::vector<uint64_t> missing;
    std::unordered_set<uint64_t> preload;
    // resolved starts empty for each pass, while missing and preload carry over from the first
    // pass into the second.
    for (bool onlyDDS : {false, true}) {
        std::unordered_map<uint64_t, Gleam::ReplacementResolvedPath> resolved;
        map.db.resolvePaths(&fileSystem, resolved, onlyDDS, &missing, &preload);
        // exists() matches the exact spelling, so a result of "tex/a.dds" would fail here where
        // "tex/A.dds" passes.
        for (const auto &[hash, path] : resolved) SV_FUZZ_CHECK(fileSystem.exists(path.relativePath));
    }
    map.removeUnusedEntriesFromDatabase();
    return 0;
}
