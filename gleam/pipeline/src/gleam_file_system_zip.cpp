/*
 * Serves the entries of a zip archive, or of one folder in it, from a memory-mapped file. The
 * constructor maps the file, opens it with libzip and builds a table of entries by path; later
 * calls look paths up there and the table no longer changes. load() copies an entry's packed bytes
 * out under a lock and unpacks them with zlib or zstd after releasing it. read() first checks the
 * declared sizes, then leaves the rest to readSized, which comes back to getSize() and load().
 */
#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include <zip.h>
#include <zlib.h>
#include <zstd.h>

#include "gleam_file_system.hpp"
#include "gleam_mapped_file.hpp"

namespace Gleam {

namespace {

constexpr uint16_t ZipMethodStored = 0;
constexpr uint16_t ZipMethodDeflate = 8;
constexpr uint16_t ZipMethodZstd = 93;

bool inflateRaw(const uint8_t *source, uint64_t sourceSize, uint8_t *destination, uint64_t destinationSize) {
    // zlib counts its input and output in 32-bit fields, so larger sizes would be cut short by the
    // casts below.
    if (sourceSize > UINT_MAX || destinationSize > UINT_MAX) return false;
    z_stream stream = {};
    // Negative window bits select raw deflate, the form zip entries use, with no zlib header or
    // checksum.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    stream.next_in = const_cast<Bytef *>(source);
    stream.avail_in = uInt(sourceSize);
    stream.next_out = destination;
    stream.avail_out = uInt(destinationSize);
    const int result = inflate(&stream, Z_FINISH);
    // The stream must end and must fill the destination exactly; an entry that unpacks to fewer
    // bytes than declared fails.
    const bool complete = result == Z_STREAM_END && stream.total_out == destinationSize;
    inflateEnd(&stream);
    return complete;
}

bool decompressZstd(const uint8_t *source, uint64_t sourceSize, uint8_t *destination, uint64_t destinationSize) {
    ZSTD_DCtx *context = ZSTD_createDCtx();
    if (context == nullptr) return false;
    const size_t result = ZSTD_decompressDCtx(context, destination, destinationSize, source, sourceSize);
    ZSTD_freeDCtx(context);
    // The result is either an error code or a byte count, so it is tested as an error before the
    // sizes are compared.
    return !ZSTD_isError(result) && result == destinationSize;
}

class FileSystemZipIterator : public FileSystemIteratorImplementation {
public:
    using Node = std::unordered_map<std::string, FileSystemZipInfo>::const_iterator;

