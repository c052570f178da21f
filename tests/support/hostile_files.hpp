// Files that are not what a reader expects: each kind made at a path the reader will read, so that
// every reader of a file by name can be run against the same table.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

enum class Hostile { Folder, Fifo, DevZero, Sparse3GiB, Unreadable, DanglingSymlink, SymlinkLoop };

struct HostileCase {
    Hostile kind;
    const char* name; // for test output
};

// Every kind, in a fixed order.
const std::vector<HostileCase>& hostile_cases();

// Makes path (whose folder exists, and where nothing is yet) a hostile file of this kind: a
// folder (not empty), a FIFO without a writer, a link to "/dev/zero", a 3 GiB file of zeros that
// takes no disk space, a file without read permission, a link to nothing, a link to itself. False
// when the kind cannot be made here: an unreadable file when running as root.
bool make_hostile_file(Hostile kind, const std::filesystem::path& path);

// The process's peak resident size in bytes so far: a reader that took in a whole hostile file
// raises it by that file's size.
long long peak_resident_bytes();

} // namespace test_support
