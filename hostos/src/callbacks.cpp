/*
 * Keeps one process-wide copy of every callback table: set_callbacks overwrites them and the
 * getters hand out const references to them, so a later registration shows through a reference
 * already held. No lock guards the tables, so registration has to finish before other threads read
 * them.
 */
#include "hostos/callbacks.hpp"


namespace {

// Value-initialised, so a callback nobody registered reads as null, which callers can test for.
hostos::rsp::callbacks_t rsp_callbacks{};
hostos::renderer::callbacks_t renderer_callbacks{};
hostos::audio_callbacks_t audio_callbacks{};
hostos::input::callbacks_t input_callbacks{};
hostos::events::callbacks_t events_callbacks{};
hostos::error_handling::callbacks_t error_handling_callbacks{};
hostos::threads::callbacks_t threads_callbacks{};

} // namespace

namespace hostos {

// Replaces whole tables: a callback left null in a new table also drops the one registered before.
void set_callbacks(const rsp::callbacks_t& rsp, const renderer::callbacks_t& renderer,
                   const audio_callbacks_t& audio, const input::callbacks_t& input,
                   const gfx_callbacks_t&, const events::callbacks_t& events,
                   const error_handling::callbacks_t& error_handling, const threads::callbacks_t& threads) {
    rsp_callbacks = rsp;
    renderer_callbacks = renderer;
    audio_callbacks = audio;
    input_callbacks = input;
    events_callbacks = events;
    error_handling_callbacks = error_handling;
    threads_callbacks = threads;
}

const rsp::callbacks_t& get_rsp_callbacks() {
    return rsp_callbacks;
}

const renderer::callbacks_t& get_renderer_callbacks() {
    return renderer_callbacks;
}

const audio_callbacks_t& get_audio_callbacks() {
    return audio_callbacks;
}

const input::callbacks_t& get_input_callbacks() {
    return input_callbacks;
}

const events::callbacks_t& get_events_callbacks() {
    return events_callbacks;
}

const error_handling::callbacks_t& get_error_handling_callbacks() {
    return error_handling_callbacks;
}

const threads::callbacks_t& get_threads_callbacks() {
    return threads_callbacks;
}

void rsp::init() {
    if (rsp_callbacks.init != nullptr) {
        rsp_callbacks.init();
    }
}

// Unlike init, this calls without a null test, so run_task must be registered before the first
// task arrives.
bool rsp::run_task(uint8_t* rdram, const OSTask* task) {
    return rsp_callbacks.run_task(rdram, task);
}

} // namespace hostos
