/*
 * Lets a test walk a table of file kinds, make each at a path of its choice, and tell from the
 * peak memory figure whether a reader swallowed one whole.
 */
#include "hostile_files.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;

const std::vector<test_support::HostileCase>& test_support::hostile_cases() {
    static const std::vector<HostileCase> cases{
        {Hostile::Folder, "folder"},
        {Hostile::Fifo, "fifo"},
        {Hostile::DevZero, "dev_zero"},
        {Hostile::Sparse3GiB, "sparse_3_gib"},
        {Hostile::Unreadable, "unreadable"},
        {Hostile::DanglingSymlink, "dangling_symlink"},
        {Hostile::SymlinkLoop, "symlink_loop"},
    };
    return cases;
}

bool test_support::make_hostile_file(Hostile kind, const fs::path& path) {
    switch (kind) {
    case Hostile::Folder:
        fs::create_directory(path);
        std::ofstream(path / "inside") << "x";
        return true;
    case Hostile::Fifo:
        return ::mkfifo(path.c_str(), 0644) == 0;
    case Hostile::DevZero:
        fs::create_symlink("/dev/zero", path);
        return true;
    case Hostile::Sparse3GiB:
        std::ofstream(path).close();
        // Growing an empty file leaves a hole that reads as zeros; the 3 is widened first because
        // 3 << 30 is 3221225472, too large for a 32-bit int.
        fs::resize_file(path, uintmax_t(3) << 30);
        return true;
    case Hostile::Unreadable:
        if (::geteuid() == 0) {
            return false; // root reads it anyway
        }
        std::ofstream(path) << "{}";
        fs::permissions(path, fs::perms::none);
        return true;
    case Hostile::DanglingSymlink:
        fs::create_symlink(path.filename().string() + ".nowhere", path);
        return true;
    case Hostile::SymlinkLoop:
        // The target is the bare file name, resolved from the link's own folder, so it leads back
        // to the link itself.
        fs::create_symlink(path.filename(), path);
        return true;
    }
    return false;
}

long long test_support::peak_resident_bytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, so 2048 becomes 2097152 bytes.
    return static_cast<long long>(usage.ru_maxrss) * 1024;
}
