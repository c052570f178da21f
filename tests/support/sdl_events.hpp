// SDL events made by hand for the input tests: built here, handed to SDL's queue with push, and
// taken from there by the event pump under test.
#pragma once

#include <cstdint>

#include <SDL_events.h>
#include <gtest/gtest.h>

inline void push(const SDL_Event& event) {
    // SDL_PushEvent takes a non-const pointer and stamps the time into the event, so it gets a
    // copy.
    SDL_Event copy = event;
    // SDL returns 1 for a queued event, 0 for one dropped by a filter and a negative number on
    // error. A failed assertion leaves push but not the test that called it.
    ASSERT_EQ(SDL_PushEvent(&copy), 1) << SDL_GetError();
}

inline SDL_Event key_down(SDL_Scancode scancode, uint16_t mod = KMOD_NONE, bool repeat = false) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.scancode = scancode;
    event.key.keysym.mod = mod;
    return event;
}

inline SDL_Event key_up(SDL_Scancode scancode) {
    SDL_Event event{};
    event.type = SDL_KEYUP;
    event.key.state = SDL_RELEASED;
    event.key.keysym.scancode = scancode;
    return event;
}

// Type and state both follow from down, so the two can't disagree; the controller id stays 0 from
// the zeroed event.
inline SDL_Event controller_button(int button, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    event.cbutton.button = static_cast<Uint8>(button);
    event.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    return event;
}

inline SDL_Event button_down(int button) { return controller_button(button, true); }
inline SDL_Event button_up(int button) { return controller_button(button, false); }

inline SDL_Event mouse_button_up(uint8_t button) {
    SDL_Event event{};
    event.type = SDL_MOUSEBUTTONUP;
    event.button.button = button;
    event.button.state = SDL_RELEASED;
    return event;
}
