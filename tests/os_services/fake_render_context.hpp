// A render context that records what the Gfx thread asks of it.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "hostos/renderer.hpp"

class FakeRenderContext : public hostos::renderer::RendererContext {
public:
    // What every call did, in order, e.g. "send_dl 80300000" or "update_screen 00200280".
    static inline std::vector<std::string> log;
    // update_config's answer for each call: whether the two configurations differed.
    static inline std::vector<bool> config_changes;
    // The VI registers that came with each update_screen.
    static inline std::vector<hostos::renderer::ViState> vi_states;
    // Calls of update_screen and shutdown, readable from other threads.
    static inline std::atomic<int> screen_updates{0};
    static inline std::atomic<bool> shut_down{false};

    explicit FakeRenderContext(uint32_t result = 0, hostos::renderer::GraphicsApi api = hostos::renderer::GraphicsApi::Vulkan) {
        setup_result = result;
        chosen_api = api;
    }

    bool valid() override { return setup_result == 0; }

    bool update_config(const hostos::renderer::GraphicsConfig& old_config,
                       const hostos::renderer::GraphicsConfig& new_config) override {
        bool changed = !(old_config == new_config);
        config_changes.push_back(changed);
        return changed;
    }

    void enable_instant_present() override { record("enable_instant_present"); }

    void send_dl(const OSTask* task) override {
        char line[32];
        std::snprintf(line, sizeof(line), "send_dl %08X", task->data_ptr);
        record(line);
    }

    void update_screen(uint32_t vi_origin, const hostos::renderer::ViState& vi) override {
        screen_updates++;
        vi_states.push_back(vi);
        char line[32];
        std::snprintf(line, sizeof(line), "update_screen %08X", vi_origin);
        record(line);
    }

    void shutdown() override { shut_down = true; }
    uint32_t get_display_framerate() override { return 144; }
    float get_resolution_scale() override { return 2.0f; }

private:
    // Also on standard error, where it interleaves with the completion lines.
    static void record(const std::string& line) {
        log.push_back(line);
        std::fprintf(stderr, "%s\n", line.c_str());
    }
};
