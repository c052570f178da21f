// libFuzzer entry of the mod fuzz target "mod_folders".
#include "fuzz_targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return mods_fuzz::mod_folders(data, size);
}
