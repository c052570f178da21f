#include "kilnui/program_services.hpp"

#include <atomic>

#include "vale/render_capabilities.hpp"

namespace {

// Written on the Gfx thread, read by the menus on the present thread.
std::atomic<bool> msaa2x{false};
std::atomic<bool> msaa4x{false};
std::atomic<bool> msaa8x{false};
std::atomic<bool> sample_positions{false};

} // namespace

void kilnui::update_supported_options() {
    const int level = vale::renderer::GleamMaxMSAA();
    msaa2x.store(level > 0);
    msaa4x.store(level > 1);
    msaa8x.store(level > 2);
    sample_positions.store(vale::renderer::GleamSamplePositionsSupported());
}

kilnui::SupportedOptions kilnui::get_supported_options() {
    return {msaa2x.load(), msaa4x.load(), msaa8x.load(), sample_positions.load()};
}
