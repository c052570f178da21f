/*
 * Tests the reading of zipped mod packages in two ways. One target takes the input as the archive
 * itself, reads a few known files from it and opens it as a mod. The other builds a valid archive
 * from names and contents found in the input, checks that the reader returns those contents, and
 * passes the archive on to the first target, so inputs get past the zip structure.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zip.h>

#include "fuzz_targets.hpp"
#include "kiln/mod_context.hpp"

namespace mods = kiln::mods;

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

int mods_fuzz::package(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    mods::ModOpenError error = mods::ModOpenError::Good;
    mods::ZipModFileHandle handle(bytes, error);
    if (error == mods::ModOpenError::Good) {
        for (const char* name : {"mod.json", "thumb.dds", "thumb.png", "mod_syms.bin", "mod_binary.bin"}) {
            bool exists = false;
            std::vector<char> contents = handle.read_file(name, exists, mods::max_thumbnail_size);
            // A missing file must come back empty, and one that was read must also be reported by
            // file_exists.
            require(exists || contents.empty());
            require(!exists || handle.file_exists(name));
        }
    }

    // The whole opening, from memory, in a context that lives across inputs.
    static mods::ModContext* context = [] {
        auto* c = new mods::ModContext(std::chrono::milliseconds(1));
        c->register_game("game1");
        c->set_mod_config_directory("/nonexistent-mod-config");
        return c;
    }();
    // A mod left from the previous input would make the count below wrong.
    context->close_mods();
    std::string param;
    mods::ModOpenError opened = context->open_mod_from_memory(bytes, param, {}, true);
    require((opened == mods::ModOpenError::Good) == (context->num_opened_mods() == 1));
    if (opened == mods::ModOpenError::Good) {
        require(mods::is_plain_file_name(context->get_mod_id(0)));
    }
    return 0;
}

namespace {

// A zip archive in memory holding the files, stored or deflated; empty when libzip refuses a name.
std::vector<uint8_t> zip_of(const std::vector<std::pair<std::string, std::string>>& files, bool deflate) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_error_fini(&error);
    require(target != nullptr);
    // Takes a second reference, because closing or discarding the archive drops its own and the
    // finished bytes are read from target afterwards. The zip_source_free at the end releases this
    // one.
    zip_source_keep(target);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, nullptr);
    require(archive != nullptr);
    bool added = true;
    for (const auto& [name, contents] : files) {
        // The last argument 0 means libzip does not own the data. It reads it only in zip_close,
        // so files must stay unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, contents.data(), contents.size(), 0);
        require(source != nullptr);
        // With the overwrite flag a repeated name replaces the earlier entry. On success the
        // archive owns the source; on failure it remains the caller's to free.
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            added = false;
            break;
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    }
    std::vector<uint8_t> bytes;
    // A failed zip_close leaves the archive open, so it is discarded just as after a refused name.
    if (!added || zip_close(archive) != 0) {
        zip_discard(archive);
    } else if (zip_source_open(target) == 0) {
        uint8_t chunk[4096];
        zip_int64_t count;
        while ((count = zip_source_read(target, chunk, sizeof(chunk))) > 0) {
            bytes.insert(bytes.end(), chunk, chunk + count);
        }
        zip_source_close(target);
    }
    zip_source_free(target);
    return bytes;
}

} // namespace

// The first byte selects deflate when it is 'D' and plain storage otherwise. The rest is records
// separated by NUL, each a name, a newline and the contents. "Da\nhi" gives one deflated file a
// holding "hi"; a record without a newline gives an empty file.
int mods_fuzz::package_files(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const bool deflate = !input.empty() && input.front() == 'D';
    if (!input.empty()) {
        input.remove_prefix(1);
    }
    std::vector<std::pair<std::string, std::string>> files;
    for (size_t start = 0; start <= input.size() && files.size() < 8;) {
        size_t end = input.find('\0', start);
        if (end == std::string_view::npos) {
            end = input.size();
        }
        std::string_view record = input.substr(start, end - start);
        const size_t newline = record.find('\n');
        // Without a newline the position is npos, so the minimum takes up to 64 characters of the
        // record as the name.
        std::string name(record.substr(0, std::min<size_t>(newline, 64)));
        if (!name.empty() && name.find('\0') == std::string::npos) {
            files.emplace_back(std::move(name), newline == std::string_view::npos ? std::string() : std::string(record.substr(newline + 1)));
        }
        // After the last record this is one past the input size, which ends the loop.
        start = end + 1;
    }
    if (files.empty()) {
        return 0;
    }
    const std::vector<uint8_t> bytes = zip_of(files, deflate);
    if (bytes.empty()) {
        return 0;
    }
    // The reader gives back exactly what was packed (the last of a repeated name).
    mods::ModOpenError error = mods::ModOpenError::Good;
    mods::ZipModFileHandle handle(std::span<const uint8_t>(bytes), error);
    require(error == mods::ModOpenError::Good);
    std::vector<std::string> seen;
    // Goes backwards so that the first sight of a name is its last record, the one the archive
    // kept. Names ending in a slash are directories and have no contents to compare.
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        if (it->first.back() == '/' || std::find(seen.begin(), seen.end(), it->first) != seen.end()) {
            continue;
        }
        seen.push_back(it->first);
        bool exists = false;
        std::vector<char> contents = handle.read_file(it->first, exists, 1 << 20);
        if (exists) {
            require(std::string(contents.begin(), contents.end()) == it->second);
        }
    }
    return package(bytes.data(), bytes.size());
}
