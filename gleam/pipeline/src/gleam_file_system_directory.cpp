/*
 * Serves the files of one folder on disk and refuses paths that lead out of it. Lookups go through
 * insidePath, which tidies the text of the path, follows symbolic links and compares the result
 * with the resolved root; an empty path back means refused. Listing walks the folder recursively
 * and puts links to the same test. Two forms of the root are kept: rootPath, as given, to build
 * and name paths, and canonicalRoot for the comparisons.
 */
#include <algorithm>

#include "gleam_file_system.hpp"
#include "hostos/input_file.hpp"

namespace Gleam {

namespace {

// Whether a resolved path lies in the resolved root (or is the root).
bool resolvedInside(const std::filesystem::path &resolved, const std::filesystem::path &canonicalRoot) {
    // Compares whole path elements, not characters, so "/data/pack2" does not count as inside
    // "/data/pack".
    auto rootPart = canonicalRoot.begin();
    auto part = resolved.begin();
    for (; rootPart != canonicalRoot.end(); ++rootPart, ++part) {
        if (rootPart->empty()) continue; // the trailing empty element of a root with a slash
        if (part == resolved.end() || *part != *rootPart) return false;
    }
    return true;
}

std::filesystem::path canonicalOrEmpty(const std::filesystem::path &path) {
    std::error_code error;
    // weakly_canonical resolves the part of the path that exists and only tidies the rest, so a
    // file that is not there still gets a usable path. Errors become an empty path instead of an
    // exception.
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    return error ? std::filesystem::path() : resolved;
}

class FileSystemDirectoryIterator : public FileSystemIteratorImplementation {
public:
    // Stands for the end, since a default recursive_directory_iterator equals one whose walk is
    // over.
    FileSystemDirectoryIterator() = default;

    FileSystemDirectoryIterator(const std::filesystem::path &rootPath, const std::filesystem::path &canonicalRoot)
        : iterator(rootPath), rootPath(rootPath), canonicalRoot(canonicalRoot) {
        skipToFile();
    }

    const std::string &value() override {
        // The name is built on first use and kept until increment() clears the flag, so repeated
        // reads of one entry cost nothing more.
        if (!valueCached) {
            // The entry's own name: a symbolic link is listed as itself, not as where it leads.
            cachedValue = iterator->path().lexically_relative(rootPath).string();
            valueCached = true;
        }
        return cachedValue;
    }

    void increment() override {
        valueCached = false;
        ++iterator;
        skipToFile();
    }

    bool compare(const FileSystemIteratorImplementation *other) const override {
        auto *directoryOther = dynamic_cast<const FileSystemDirectoryIterator *>(other);
        return directoryOther != nullptr && directoryOther->iterator == iterator;
    }

private:
    // Regular files only; a symbolic link counts when it leads to one inside the folder.
    bool listable() const {
        std::error_code linkError;
        // This test follows links, so a link to a folder or to nothing is dropped here; the next
        // one looks at the entry itself.
        if (!iterator->is_regular_file(linkError)) return false;
        if (!iterator->is_symlink(linkError)) return true;
        const std::filesystem::path resolved = canonicalOrEmpty(iterator->path());
        return !resolved.empty() && resolvedInside(resolved, canonicalRoot);
    }

    // Called after construction and after each step, so that the iterator rests either on a
    // listable file or at the end.
    void skipToFile() {
        while (iterator != std::filesystem::recursive_directory_iterator() && !listable()) ++iterator;
    }

