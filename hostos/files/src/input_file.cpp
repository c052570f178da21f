#include "hostos/input_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <utility>

namespace {

std::string quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

} // namespace

hostos::InputFile::InputFile(const std::filesystem::path& path) : path_text_(quoted(path)) {
    // O_NONBLOCK: opening a FIFO without a writer, or a device, returns at once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        std::error_code ec;
        // No such file, or a file where one of its folders should be.
        missing_ = (error == ENOENT || error == ENOTDIR) && std::filesystem::symlink_status(path, ec).type() ==
                                          std::filesystem::file_type::not_found;
        error_ = (error == ELOOP ? "is a loop of symbolic links" : std::strerror(error));
        return;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        error_ = std::strerror(errno);
    } else if (S_ISDIR(status.st_mode)) {
        error_ = "is a folder, not a file";
    } else if (!S_ISREG(status.st_mode)) {
        error_ = "is not a regular file (a FIFO, a device or a socket)";
    }
    if (!error_.empty()) {
        ::close(fd);
        return;
    }
    // Reads of a regular file do not block anyway; the flag is cleared so that none ever returns
    // EAGAIN.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    size_ = static_cast<uint64_t>(status.st_size);
}

hostos::InputFile::~InputFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

hostos::InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), missing_(other.missing_), size_(other.size_),
      path_text_(std::move(other.path_text_)), error_(std::move(other.error_)) {}

hostos::InputFile& hostos::InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        missing_ = other.missing_;
        size_ = other.size_;
        path_text_ = std::move(other.path_text_);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool hostos::InputFile::read(uint64_t count, std::vector<uint8_t>& out) {
    if (fd_ < 0) {
        return false;
    }
    // Through a small buffer, with room reserved for what the file held when it was opened:
    // growing out by a zero-filled megabyte for each read cost two megabytes of writes for every
    // small file.
    out.reserve(out.size() + static_cast<size_t>(std::min(count, size_)));
    uint8_t buffer[64 * 1024];
    while (count > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(count, sizeof buffer));
        const ssize_t got = ::read(fd_, buffer, want);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error_ = std::strerror(errno);
            return false;
        }
        if (got == 0) {
            break;
        }
        out.insert(out.end(), buffer, buffer + got);
        count -= static_cast<uint64_t>(got);
    }
    return true;
}

hostos::FileBytes hostos::read_whole_file(const std::filesystem::path& path, uint64_t max_size) {
    FileBytes result;
    InputFile file(path);
    if (!file.is_open()) {
        result.error = file.error();
        result.reason = file.reason();
        result.missing = file.missing();
        return result;
    }
    if (file.size() > max_size) {
        result.too_large = true;
        result.reason = "is " + std::to_string(file.size()) + " bytes, more than the " + std::to_string(max_size) +
                        " this file can be";
        result.error = quoted(path) + ": " + result.reason;
        return result;
    }
    result.bytes.reserve(static_cast<size_t>(file.size()));
    // One byte more than allowed tells a file that grew since it was opened.
    if (!file.read(max_size == UINT64_MAX ? max_size : max_size + 1, result.bytes)) {
        result.bytes.clear();
        result.error = file.error();
        result.reason = file.reason();
    } else if (result.bytes.size() > max_size) {
        result.bytes.clear();
        result.too_large = true;
        result.reason = "grew past the " + std::to_string(max_size) + " bytes this file can be";
        result.error = quoted(path) + ": " + result.reason;
    }
    return result;
}
