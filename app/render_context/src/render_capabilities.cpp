#include "vale/render_capabilities.hpp"

#include <atomic>

namespace {

// Written once before the guest threads that read them are told the Gfx thread is ready; atomics
// keep the later reads on other threads well defined.
std::atomic<int> max_msaa{0};
std::atomic<bool> sample_positions{false};
std::atomic<bool> high_precision{false};

} // namespace

int vale::renderer::GleamMaxMSAA() { return max_msaa.load(std::memory_order_acquire); }

bool vale::renderer::GleamSamplePositionsSupported() { return sample_positions.load(std::memory_order_acquire); }

bool vale::renderer::GleamHighPrecisionFBEnabled() { return high_precision.load(std::memory_order_acquire); }

void vale::renderer::publish_capabilities(int maxMSAA, bool samplePositions, bool highPrecision) {
    max_msaa.store(maxMSAA, std::memory_order_release);
    sample_positions.store(samplePositions, std::memory_order_release);
    high_precision.store(highPrecision, std::memory_order_release);
}
