#include "file_io.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "hostos/output_file.hpp"

namespace fs = std::filesystem;

fs::path kiln::with_suffix(const fs::path& path, const char* suffix) {
    fs::path result = path;
    result += suffix;
    return result;
}

namespace {

// temp opened for writing and locked: when another writer renamed or removed the file it waited
// for, the one now under that name is opened instead. A file system without locks is written
// unlocked. Whatever else is found under the name (a link, which is not followed, a FIFO, which
// does not hold up the open, a device) is removed and a file made in its place. -1, with the
// reason in error, when it cannot be opened.
int open_locked(const fs::path& temp, std::error_code& error) {
    for (int others_removed = 0;;) {
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
        struct stat opened {};
        const bool regular = fd >= 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
        if (!regular) {
            // ELOOP: a link; ENXIO: a FIFO nobody reads.
            const int reason = fd < 0 ? errno : EINVAL;
            if (fd >= 0) {
                ::close(fd);
            }
            if ((fd >= 0 || reason == ELOOP || reason == ENXIO) && others_removed++ < 3 && ::unlink(temp.c_str()) == 0) {
                continue;
            }
            error.assign(reason, std::generic_category());
            return -1;
        }
        int locked;
        while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        struct stat named {};
        if (locked != 0 || (::fstat(fd, &opened) == 0 && ::stat(temp.c_str(), &named) == 0 &&
                            opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)) {
            return fd;
        }
        ::close(fd);
    }
}

} // namespace

bool kiln::write_through_temp(const fs::path& temp, std::span<const uint8_t> bytes,
                              const std::function<bool(std::error_code& error)>& replace, std::error_code& error) {
    const int fd = open_locked(temp, error);
    if (fd < 0) {
        return false;
    }
    bool ok = ::ftruncate(fd, 0) == 0 && hostos::write_all(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    if (!ok) {
        // A full device, a file size limit, an I/O error: what was written is no file of ours.
        error.assign(errno, std::generic_category());
        ::unlink(temp.c_str());
    } else {
        ok = replace(error);
    }
    ::close(fd);
    return ok;
}

void kiln::report_write_failure(const fs::path& path, const std::error_code& error) {
    std::fprintf(stderr, "[WARN] Could not write \"%s\" (%s); the file is left as it was\n", path.c_str(),
                 error.message().c_str());
}

bool kiln::write_file_atomically(const fs::path& path, std::span<const uint8_t> bytes) {
    const fs::path temp = with_suffix(path, ".temp");
    std::error_code ec;
    const bool written =
        write_through_temp(temp, bytes, [&](std::error_code& error) { return rename_temp_over(temp, path, error); }, ec);
    if (!written) {
        report_write_failure(path, ec);
    }
    return written;
}

bool kiln::rename_temp_over(const fs::path& temp, const fs::path& path, std::error_code& error) {
    fs::rename(temp, path, error);
    if (error) {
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
