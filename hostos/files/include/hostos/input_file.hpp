// Files the program reads by name: settings, saves, presets, images, texture packs, mod files,
// the symbol context. Whatever the name turns out to be, a read neither blocks nor runs away:
//  - the file is opened non-blocking (a FIFO or a device does not hold up the open) and checked
//    on the opened descriptor to be a regular file (no race between a check and the open);
//  - a read takes at most the bytes its caller allows, refusing a larger file before reading it.
// A refusal is one line naming the file and the reason, e.g.
//   "/home/u/general.json": is a folder, not a file
//   "/home/u/zero.tga": is not a regular file (a FIFO, a device or a socket)
//   "/home/u/big.json": is 3221225472 bytes, more than the 4194304 this file can be
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace hostos {

class InputFile {
public:
    // Opens path for reading; error() tells why when it is not open.
    explicit InputFile(const std::filesystem::path& path);
    ~InputFile();
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool is_open() const { return fd_ >= 0; }
    // True when the refusal is that nothing is there (not even a dangling link): callers that
    // expect a missing file (a first start) stay quiet about it.
    bool missing() const { return missing_; }
    // The line naming the file and the reason; the reason alone.
    std::string error() const { return error_.empty() ? std::string() : path_text_ + ": " + error_; }
    const std::string& reason() const { return error_; }
    // The size of the file when it was opened.
    uint64_t size() const { return size_; }

    // Appends up to count more bytes, read from where the last read stopped, to out; fewer only
    // at the end of the file. False, with error() set, on a read error.
    bool read(uint64_t count, std::vector<uint8_t>& out);

    // Hands the open descriptor (or -1) to the caller, who closes it.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
    bool missing_ = false;
    uint64_t size_ = 0;
    std::string path_text_;
    std::string error_;
};

struct FileBytes {
    std::vector<uint8_t> bytes;
    std::string error;  // empty when the file was read; else the line naming it and the reason
    std::string reason; // the reason alone
    bool missing = false;
    bool too_large = false; // refused for its size (more than the caller's limit)

    bool ok() const { return error.empty(); }
};

// The whole regular file at path, refused (before any byte is read) when it is larger than
// max_size bytes.
FileBytes read_whole_file(const std::filesystem::path& path, uint64_t max_size);

} // namespace hostos
