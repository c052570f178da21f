#include <cstdlib>

#include "fuzz_targets.hpp"
#include "kiln/mod_context.hpp"

namespace mods = kiln::mods;

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

int mods_fuzz::package(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    mods::ModOpenError error = mods::ModOpenError::Good;
    mods::ZipModFileHandle handle(bytes, error);
    if (error == mods::ModOpenError::Good) {
        for (const char* name : {"mod.json", "thumb.dds", "thumb.png", "mod_syms.bin", "mod_binary.bin"}) {
            bool exists = false;
            std::vector<char> contents = handle.read_file(name, exists, mods::max_thumbnail_size);
            require(exists || contents.empty());
            require(!exists || handle.file_exists(name));
        }
    }

    // The whole opening, from memory, in a context that lives across inputs.
    static mods::ModContext* context = [] {
        auto* c = new mods::ModContext(std::chrono::milliseconds(1));
        c->register_game("game1");
        c->set_mod_config_directory("/nonexistent-mod-config");
        return c;
    }();
    context->close_mods();
    std::string param;
    mods::ModOpenError opened = context->open_mod_from_memory(bytes, param, {}, true);
    require((opened == mods::ModOpenError::Good) == (context->num_opened_mods() == 1));
    if (opened == mods::ModOpenError::Good) {
        require(mods::is_plain_file_name(context->get_mod_id(0)));
    }
    return 0;
}
