// A whole file mapped read-only into memory.
#pragma once

#include <cstdint>
#include <filesystem>

namespace Gleam {

struct MappedFile {
    int32_t fileDescriptor = -1;
    void *address;
    int64_t fileSize = 0;

    MappedFile();
    explicit MappedFile(const std::filesystem::path &path);
    ~MappedFile();
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    // Reports failures on stderr. Opening again releases the file mapped before.
    bool open(const std::filesystem::path &path);
    bool isOpen() const;
    int64_t size() const;
    void *data() const;

private:
    void close();
};

} // namespace Gleam
