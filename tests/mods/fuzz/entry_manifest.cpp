// libFuzzer entry of the mod fuzz target "manifest".
#include "fuzz_targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return mods_fuzz::manifest(data, size);
}
