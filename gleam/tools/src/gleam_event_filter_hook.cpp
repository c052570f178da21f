/*
 * Puts one callback in front of SDL's event filter. install saves the filter set before it, filter
 * asks the callback first and then that saved filter, and remove puts the saved one back.
 */
#include "gleam_event_filter_hook.hpp"

namespace Gleam {

EventFilterHook::~EventFilterHook() { remove(); }

void EventFilterHook::install(Function newFunction, void *newContext) {
    if (isInstalled) {
        return;
    }
    function = newFunction;
    context = newContext;
    previousFilter = nullptr;
    previousUserData = nullptr;
    if (SDL_GetEventFilter(&previousFilter, &previousUserData) != SDL_TRUE) {
        previousFilter = nullptr;
        previousUserData = nullptr;
    }
    SDL_SetEventFilter(&EventFilterHook::filter, this);
    isInstalled = true;
}

void EventFilterHook::remove() {
    if (!isInstalled) {
        return;
    }
    // Restored only while SDL still holds this hook's own pair; otherwise a filter set later by
    // someone else would be thrown away.
    SDL_EventFilter current = nullptr;
    void *currentUserData = nullptr;
    if (SDL_GetEventFilter(&current, &currentUserData) == SDL_TRUE && current == &EventFilterHook::filter && currentUserData == this) {
        // Waits for SDL's event-filter lock, which a running call holds.
        SDL_SetEventFilter(previousFilter, previousUserData);
    }
    isInstalled = false;
}

int EventFilterHook::filter(void *userData, SDL_Event *event) {
    EventFilterHook *hook = static_cast<EventFilterHook *>(userData);
    // A true answer drops the event: 0 keeps it from the queue, and the previous filter does not
    // see it.
    if (hook->function != nullptr && hook->function(hook->context, event)) {
        return 0;
    }
    if (hook->previousFilter != nullptr) {
        return hook->previousFilter(hook->previousUserData, event);
    }
    return 1;
}

} // namespace Gleam