    // By default the walk does not enter linked folders, so files reached through one are not
    // listed, even where insidePath would accept their path.
    std::filesystem::recursive_directory_iterator iterator;
    std::filesystem::path rootPath;
    std::filesystem::path canonicalRoot;
    std::string cachedValue;
    bool valueCached = false;
};

} // namespace

FileSystemDirectory::FileSystemDirectory(const std::filesystem::path &rootPath)
    : rootPath(rootPath), canonicalRoot(canonicalOrEmpty(rootPath)), endIterator(std::make_shared<FileSystemDirectoryIterator>()) {}

std::unique_ptr<FileSystem> FileSystemDirectory::create(const std::filesystem::path &rootPath) {
    return std::make_unique<FileSystemDirectory>(rootPath);
}

FileSystem::Iterator FileSystemDirectory::begin() const {
    return Iterator(std::make_shared<FileSystemDirectoryIterator>(rootPath, canonicalRoot));
}

FileSystem::Iterator FileSystemDirectory::end() const { return Iterator(endIterator); }

std::filesystem::path FileSystemDirectory::insidePath(const std::string &path) const {
    const std::string normal = normalizeTreePath(path);
    // An empty root has no elements to compare and would match anything in resolvedInside, so it
    // is turned away first.
    if (normal.empty() || canonicalRoot.empty()) return std::filesystem::path();
    // Symbolic links are followed as far as the path exists; where they lead must still be inside.
    const std::filesystem::path resolved = canonicalOrEmpty(rootPath / normal);
    if (resolved.empty() || !resolvedInside(resolved, canonicalRoot)) return std::filesystem::path();
    return resolved;
}

// Tells only that the path stays within the folder, not that something exists there.
bool FileSystemDirectory::contains(const std::string &path) const { return !insidePath(path).empty(); }

bool FileSystemDirectory::load(const std::string &path, uint8_t *fileData, size_t fileDataMaxByteCount) const {
    const std::filesystem::path filePath = insidePath(path);
    if (filePath.empty()) return false;
    // Only a regular file, opened without blocking, of at most the caller's size.
    const hostos::FileBytes file = hostos::read_whole_file(filePath, fileDataMaxByteCount);
    if (!file.ok()) return false;
    // fileData must have room for fileDataMaxByteCount bytes. Success does not tell how many were
    // copied; read() gives the exact count through its vector.
    std::copy(file.bytes.begin(), file.bytes.end(), fileData);
    return true;
}

bool FileSystemDirectory::read(const std::string &path, uint64_t maxByteCount, std::vector<uint8_t> &bytes, std::string &failure) const {
    failure.clear();
    bytes.clear();
    const std::filesystem::path filePath = insidePath(path);
    if (filePath.empty()) return false;
    // The reader checks the size on the opened file before it takes any memory.
    hostos::FileBytes file = hostos::read_whole_file(filePath, maxByteCount);
    // A missing file returns false without a message, as do a refused path and an empty file.
    if (file.missing) return false;
    if (!file.ok()) {
        failure = file.error;
        return false;
    }
    bytes = std::move(file.bytes);
    return !bytes.empty();
}

size_t FileSystemDirectory::getSize(const std::string &path) const {
    const std::filesystem::path filePath = insidePath(path);
    if (filePath.empty()) return 0;
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(filePath, error);
    // 0 stands for a refused path and for an error as well as for an empty file.
    return error ? 0 : size_t(size);
}

bool FileSystemDirectory::exists(const std::string &path) const {
    const std::filesystem::path filePath = insidePath(path);
    if (filePath.empty()) return false;
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(filePath, error);
    // Folders count too, although the listing holds only files. A status that could not be
    // determined counts as absent.
    return std::filesystem::status_known(status) && std::filesystem::exists(status);
}

std::string FileSystemDirectory::makeCanonical(const std::string &path) const {
    const std::filesystem::path filePath = insidePath(path);
    if (filePath.empty()) return std::string();
    std::error_code error;
    if (!std::filesystem::exists(filePath, error)) return std::string();
    // filePath has its links resolved, so it is measured from canonicalRoot: a link "a.png" that
    // leads to "real/b.png" gives the latter.
    const std::filesystem::path relativePath = filePath.lexically_relative(canonicalRoot);
    return relativePath.empty() || relativePath == "." ? std::string() : relativePath.string();
}

} // namespace Gleam
