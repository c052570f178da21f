/*
 * Sets up and tears down shared queue state, dropping interpolation targets before the manager's
 * own.
 */
#include "gleam_shared_queue_resources.hpp"

namespace Gleam {

SharedQueueResources::SharedQueueResources() { colorImageAddressSet.max_load_factor(1.0f); }

SharedQueueResources::~SharedQueueResources() {
    interpolationTargets.clear();
    renderTargetManager.destroyAll();
}

} // namespace Gleam