    explicit FileSystemZipIterator(Node node) : node(node) {}
    const std::string &value() override { return node->first; }
    void increment() override { ++node; }
    bool compare(const FileSystemIteratorImplementation *other) const override {
        auto *zipOther = dynamic_cast<const FileSystemZipIterator *>(other);
        return zipOther != nullptr && zipOther->node == node;
    }

private:
    Node node;
};

} // namespace

struct FileSystemZip::Implementation {
    std::unordered_map<std::string, FileSystemZipInfo> entries;
    std::shared_ptr<FileSystemZipIterator> endIterator;
    std::filesystem::path zipPath;
    // The archive reads straight from this mapping, so the mapping has to outlive it.
    MappedFile mappedFile;
    std::string basePath;
    bool open = false;
    // The archive's reader is not thread-safe: raw entry bytes are copied out under this lock and
    // decompressed outside it.
    zip_t *archive = nullptr;
    mutable std::mutex archiveMutex;
};

FileSystemZip::FileSystemZip(const std::filesystem::path &zipPath, const std::string &basePath) : impl(std::make_unique<Implementation>()) {
    impl->zipPath = zipPath;
    // The added slash keeps a base of "pack" from matching "pack2/a.png".
    impl->basePath = basePath.empty() ? std::string() : basePath + "/";
    // Compared with entry names whose backslashes read as slashes.
    std::replace(impl->basePath.begin(), impl->basePath.end(), '\\', '/');
    // Set before the early returns below, so that end() also works on an archive that failed to
    // open.
    impl->endIterator = std::make_shared<FileSystemZipIterator>(impl->entries.cend());
    if (!impl->mappedFile.open(zipPath)) return;

    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the data, which belongs to the mapping.
    zip_source_t *source = zip_source_buffer_create(impl->mappedFile.data(), zip_uint64_t(impl->mappedFile.size()), 0, &error);
    if (source != nullptr) {
        impl->archive = zip_open_from_source(source, ZIP_RDONLY, &error);
        // An opened archive takes over the source; after a failure it is still ours to free.
        if (impl->archive == nullptr) zip_source_free(source);
    }
    zip_error_fini(&error);
    if (impl->archive == nullptr) return;

    impl->open = true;
    const zip_int64_t count = zip_get_num_entries(impl->archive, 0);
    const std::string &base = impl->basePath;
    for (zip_int64_t i = 0; i < count; i++) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(impl->archive, zip_uint64_t(i), ZIP_FL_ENC_RAW, &stat) != 0 || stat.name == nullptr) {
            // One unreadable entry rejects the whole archive: create() then returns null, and the
            // destructor still discards the handle.
            impl->open = false;
            break;
        }
        // Some archivers separate folders with backslashes; the tree's paths always use slashes.
        std::string name(stat.name);
        std::replace(name.begin(), name.end(), '\\', '/');
        // Names that end in a slash are folders and are left out.
        if (name.empty() || name.back() == '/') continue;
        if (name.size() < base.size() || name.compare(0, base.size(), base) != 0) continue;

        uint32_t method;
        switch (stat.comp_method) {
        case ZipMethodStored: method = Stored; break;
        case ZipMethodDeflate: method = Deflate; break;
        case ZipMethodZstd: method = Zstd; break;
        // Moves on to the next entry, so one packed with another method is not listed and looks
        // missing.
        default: continue;
        }
        // Keys are relative to the base: with "pack/", the entry "pack/a/b.png" becomes "a/b.png".
        // When two entries share a name, the later one overwrites the earlier.
        FileSystemZipInfo &info = impl->entries[name.substr(base.size())];
        info.entryIndex = uint64_t(i);
        info.compressedSize = stat.comp_size;
        info.uncompressedSize = stat.size;
        info.crc32 = stat.crc;
        info.method = method;
        info.encrypted = stat.encryption_method != ZIP_EM_NONE;
    }
    // Inserting may have moved the map's end.
    impl->endIterator = std::make_shared<FileSystemZipIterator>(impl->entries.cend());
}

FileSystemZip::~FileSystemZip() {
    // Runs before impl is destroyed, so the archive is gone before the mapping it reads from.
    if (impl->archive != nullptr) zip_discard(impl->archive);
}

std::unique_ptr<FileSystem> FileSystemZip::create(const std::filesystem::path &zipPath, const std::string &basePath) {
    auto fileSystem = std::make_unique<FileSystemZip>(zipPath, basePath);
    if (!fileSystem->isOpen()) return nullptr;
    return fileSystem;
}

bool FileSystemZip::isOpen() const { return impl->open; }

FileSystem::Iterator FileSystemZip::begin() const { return Iterator(std::make_shared<FileSystemZipIterator>(impl->entries.cbegin())); }

FileSystem::Iterator FileSystemZip::end() const { return Iterator(impl->endIterator); }

