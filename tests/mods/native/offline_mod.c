/* A mod library built ahead of time, for a symbol context with four functions (the first named
   "first", the others unnamed), two imports, two calls into the game and two sections.
   OMIT_SECTION_ADDRESSES leaves out "section_addresses"; SHORT_ARRAYS declares every array one
   element too small. */
#include <stddef.h>
#include <stdint.h>

typedef struct kiln_context kiln_context;
typedef void (*kiln_func_t)(uint8_t* rdram, kiln_context* ctx);

#ifdef SHORT_ARRAYS
#define SHORTEN 1
#else
#define SHORTEN 0
#endif

const uint32_t kiln_api_version = 1;

kiln_func_t imported_funcs[2 - SHORTEN];
kiln_func_t reference_symbol_funcs[2 - SHORTEN];
uint32_t base_event_index;
void (*kiln_trigger_event)(uint8_t*, kiln_context*, uint32_t);
kiln_func_t (*get_function)(int32_t);
void (*cop0_status_write)(kiln_context*, uint32_t);
uint32_t (*cop0_status_read)(kiln_context*);
void (*switch_error)(const char*, uint32_t, uint32_t);
void (*do_break)(uint32_t);
const int32_t* reference_section_addresses;
#ifndef OMIT_SECTION_ADDRESSES
int32_t section_addresses[2 - SHORTEN];
#endif

void first(uint8_t* rdram, kiln_context* ctx) {
    (void)rdram;
    imported_funcs[0](rdram, ctx);
}
void mod_func_1(uint8_t* rdram, kiln_context* ctx) {
    (void)rdram;
    (void)ctx;
}
void mod_func_2(uint8_t* rdram, kiln_context* ctx) {
    (void)rdram;
    (void)ctx;
}
void mod_func_3(uint8_t* rdram, kiln_context* ctx) {
    (void)rdram;
    (void)ctx;
}

/* What the handle wrote, for the test to read back. */
const void* offline_state(int which) {
    switch (which) {
    case 0: return (const void*)imported_funcs;
    case 1: return (const void*)reference_symbol_funcs;
    case 2: return (const void*)&base_event_index;
    case 3: return (const void*)kiln_trigger_event;
    case 4: return (const void*)reference_section_addresses;
#ifndef OMIT_SECTION_ADDRESSES
    case 5: return (const void*)section_addresses;
#endif
    default: return NULL;
    }
}
