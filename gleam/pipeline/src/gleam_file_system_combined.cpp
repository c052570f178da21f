/*
 * Joins several file systems into one tree and holds the path and reading helpers that file
 * systems share. On construction each member is listed once and every path is mapped to the index
 * of the member that serves it. Lookups then go through owner(), which finds that member and
 * passes the call on. Files that a member gains later are therefore not found here.
 */
#include <algorithm>
#include <new>
#include <string_view>

#include "gleam_file_system.hpp"

namespace Gleam {

namespace {

class FileSystemCombinedIterator : public FileSystemIteratorImplementation {
public:
    using Node = std::unordered_map<std::string, uint32_t>::const_iterator;

    explicit FileSystemCombinedIterator(Node node) : node(node) {}
    const std::string &value() override { return node->first; }
    void increment() override { ++node; }
    bool compare(const FileSystemIteratorImplementation *other) const override {
        // An iterator of another file system type fails the cast and compares as unequal.
        auto *combinedOther = dynamic_cast<const FileSystemCombinedIterator *>(other);
        return combinedOther != nullptr && combinedOther->node == node;
    }

private:
    Node node;
};

} // namespace

// Works on the text alone and never touches the disk: "a/./b//../c" gives "a/c". An empty result
// means refused, which covers absolute paths and a ".." that climbs above the root, but also a
// path such as "a/.." that names the root itself.
std::string FileSystem::normalizeTreePath(const std::string &path) {
    if (path.empty() || path.front() == '/') return std::string();
    std::vector<std::string_view> parts;
    const std::string_view text(path);
    size_t start = 0;
    // Runs once more when start equals the size, so a trailing slash yields an empty last part,
    // which is dropped.
    while (start <= text.size()) {
        size_t slash = text.find('/', start);
        if (slash == std::string_view::npos) slash = text.size();
        const std::string_view part = text.substr(start, slash - start);
        if (part == "..") {
            if (parts.empty()) return std::string();
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string normal;
    for (const std::string_view part : parts) {
        if (!normal.empty()) normal += '/';
        normal += part;
    }
    return normal;
}

bool FileSystem::read(const std::string &path, uint64_t maxByteCount, std::vector<uint8_t> &bytes, std::string &failure) const {
    return readSized(path, "\"" + path + "\"", maxByteCount, bytes, failure);
}

bool FileSystem::readSized(const std::string &path, const std::string &name, uint64_t maxByteCount, std::vector<uint8_t> &bytes,
                           std::string &failure) const {
    failure.clear();
    bytes.clear();
    const uint64_t size = getSize(path);
    // False with an empty failure means there is nothing to read, because the file is missing or
    // empty. The failures below set a message, so callers can tell the two apart.
    if (size == 0) return false;
    if (size > maxByteCount) {
        failure = name + ": is " + std::to_string(size) + " bytes, more than the " + std::to_string(maxByteCount) + " this file can be";
        return false;
    }
    try {
        bytes.resize(size_t(size));
    } catch (const std::bad_alloc &) {
        failure = name + ": no memory for its " + std::to_string(size) + " bytes";
        return false;
    }
    if (!load(path, bytes.data(), bytes.size())) {
        bytes.clear();
        failure = name + ": could not be read";
        return false;
    }
    return true;
}

// Takes the members out of the caller's vector and leaves it empty. The parameter hides the field
// of the same name, hence the this-> below.
FileSystemCombined::FileSystemCombined(std::vector<std::unique_ptr<FileSystem>> &fileSystems) : fileSystems(std::move(fileSystems)) {
    fileSystems.clear();
    for (uint32_t i = 0; i < this->fileSystems.size(); i++) {
        const FileSystem &member = *this->fileSystems[i];
        for (FileSystem::Iterator it = member.begin(), end = member.end(); it != end; ++it) {
            std::string path = *it;
            std::replace(path.begin(), path.end(), '\\', '/');
            // A later member replaces an earlier one for the same path: if members 0 and 2 both
            // list "a.png", member 2 serves it.
            pathIndex[path] = i;
        }
    }
}

// Members are destroyed from last to first, an order the vector's own destructor does not promise.
FileSystemCombined::~FileSystemCombined() {
    while (!fileSystems.empty()) fileSystems.pop_back();
}

// The path must match a listed one exactly, with forward slashes; "a/./b" does not find "a/b".
const FileSystem *FileSystemCombined::owner(const std::string &path) const {
    auto found = pathIndex.find(path);
    return found == pathIndex.end() ? nullptr : fileSystems[found->second].get();
}

FileSystem::Iterator FileSystemCombined::begin() const { return Iterator(std::make_shared<FileSystemCombinedIterator>(pathIndex.cbegin())); }

FileSystem::Iterator FileSystemCombined::end() const { return Iterator(std::make_shared<FileSystemCombinedIterator>(pathIndex.cend())); }

bool FileSystemCombined::load(const std::string &path, uint8_t *fileData, size_t fileDataMaxByteCount) const {
    const FileSystem *member = owner(path);
    return member != nullptr && member->load(path, fileData, fileDataMaxByteCount);
}

size_t FileSystemCombined::getSize(const std::string &path) const {
    const FileSystem *member = owner(path);
    return member == nullptr ? 0 : member->getSize(path);
}

bool FileSystemCombined::exists(const std::string &path) const { return pathIndex.find(path) != pathIndex.end(); }

std::string FileSystemCombined::makeCanonical(const std::string &path) const {
    const FileSystem *member = owner(path);
    return member == nullptr ? std::string() : member->makeCanonical(path);
}

bool FileSystemCombined::contains(const std::string &path) const {
    const FileSystem *member = owner(path);
    return member == nullptr ? FileSystem::contains(path) : member->contains(path);
}

bool FileSystemCombined::read(const std::string &path, uint64_t maxByteCount, std::vector<uint8_t> &bytes, std::string &failure) const {
    const FileSystem *member = owner(path);
    if (member == nullptr) {
        // Reports an unlisted path as readSized reports a missing file: no bytes and no message.
        failure.clear();
        bytes.clear();
        return false;
    }
    return member->read(path, maxByteCount, bytes, failure);
}

} // namespace Gleam