bool FileSystemZip::load(const std::string &path, uint8_t *fileData, size_t fileDataMaxByteCount) const {
    auto found = impl->entries.find(path);
    if (found == impl->entries.end()) return false;
    const FileSystemZipInfo &info = found->second;
    if (fileDataMaxByteCount < info.uncompressedSize || info.encrypted) return false;
    // Stored bytes are read directly into fileData by their compressed size, while the buffer was
    // checked against the uncompressed size, so the two must agree.
    if (info.method == Stored && info.compressedSize != info.uncompressedSize) return false;

    // Compressed bytes go through a per-thread scratch buffer; stored bytes straight to the caller.
    thread_local std::vector<uint8_t> scratch;
    uint8_t *raw = fileData;
    if (info.method != Stored) {
        // An entry cannot be larger than its archive, so a false size is refused before the
        // scratch buffer grows to it.
        if (info.compressedSize > uint64_t(impl->mappedFile.size())) return false;
        scratch.resize(info.compressedSize);
        raw = scratch.data();
    }
    {
        std::lock_guard<std::mutex> lock(impl->archiveMutex);
        // ZIP_FL_COMPRESSED returns the bytes as they are packed, which keeps the slow unpacking
        // out of the lock.
        zip_file_t *file = zip_fopen_index(impl->archive, info.entryIndex, ZIP_FL_COMPRESSED);
        if (file == nullptr) return false;
        const zip_int64_t read = info.compressedSize == 0 ? 0 : zip_fread(file, raw, info.compressedSize);
        zip_fclose(file);
        // A short read counts as a failure, so the unpackers get exactly the declared number of
        // bytes.
        if (read < 0 || uint64_t(read) != info.compressedSize) return false;
    }
    switch (info.method) {
    case Stored: return true;
    case Deflate: return inflateRaw(raw, info.compressedSize, fileData, info.uncompressedSize);
    case Zstd: return decompressZstd(raw, info.compressedSize, fileData, info.uncompressedSize);
    default: return false;
    }
}

bool FileSystemZip::read(const std::string &path, uint64_t maxByteCount, std::vector<uint8_t> &bytes, std::string &failure) const {
    const std::string name = "\"" + impl->zipPath.string() + "\" entry \"" + path + "\"";
    auto found = impl->entries.find(path);
    if (found != impl->entries.end()) {
        // Sizes no entry of this archive can have are refused before any memory is taken: stored
        // and packed bytes lie in the archive (whatever size the entry declares for them), deflate
        // makes at most 1,032 bytes of each byte it reads, and zstd at most a block of 128 KiB of
        // each block, whose header and one byte take 4 bytes.
        const FileSystemZipInfo &info = found->second;
        const uint64_t archiveSize = uint64_t(impl->mappedFile.size());
        // Capped at the archive's size, so an overstated compressed size cannot raise the limits
        // below.
        const uint64_t packed = std::min<uint64_t>(info.compressedSize, archiveSize);
        // Dividing the declared size avoids an overflow from multiplying the packed one. With 10
        // packed bytes, a deflate entry of 10,320 bytes passes (10 <= 10) and one of 11,352 does
        // not (11 > 10). For zstd the divisor is 32,768.
        const bool possible = info.method == Stored    ? info.uncompressedSize <= archiveSize
                              : info.method == Deflate ? info.uncompressedSize / 1032 <= packed
                                                       : info.uncompressedSize / (128 * 1024 / 4) <= packed;
        // A size above maxByteCount goes on to readSized, which refuses it with the message about
        // the limit.
        if (!possible && info.uncompressedSize <= maxByteCount) {
            failure = name + ": declares " + std::to_string(info.uncompressedSize) + " bytes, more than its data can hold";
            bytes.clear();
            return false;
        }
    }
    return readSized(path, name, maxByteCount, bytes, failure);
}

size_t FileSystemZip::getSize(const std::string &path) const {
    auto found = impl->entries.find(path);
    return found == impl->entries.end() ? 0 : size_t(found->second.uncompressedSize);
}

bool FileSystemZip::exists(const std::string &path) const { return impl->entries.find(path) != impl->entries.end(); }

// Only tidies the text, so a path that is not in the archive also gets a result.
std::string FileSystemZip::makeCanonical(const std::string &path) const { return normalizeTreePath(path); }

} // namespace Gleam
