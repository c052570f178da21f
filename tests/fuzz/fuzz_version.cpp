// Version text from mod manifests: an accepted text writes back to one that reads as the same
// version; a refused one leaves the result untouched.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.hpp"
#include "kiln/version.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    kiln::Version version{7, 8, 9, "-keep"};
    if (!kiln::Version::from_string(text, version)) {
        SV_FUZZ_CHECK(version.major == 7 && version.minor == 8 && version.patch == 9 && version.suffix == "-keep");
        return 0;
    }
    SV_FUZZ_CHECK(version.major >= 0 && version.major <= 65535);
    SV_FUZZ_CHECK(version.minor >= 0 && version.minor <= 65535);
    SV_FUZZ_CHECK(version.patch >= 0 && version.patch <= 65535);
    SV_FUZZ_CHECK(version.suffix.empty() || version.suffix[0] == '-' || version.suffix[0] == '+');
    kiln::Version again;
    SV_FUZZ_CHECK(kiln::Version::from_string(version.to_string(), again));
    SV_FUZZ_CHECK(again.major == version.major && again.minor == version.minor && again.patch == version.patch &&
                  again.suffix == version.suffix);
    return 0;
}
