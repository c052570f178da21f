// libFuzzer entry of the mod fuzz target "package_files".
#include "fuzz_targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return mods_fuzz::package_files(data, size);
}
