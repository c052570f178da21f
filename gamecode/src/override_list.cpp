// Game functions that native patch functions replace at run time, by guest address. A program
// without the patches (built without a game context) has none and runs every game function
// translated; the patches' own definition (sv_add_game_patches) takes the place of this one.
#include "gamecode/dispatch.hpp"

namespace gamecode {

__attribute__((weak)) std::span<const AddressBinding> live_override_list() {
    return {};
}

} // namespace gamecode
