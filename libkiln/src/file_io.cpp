#include "file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;

fs::path kiln::with_suffix(const fs::path& path, const char* suffix) {
    fs::path result = path;
    result += suffix;
    return result;
}

namespace {

bool write_all(int fd, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes = bytes.subspan(static_cast<size_t>(written));
    }
    return true;
}

} // namespace

bool kiln::write_and_sync(const fs::path& path, std::span<const uint8_t> bytes, std::error_code& error) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error.assign(errno, std::generic_category());
        return false;
    }
    bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
    if (!ok) {
        error.assign(errno, std::generic_category());
    }
    if (::close(fd) != 0 && ok) {
        error.assign(errno, std::generic_category());
        ok = false;
    }
    return ok;
}

void kiln::report_write_failure(const fs::path& path, const std::error_code& error) {
    std::fprintf(stderr, "[WARN] Could not write \"%s\" (%s); the file is left as it was\n", path.c_str(),
                 error.message().c_str());
}

bool kiln::write_file_atomically(const fs::path& path, std::span<const uint8_t> bytes) {
    fs::path temp = with_suffix(path, ".temp");
    std::error_code ec;
    bool ok = write_and_sync(temp, bytes, ec);
    if (ok) {
        fs::rename(temp, path, ec);
        ok = !ec;
    }
    if (!ok) {
        report_write_failure(path, ec);
        std::error_code ignored;
        fs::remove(temp, ignored);
        return false;
    }
    sync_parent_folder(path);
    return true;
}

bool kiln::sync_file(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

void kiln::sync_parent_folder(const fs::path& path) {
    fs::path folder = path.parent_path();
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
