// Texture-pack archives: whatever the bytes, opening either fails or gives a tree whose every
// file loads whole into a buffer of its size, or fails, and never into a smaller one; a read
// within a bound takes no more memory than the bound, whatever size an entry declares.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "gleam_file_system.hpp"
#include "gleam_replacement_database.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The archive is read through a mapping of a file: an in-memory one, rewritten for every input.
    static const int descriptor = memfd_create("sv_fuzz_pack", 0);
    SV_FUZZ_CHECK(descriptor >= 0);
    SV_FUZZ_CHECK(ftruncate(descriptor, 0) == 0);
    SV_FUZZ_CHECK(size == 0 || pwrite(descriptor, data, size, 0) == ssize_t(size));
    const std::string path = "/proc/self/fd/" + std::to_string(descriptor);

    // The loads of a whole entry into a buffer of its size, checked below for the smaller sizes.
    constexpr size_t MaxLoad = 4 << 20;
    std::vector<uint8_t> buffer;
    for (const char *basePath : {"", "textures"}) {
        auto fileSystem = Gleam::FileSystemZip::create(path, basePath);
        if (fileSystem == nullptr) continue;
        for (auto it = fileSystem->begin(), end = fileSystem->end(); it != end; ++it) {
            const std::string &name = *it;
            SV_FUZZ_CHECK(fileSystem->exists(name));
            const size_t fileSize = fileSystem->getSize(name);
            if (fileSize > 0) {
                buffer.assign(std::min(fileSize - 1, MaxLoad), 0);
                SV_FUZZ_CHECK(!fileSystem->load(name, buffer.data(), buffer.size()));
            }
            if (fileSize <= MaxLoad) {
                buffer.assign(fileSize + 1, 0);
                fileSystem->load(name, buffer.data(), fileSize);
            }
            // A whole read within the bound of a replacement image, as the renderer reads them:
            // the file's size, or a line saying why not (a size above the bound, or one its data
            // cannot hold, whatever the entry declares, among the reasons).
            std::string failure;
            if (fileSystem->read(name, Gleam::ReplacementImageMaxBytes, buffer, failure)) {
                SV_FUZZ_CHECK(buffer.size() == fileSize && failure.empty());
            } else {
                SV_FUZZ_CHECK(buffer.empty() && (fileSize == 0) == failure.empty());
            }
        }
    }
    return 0;
}
