#include "vale/render_capabilities.hpp"

bool vale::renderer::GleamHighPrecisionFBEnabled() {
    // No render context publishes its capabilities yet.
    return false;
}
