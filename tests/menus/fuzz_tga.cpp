// Menu images: a TGA file is either refused with one line or read into exactly width x height
// pixels, every one of them from inside the file.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.hpp"
#include "kilnui/tga_image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const kilnui::TgaImage image = kilnui::read_tga({data, size});
    if (!image.ok) {
        SV_FUZZ_CHECK(image.pixels.empty() && !image.messages.empty());
        return 0;
    }
    SV_FUZZ_CHECK(image.width > 0 && image.height > 0);
    SV_FUZZ_CHECK(image.pixels.size() == size_t(image.width) * image.height * 4);
    SV_FUZZ_CHECK(18 + image.pixels.size() <= size);
    // The top row is the file's last row.
    const size_t row = size_t(image.width) * 4;
    for (size_t i = 0; i < row; i++) {
        SV_FUZZ_CHECK(image.pixels[i] == data[18 + row * (image.height - 1) + i]);
    }
    return 0;
}
