// A function chained in front of SDL's event filter, and taken out again before what it reads
// goes away.
//
// SDL runs its event filter on whichever thread queues an event: the main thread while it pumps
// the window system's events, or any thread that calls SDL_PushEvent. It holds its event-filter
// lock for the whole call, and SDL_SetEventFilter takes the same lock, so once remove() has
// returned no call of the function is running and none will start.
//
// Lock order: SDL's event-filter lock comes first. The function may take its own locks under it
// (the renderer's: Application::eventFilterMutex, then PresentQueue::inspectorMutex, then the
// inspector's ImGui lock), but no thread may call an SDL function that queues an event or sets a
// filter (SDL_PushEvent, SDL_PumpEvents, SDL_SetEventFilter, install and remove here) while it
// holds one of those.
#pragma once

#include <SDL2/SDL_events.h>

namespace Gleam {

class EventFilterHook {
public:
    // True when the function consumed the event: SDL drops it and the filter before does not see it.
    using Function = bool (*)(void *context, SDL_Event *event);

    EventFilterHook() = default;
    ~EventFilterHook();
    EventFilterHook(const EventFilterHook &) = delete;
    EventFilterHook &operator=(const EventFilterHook &) = delete;

    // Installs the function in front of the filter installed now; nothing when already installed.
    void install(Function function, void *context);
    // Reinstalls the filter this one was chained to; once it returns, no call of the function runs
    // or starts. A filter installed after this one keeps its place (it still calls through this
    // hook, which must then outlive it).
    void remove();
    bool installed() const { return isInstalled; }
    SDL_EventFilter previous() const { return previousFilter; }

private:
    static int filter(void *userData, SDL_Event *event);

    Function function = nullptr;
    void *context = nullptr;
    SDL_EventFilter previousFilter = nullptr;
    void *previousUserData = nullptr;
    bool isInstalled = false;
};

} // namespace Gleam
