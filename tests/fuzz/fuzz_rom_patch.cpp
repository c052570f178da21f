// The ROM patch: any byte string, applied as a patch to a fixed 256-byte image, either applies
// and yields exactly the target size its header names, or fails and leaves the image untouched.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_check.hpp"
#include "vale/rom_converter.hpp"

namespace {

std::vector<uint8_t> make_input() {
    std::vector<uint8_t> input(256);
    for (size_t i = 0; i < input.size(); i++) {
        input[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    return input;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> input = make_input();
    std::vector<uint8_t> image = input;
    const std::span<const uint8_t> patch(data, size);
    if (vale::apply_rom_patch(patch, image)) {
        SV_FUZZ_CHECK(size >= 12);
        const uint32_t target = data[8] | (data[9] << 8) | (data[10] << 16) | (static_cast<uint32_t>(data[11]) << 24);
        SV_FUZZ_CHECK(image.size() == target);
    } else {
        SV_FUZZ_CHECK(image == input);
    }
    return 0;
}
