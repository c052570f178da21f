// libFuzzer entry of the mod fuzz target "mod_code".
#include "fuzz_targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return mods_fuzz::mod_code(data, size);
}
