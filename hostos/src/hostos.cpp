/*
 * Starts the host services in order, events and renderer first, and translates guest addresses.
 */
#include "hostos/hostos.hpp"

#include "hostos/audio.hpp"
#include "hostos/gfx.hpp"
#include "hostos/threads.hpp"
#include "hostos/time.hpp"

namespace hostos {

void preinit(uint8_t* rdram, renderer::WindowHandle window) {
    set_main_thread();
    init_events(rdram, window);
    init_timers(rdram);
    init_audio();
    init_thread_cleanup();
}

} // namespace hostos

extern "C" void osInitialize(uint8_t*) {}

extern "C" uint32_t osVirtualToPhysical(uint32_t address) {
    // Both 0x80000400 and 0xA0000400 become 0x400; addresses outside the range are returned
    // unchanged.
    if (address >= 0x80000000u && address <= 0xBFFFFFFFu) {
        return address & 0x1FFFFFFFu;
    }
    return address;
}
