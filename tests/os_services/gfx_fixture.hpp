// Guest memory and a Gfx worker over a fake render context, run on the test's own thread.
#pragma once

#include <memory>

#include "events_internal.hpp"
#include "fake_render_context.hpp"
#include "gfx_thread.hpp"
#include "guest_fixture.hpp"
#include "hostos/game_status.hpp"

class GfxTest : public GuestTest {
protected:
    hostos::GfxWorker gfx{std::make_unique<FakeRenderContext>(), {}};

    void SetUp() override {
        GuestTest::SetUp();
        hostos::set_event_rdram(rdram);
        // Swaps that other suites left in the gfx action queue.
        testing::internal::CaptureStderr();
        handle_all();
        testing::internal::GetCapturedStderr();
        FakeRenderContext::log.clear();
        FakeRenderContext::config_changes.clear();
        FakeRenderContext::vi_states.clear();
    }

    void TearDown() override {
        handle_all();
        hostos::set_game_status(hostos::GameStatus::None);
        GuestTest::TearDown();
    }

    // Handles every queued gfx action; returns how many there were.
    int handle_all() {
        int handled = 0;
        while (gfx.handle_next_action(std::chrono::microseconds(0))) {
            handled++;
        }
        return handled;
    }
};
