/* A native mod library for the tests. MOD_API_VERSION, when defined, is the API version it
   declares; without it the library declares none. */
#include <stdint.h>

#ifdef MOD_API_VERSION
const uint32_t kiln_api_version = MOD_API_VERSION;
#endif

void f(uint8_t* rdram, void* ctx) {
    (void)rdram;
    (void)ctx;
}

void h(uint8_t* rdram, void* ctx) {
    (void)rdram;
    (void)ctx;
}
