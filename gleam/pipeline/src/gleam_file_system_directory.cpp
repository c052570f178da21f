#include <fstream>

#include "gleam_file_system.hpp"

namespace Gleam {

namespace {

class FileSystemDirectoryIterator : public FileSystemIteratorImplementation {
public:
    FileSystemDirectoryIterator() = default;

    explicit FileSystemDirectoryIterator(const std::filesystem::path &rootPath)
        : iterator(rootPath), rootPath(rootPath) {
        skipToFile();
    }

    const std::string &value() override {
        if (!valueCached) {
            cachedValue = std::filesystem::relative(iterator->path(), rootPath).string();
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
    void skipToFile() {
        while (iterator != std::filesystem::recursive_directory_iterator() && !iterator->is_regular_file()) ++iterator;
    }

    std::filesystem::recursive_directory_iterator iterator;
    std::filesystem::path rootPath;
    std::string cachedValue;
    bool valueCached = false;
};

} // namespace

FileSystemDirectory::FileSystemDirectory(const std::filesystem::path &rootPath)
    : rootPath(rootPath), endIterator(std::make_shared<FileSystemDirectoryIterator>()) {}

std::unique_ptr<FileSystem> FileSystemDirectory::create(const std::filesystem::path &rootPath) {
    return std::make_unique<FileSystemDirectory>(rootPath);
}

FileSystem::Iterator FileSystemDirectory::begin() const { return Iterator(std::make_shared<FileSystemDirectoryIterator>(rootPath)); }

FileSystem::Iterator FileSystemDirectory::end() const { return Iterator(endIterator); }

bool FileSystemDirectory::load(const std::string &path, uint8_t *fileData, size_t fileDataMaxByteCount) const {
    std::ifstream stream(rootPath / path, std::ios::binary);
    if (!stream.is_open()) return false;
    stream.seekg(0, std::ios::end);
    const std::streamoff size = stream.tellg();
    if (size < 0 || uint64_t(size) > fileDataMaxByteCount) return false;
    stream.seekg(0, std::ios::beg);
    stream.read(reinterpret_cast<char *>(fileData), size);
    return !stream.bad() && stream.gcount() == size;
}

size_t FileSystemDirectory::getSize(const std::string &path) const {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(rootPath / path, error);
    return error ? 0 : size_t(size);
}

bool FileSystemDirectory::exists(const std::string &path) const {
    if (path.empty()) return false;
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(rootPath / path, error);
    return std::filesystem::status_known(status) && std::filesystem::exists(status);
}

std::string FileSystemDirectory::makeCanonical(const std::string &path) const {
    std::error_code error;
    const std::filesystem::path canonicalPath = std::filesystem::canonical(rootPath / path, error);
    if (error) return std::string();
    const std::filesystem::path relativePath = std::filesystem::relative(canonicalPath, rootPath, error);
    if (error) return std::string();
    return relativePath.string();
}

} // namespace Gleam
