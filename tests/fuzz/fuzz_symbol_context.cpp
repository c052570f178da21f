// The symbol-context reader on a TOML text and a ROM image (the input: the text, a zero byte,
// the image), then both generators on every function it read. A refused file leaves the
// caller's context and image untouched; an accepted one holds each function's words as they
// lie in the image.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "crucible/context.hpp"
#include "crucible_fuzz_support.hpp"
#include "fuzz_check.hpp"

namespace {

// The reader takes a path: the text goes to an anonymous in-memory file.
std::string write_to_memory_file(const uint8_t* data, size_t size) {
    static int fd = memfd_create("symbol_context", 0);
    SV_FUZZ_CHECK(fd >= 0);
    SV_FUZZ_CHECK(ftruncate(fd, 0) == 0);
    SV_FUZZ_CHECK(pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* split = std::find(data, data + size, uint8_t{0});
    const std::string path = write_to_memory_file(data, static_cast<size_t>(split - data));
    const std::vector<uint8_t> image(split == data + size ? split : split + 1, data + size);

    Crucible::Context context;
    context.functions.emplace_back().name = "kept";
    std::vector<uint8_t> rom = image;
    const bool with_relocs = size % 2 == 0;
    if (!Crucible::Context::from_symbol_file(path, std::move(rom), context, with_relocs)) {
        SV_FUZZ_CHECK(context.functions.size() == 1 && context.functions[0].name == "kept");
        SV_FUZZ_CHECK(rom == image);
        return 0;
    }
    SV_FUZZ_CHECK(context.rom == image);
    size_t words = 0;
    for (size_t i = 0; i < context.functions.size(); i++) {
        const Crucible::Function& function = context.functions[i];
        SV_FUZZ_CHECK(function.section_index < context.sections.size());
        if (!image.empty()) {
            SV_FUZZ_CHECK(function.rom + 4 * uint64_t{function.words.size()} <= image.size());
            SV_FUZZ_CHECK(function.words.empty() ||
                          std::memcmp(function.words.data(), image.data() + function.rom, 4 * function.words.size()) == 0);
        }
        const auto& same_address = context.functions_by_vram.at(function.vram);
        SV_FUZZ_CHECK(std::find(same_address.begin(), same_address.end(), i) != same_address.end());
        words += function.words.size();
    }
    if (words <= 4096) {
        fuzz_support::translate_all(context);
    }
    return 0;
}
