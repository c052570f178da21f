/*
 * Failures travel up through three layers: write_all leaves the cause in errno, write_new_file
 * turns it into text, and write_whole_file passes that text on or adds the rename's own.
 */
#include "hostos/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

bool hostos::write_all(int fd, const void* bytes, std::size_t size) {
    const char* next = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t written = ::write(fd, next, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // After 4 of 10 bytes are written, the next pass starts at byte 4 with 6 to go.
        next += written;
        size -= std::size_t(written);
    }
    return true;
}

std::string hostos::write_new_file(const std::filesystem::path& path, const void* bytes, std::size_t size) {
    // O_EXCL: a name made again between the removal and the open fails the open; it is never
    // followed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != EISDIR) {
        return std::strerror(errno);
    }
    // A folder, let through above as EISDIR, fails here with EEXIST.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
        return std::strerror(errno);
    }
    // Saved at once, since close and unlink may overwrite errno.
    int error = write_all(fd, bytes, size) ? 0 : errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        ::unlink(path.c_str());
        return std::strerror(error);
    }
    return {};
}

std::string hostos::write_whole_file(const std::filesystem::path& path, const void* bytes, std::size_t size) {
    std::filesystem::path temporary = path;
    // Appending keeps the temporary file in path's folder, as rename cannot cross file systems.
    temporary += ".temp";
    std::string reason = write_new_file(temporary, bytes, size);
    if (!reason.empty()) return reason;
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        ::unlink(temporary.c_str());
        return error.message();
    }
    return {};
}
