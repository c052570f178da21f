// Start-up of the OS layer and the small libultra routines that belong to no other area.
#pragma once

#include <cstdint>

#include "hostos/renderer.hpp"

namespace hostos {

// Runs on the boot thread: makes it the OS layer's main thread and starts the layer's threads.
void preinit(uint8_t* rdram, renderer::WindowHandle window);

} // namespace hostos

extern "C" {

void osInitialize(uint8_t* rdram);
// KSEG0 and KSEG1 addresses (0x80000000 to 0xBFFFFFFF) lose their segment bits; every other
// address comes back unchanged.
uint32_t osVirtualToPhysical(uint32_t address);

} // extern "C"
