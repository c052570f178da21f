// Game functions that native patch functions replace at run time, by guest address. The table
// grows with the patch functions; until they exist every game function runs translated.
#include "gamecode/dispatch.hpp"

namespace gamecode {

std::span<const AddressBinding> live_override_list() {
    return {};
}

} // namespace gamecode
