// The renderer's configuration file, and the colour-combiner and fixed-point functions that read
// display-list words. A configuration read from any text, once validated, writes back to a file
// that reads as the same configuration; validating twice changes nothing. Decoded combiner inputs
// stay inside their enumerations; fixed-point conversions give finite numbers.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "fuzz_check.hpp"
#include "gleam_color_combiner.hpp"
#include "gleam_math.hpp"
#include "gleam_user_configuration.hpp"

namespace {

// The input text may hold any values, so validate() runs before the first comparison; a second
// pass on a copy must then find nothing left to change.
void check_configuration(const std::string& text) {
    Gleam::UserConfiguration configuration;
    std::istringstream in(text);
    Gleam::ConfigurationJSON::read(configuration, in);
    configuration.validate();
    Gleam::UserConfiguration validated = configuration;
    validated.validate();
    SV_FUZZ_CHECK(validated == configuration);

    // The configuration read back is compared without another validate(), so writer and reader
    // must keep every compared value by themselves.
    std::ostringstream out;
    SV_FUZZ_CHECK(Gleam::ConfigurationJSON::write(configuration, out));
    Gleam::UserConfiguration again;
    std::istringstream back(out.str());
    SV_FUZZ_CHECK(Gleam::ConfigurationJSON::read(again, back));
    SV_FUZZ_CHECK(again == configuration);
}

// Input shorter than 16 bytes leaves the rest of the words zero: 6 bytes fill words[0] and half of
// words[1].
void check_words(const uint8_t* data, size_t size) {
    uint32_t words[4] = {};
    std::memcpy(words, data, std::min(size, sizeof(words)));
    const interop::ColorCombiner combiner{words[0], words[1]};
    const interop::OtherMode other_mode{words[2], words[3]};
    for (uint32_t slot = 0; slot < 5; slot++) {
        for (bool second : {false, true}) {
            SV_FUZZ_CHECK(combiner.decodeColorInput(slot, second) <= interop::ColorCombiner::C_ZERO);
            SV_FUZZ_CHECK(combiner.decodeAlphaInput(slot, second) <= interop::ColorCombiner::A_ZERO);
        }
    }
    // The results are dropped; these calls only have to complete for any mode words.
    for (uint32_t tile = 0; tile < 3; tile++) {
        combiner.usesTexture(other_mode, tile, false);
        combiner.usesTexture(other_mode, tile, true);
    }

    // The matrix is filled from the start of the input again, overlapping the words, and stays
    // zero past its end.
    Gleam::FixedMatrix matrix{};
    std::memcpy(&matrix, data, std::min(size, sizeof(matrix)));
    const Gleam::float4x4 m = matrix.toMatrix4x4();
    for (uint32_t row = 0; row < 4; row++) {
        for (uint32_t column = 0; column < 4; column++) {
            SV_FUZZ_CHECK(std::isfinite(matrix.toFloat(row, column)));
            SV_FUZZ_CHECK(std::isfinite(m[row][column]));
        }
    }

    // Derives a second rectangle from the same four words. The shift is done unsigned, so high
    // bits drop out without signed overflow, and the index wraps: words 1, 2, 0, 0 give 257, 2, 0,
    // 128.
    const auto as_int = [&](size_t i) { return static_cast<int32_t>(words[i % 4] ^ (words[(i + 1) % 4] << 7)); };
    const Gleam::FixedRect a(static_cast<int32_t>(words[0]), static_cast<int32_t>(words[1]),
                             static_cast<int32_t>(words[2]), static_cast<int32_t>(words[3]));
    const Gleam::FixedRect b(as_int(0), as_int(1), as_int(2), as_int(3));
    // merge() works in place, so it gets a copy and a stays intact for the calls below.
    Gleam::FixedRect merged = a;
    merged.merge(b);
    const Gleam::FixedRect common = a.intersection(b);
    // The two flags are always opposite here: (false, true), then (true, false).
    for (bool up : {false, true}) {
        a.left(up);
        a.width(up, !up);
        a.height(up, !up);
    }
    a.contains(b.ulx, b.uly);
    a.fullyInside(b);
    common.fullyInside(a);
    a.scaled(0.25f, 4.0f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The explicit size keeps NUL bytes in the text.
    check_configuration(std::string(reinterpret_cast<const char*>(data), size));
    check_words(data, size);
    return 0;
}
