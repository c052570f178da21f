// The settings files: any text, read as each of the four files, loads without throwing; the
// graphics enumerations stay inside their lists; applying the same contents twice leaves the same
// bindings, and the values read back from what the savers write are the values loaded.
#include <cstdint>
#include <cstdio>
#include <exception>

#include "settings_snapshot.hpp"

using namespace settings_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nlohmann::json value = nlohmann::json::parse(data, data + size, nullptr, false);
    if (value.is_discarded()) {
        return 0;
    }
    vale::reset_input_bindings();
    try {
        apply(value);
        Snapshot first = take_snapshot();
        renderer::GraphicsConfig g = first.graphics;
        SV_FUZZ_CHECK(static_cast<uint32_t>(g.res_option) < 3 && static_cast<uint32_t>(g.wm_option) < 2 &&
                      static_cast<uint32_t>(g.hr_option) < 3 && static_cast<uint32_t>(g.api_option) < 4 &&
                      static_cast<uint32_t>(g.ar_option) < 3 && static_cast<uint32_t>(g.msaa_option) < 4 &&
                      static_cast<uint32_t>(g.rr_option) < 3 && static_cast<uint32_t>(g.hpfb_option) < 3);
        apply(value);
        SV_FUZZ_CHECK(take_snapshot() == first);

        // Written and read back through the files, the values stay the same.
        const fs::path& folder = scratch_folder();
        SV_FUZZ_CHECK(vale::save_general_config(folder / "general.json"));
        SV_FUZZ_CHECK(vale::save_graphics_config(folder / "graphics.json"));
        SV_FUZZ_CHECK(vale::save_controls_config(folder / "controls.json"));
        SV_FUZZ_CHECK(vale::save_sound_config(folder / "sound.json"));
        vale::reset_input_bindings();
        vale::reset_graphics_options();
        SV_FUZZ_CHECK(vale::load_general_config(folder / "general.json"));
        SV_FUZZ_CHECK(vale::load_graphics_config(folder / "graphics.json"));
        SV_FUZZ_CHECK(vale::load_controls_config(folder / "controls.json"));
        SV_FUZZ_CHECK(vale::load_sound_config(folder / "sound.json"));
        SV_FUZZ_CHECK(take_snapshot() == first);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "escaped: %s\n", e.what());
        std::abort();
    }
    return 0;
}
