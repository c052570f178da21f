// Read-only file trees of texture packs: a zip archive, a folder searched recursively, or an
// ordered stack of trees answering as one. Paths are relative, '/'-separated byte strings.
//
// After construction every operation is const and reads only immutable state, so threads may
// call getSize and load at once. Iterators are single-threaded and must not outlive their tree.
// Callers read a whole file with read, which takes at most the bytes the caller allows for that
// kind of file and checks the size before any memory is taken: a zip entry's size is the
// archive's word, and a folder's file may be sparse. load is true only when exactly the whole
// file was placed in the caller's buffer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Gleam {

class FileSystemIteratorImplementation {
public:
    virtual ~FileSystemIteratorImplementation() {}
    virtual const std::string &value() = 0;
    virtual void increment() = 0;
    virtual bool compare(const FileSystemIteratorImplementation *other) const = 0;
};

class FileSystem {
public:
    // Copies share one implementation: advancing one advances all of them.
    class Iterator {
    public:
        Iterator() = default;
        explicit Iterator(std::shared_ptr<FileSystemIteratorImplementation> implementation) : implementation(std::move(implementation)) {}
        const std::string &operator*() const { return implementation->value(); }
        Iterator &operator++() {
            implementation->increment();
            return *this;
        }
        bool operator==(const Iterator &other) const { return implementation->compare(other.implementation.get()); }
        bool operator!=(const Iterator &other) const { return !(*this == other); }

    private:
        std::shared_ptr<FileSystemIteratorImplementation> implementation;
    };

    virtual ~FileSystem() {}
    virtual Iterator begin() const = 0;
    virtual Iterator end() const = 0;
    virtual bool load(const std::string &path, uint8_t *fileData, size_t fileDataMaxByteCount) const = 0;
    // 0 when the path is not a file of this tree.
    virtual size_t getSize(const std::string &path) const = 0;
    virtual bool exists(const std::string &path) const = 0;
    // The canonical relative path of a file, empty when it cannot be formed or lies outside the
    // tree.
    virtual std::string makeCanonical(const std::string &path) const = 0;
    // False for a path that is absolute or leads outside the tree ("..", or a symbolic link of a
    // folder that points elsewhere): such paths are never read. A missing path inside is true.
    virtual bool contains(const std::string &path) const { return !normalizeTreePath(path).empty(); }
    // The whole file into bytes when it is at most maxByteCount bytes long. False with failure
    // empty when the tree has no such file or it is empty; false with failure set (one line
    // naming the file and the reason) when it is larger, memory cannot be had for it, or it
    // cannot be read.
    virtual bool read(const std::string &path, uint64_t maxByteCount, std::vector<uint8_t> &bytes, std::string &failure) const;

    // The path with "." and ".." components folded and repeated slashes dropped; empty when it is
    // empty, absolute or climbs above the root. Zip archives and folders follow the same rule.
    static std::string normalizeTreePath(const std::string &path);

protected:
    // read through getSize and load, with the file named as given in a failure.
    bool readSized(const std::string &path, const std::string &name, uint64_t maxByteCount, std::vector<uint8_t> &bytes, std::string &failure) const;
};

struct FileSystemZipInfo {
    // Position of the entry in the archive's central directory.
    uint64_t entryIndex = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    // Stored, never checked.
    uint32_t crc32 = 0;
    uint32_t method = 0; // FileSystemZip::Method
    bool encrypted = false;
};

// A zip archive mapped into memory. Entries stored, deflated or compressed with zstd (method 93)
// are files of the tree; directories and other methods are not. With a base path, only the
// entries below it are visible, under their names without it. A name that repeats reads the
// entry later in the central directory. CRC-32 values are not checked.
class FileSystemZip : public FileSystem {
public:
    enum Method : uint32_t { Stored = 0, Deflate = 1, Zstd = 2 };

    FileSystemZip(const std::filesystem::path &zipPath, const std::string &basePath);
    ~FileSystemZip() override;
    // Null when the archive cannot be mapped or its directory not read completely.
    static std::unique_ptr<FileSystem> create(const std::filesystem::path &zipPath, const std::string &basePath = std::string());
    bool isOpen() const;

    Iterator begin() const override;
    Iterator end() const override;
    bool load(const std::string &path, uint8_t *fileData, size_t fileDataMaxByteCount) const override;
    size_t getSize(const std::string &path) const override;
    bool exists(const std::string &path) const override;
    std::string makeCanonical(const std::string &path) const override;
    bool read(const std::string &path, uint64_t maxByteCount, std::vector<uint8_t> &bytes, std::string &failure) const override;

private:
    struct Implementation;
    std::unique_ptr<Implementation> impl;
};

// A folder on disk, searched recursively; only regular files are iterated.
class FileSystemDirectory : public FileSystem {
public:
    explicit FileSystemDirectory(const std::filesystem::path &rootPath);
    static std::unique_ptr<FileSystem> create(const std::filesystem::path &rootPath);

    Iterator begin() const override;
    Iterator end() const override;
    bool load(const std::string &path, uint8_t *fileData, size_t fileDataMaxByteCount) const override;
    size_t getSize(const std::string &path) const override;
    bool exists(const std::string &path) const override;
    std::string makeCanonical(const std::string &path) const override;
    bool contains(const std::string &path) const override;
    // Through the one reader of files by name: regular files only, within the size allowed.
    bool read(const std::string &path, uint64_t maxByteCount, std::vector<uint8_t> &bytes, std::string &failure) const override;

private:
    // The file's path on disk when it is inside the folder; empty otherwise.
    std::filesystem::path insidePath(const std::string &path) const;

    std::filesystem::path rootPath;
    // The root with its symbolic links resolved, for the containment check.
    std::filesystem::path canonicalRoot;
    std::shared_ptr<FileSystemIteratorImplementation> endIterator;
};

// Trees stacked in order: the last member that lists a path owns it. Member paths are indexed
// with backslashes turned into slashes; lookups are not converted.
class FileSystemCombined : public FileSystem {
public:
    // Takes the members out of the vector.
    explicit FileSystemCombined(std::vector<std::unique_ptr<FileSystem>> &fileSystems);
    ~FileSystemCombined() override;

    Iterator begin() const override;
    Iterator end() const override;
    bool load(const std::string &path, uint8_t *fileData, size_t fileDataMaxByteCount) const override;
    size_t getSize(const std::string &path) const override;
    bool exists(const std::string &path) const override;
    std::string makeCanonical(const std::string &path) const override;
    bool contains(const std::string &path) const override;
    bool read(const std::string &path, uint64_t maxByteCount, std::vector<uint8_t> &bytes, std::string &failure) const override;

private:
    const FileSystem *owner(const std::string &path) const;

    std::vector<std::unique_ptr<FileSystem>> fileSystems;
    std::unordered_map<std::string, uint32_t> pathIndex;
};

} // namespace Gleam
