/*
 * Maps a whole file read-only and owns both the mapping and its descriptor. MAP_FAILED marks no
 * mapping and -1 no descriptor, so close can run at any time, from open, from its failure paths
 * and from the destructor.
 */
#include "gleam_mapped_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "hostos/input_file.hpp"

namespace Gleam {

MappedFile::MappedFile() : address(MAP_FAILED) {}

MappedFile::MappedFile(const std::filesystem::path &path) : MappedFile() { open(path); }

MappedFile::~MappedFile() { close(); }

bool MappedFile::open(const std::filesystem::path &path) {
    // The previous file is let go first, so a failed open leaves the object closed.
    close();

    // Only a regular file is mapped; a FIFO or a device is refused without blocking.
    hostos::InputFile file(path);
    if (!file.is_open()) {
        fprintf(stderr, "Unable to map %s.\n", file.error().c_str());
        return false;
    }
    // The descriptor belongs to this object from here on, so the failures below go through close.
    fileDescriptor = file.release();

    fileSize = lseek(fileDescriptor, 0, SEEK_END);
    if (fileSize == -1) {
        fprintf(stderr, "lseek failed with error %s.\n", strerror(errno));
        close();
        return false;
    }

    // mmap rejects a length of zero, so an empty file fails to open.
    address = mmap(nullptr, static_cast<size_t>(fileSize), PROT_READ, MAP_PRIVATE, fileDescriptor, 0);
    if (address == MAP_FAILED) {
        fprintf(stderr, "mmap failed with error %s.\n", strerror(errno));
        close();
        return false;
    }

    return true;
}

bool MappedFile::isOpen() const { return address != MAP_FAILED; }

int64_t MappedFile::size() const { return fileSize; }

void *MappedFile::data() const { return address; }

void MappedFile::close() {
    if (address != MAP_FAILED) {
        munmap(address, static_cast<size_t>(fileSize));
        address = MAP_FAILED;
    }
    if (fileDescriptor != -1) {
        ::close(fileDescriptor);
        fileDescriptor = -1;
    }
}

} // namespace Gleam
